#!/bin/sh
# Stops the cluster that start.sh described in the file $1 and removes its directory.
set -u
out="$1"
[ -f "$out" ] || exit 0
dir=$(sed -n 's/^dir=//p' "$out")
bindir="${PG_BINDIR:-/usr/lib/postgresql/15/bin}"
if [ ! -x "$bindir/pg_ctl" ]; then
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
fi
as=""
[ "$(id -u)" = 0 ] && as="runuser -u postgres --"
case "$dir" in
  /tmp/corvane-pg.*)
    $as "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    ;;
esac
rm -f "$out"
