#!/bin/sh
# Starts a throwaway PostgreSQL cluster that listens only on a Unix socket in a fresh
# directory, and writes its connection details (dir, host, port, user) to the file $1.
# PostgreSQL refuses to run as root, so as root the cluster runs as the postgres user.
set -eu
out="$1"
bindir="${PG_BINDIR:-/usr/lib/postgresql/15/bin}"
if [ ! -x "$bindir/initdb" ]; then
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
fi
if [ ! -x "$bindir/initdb" ]; then
  echo "PostgreSQL server binaries not found (install the postgresql package)" >&2
  exit 1
fi
dir=$(mktemp -d /tmp/corvane-pg.XXXXXX)
as=""
if [ "$(id -u)" = 0 ]; then
  chown postgres:postgres "$dir"
  as="runuser -u postgres --"
fi
# The port only names the socket file; no TCP listener is opened.
port=$((20000 + $$ % 20000))
if ! $as "$bindir/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C --no-sync \
    >"$dir/initdb.log" 2>&1; then
  cat "$dir/initdb.log" >&2
  rm -rf "$dir"
  exit 1
fi
if ! $as "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-k $dir -p $port -h '' -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start >/dev/null; then
  cat "$dir/server.log" >&2
  rm -rf "$dir"
  exit 1
fi
mkdir -p "$(dirname "$out")"
printf 'dir=%s\nhost=%s\nport=%s\nuser=postgres\n' "$dir" "$dir" "$port" >"$out"
echo "PostgreSQL test cluster on socket $dir port $port"
