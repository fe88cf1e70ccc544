#!/bin/sh
# Runs a fuzz target for a few seconds over its seed corpus, as a test: run_corpus.sh <target>
# <seed folder> <scratch folder> <seconds>. The seeds are only read; what the run finds goes to
# the scratch folder, emptied first, and a finding's input beside it (<scratch>.artifacts).
# A finding (crash, sanitizer report, broken property, an input slower than 10 s) fails.
#
# The run starts from a fixed random seed, so that a test run explores the same inputs each
# time and a finding can be had again; `make soak-fuzz` explores with fresh seeds. On a
# finding the reason and the input are printed again at the end, where a log's tail shows them.
set -eu
target=$1
seeds=$2
scratch=$3
seconds=${4:-4}
rm -rf "$scratch" "$scratch.artifacts"
mkdir -p "$scratch" "$scratch.artifacts"
log="$scratch.artifacts/log"
status=0
"$target" -seed=1 -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$scratch.artifacts/" "$scratch" "$seeds" >"$log" 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
  tail -n 12 "$log"
  exit 0
fi
cat "$log"
echo "---- the finding (exit $status) ----"
grep -E "property broken|ERROR|SUMMARY|^  \"|Test unit written|MS: " "$log" | tail -n 20 || true
for input in "$scratch.artifacts"/*; do
  [ "$input" = "$log" ] && continue
  [ -f "$input" ] || continue
  echo "input $input:"
  od -An -c "$input" | head -n 20
done
exit "$status"
