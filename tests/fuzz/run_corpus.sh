#!/bin/sh
# Runs a fuzz target for a few seconds over its seed corpus, as a test: run_corpus.sh <target>
# <seed folder> <scratch folder> <seconds>. The seeds are only read; what the run finds goes to
# the scratch folder, emptied first, and a finding's input beside it (<scratch>.artifacts).
# A finding (crash, sanitizer report, broken property, an input slower than 10 s) fails.
set -eu
target=$1
seeds=$2
scratch=$3
seconds=${4:-4}
rm -rf "$scratch" "$scratch.artifacts"
mkdir -p "$scratch" "$scratch.artifacts"
exec "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$scratch.artifacts/" "$scratch" "$seeds"
