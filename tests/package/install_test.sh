#!/bin/bash
# Installs the Debian package on this machine, checks what the maintainer scripts made, runs the
# installed server as its service account does, installs the package again over itself (the
# upgrade road), and purges it, checking that nothing of it is left.
#
# Usage: install_test.sh PACKAGE_FOLDER SOURCE_FOLDER
#
# It really installs, so it runs only where that does no harm: as root, with dpkg, and with no
# corvane package, account or folder already there. Otherwise it exits 77, which CTest reports
# as skipped. Whatever happens, the exit trap purges the package and removes what the scripts
# made, leaving the machine as it was.
set -euo pipefail

readonly SKIPPED=77
readonly NAME=corvane
readonly STATE=/var/lib/corvane
readonly SHARE=/usr/share/corvane
readonly CONFIG=/etc/corvane/corvane.ini
readonly UNIT=/lib/systemd/system/corvane.service

package_folder=${1:?usage: install_test.sh PACKAGE_FOLDER SOURCE_FOLDER}
source_folder=${2:?usage: install_test.sh PACKAGE_FOLDER SOURCE_FOLDER}

skip() {
  echo "skipped: $*"
  exit "$SKIPPED"
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The dpkg state of the package: empty or not-installed when this machine has never had it.
package_state() {
  dpkg-query -W -f='${db:Status-Status}' "$NAME" 2>/dev/null || true
}

[ "$(id -u)" = 0 ] || skip "installing a package needs root"
command -v dpkg >/dev/null || skip "no dpkg on this machine"
state=$(package_state)
[ -z "$state" ] || [ "$state" = not-installed ] || skip "the $NAME package is already on this machine ($state)"
! getent passwd "$NAME" >/dev/null || skip "an account $NAME already exists"
! getent group "$NAME" >/dev/null || skip "a group $NAME already exists"
for path in "$STATE" /etc/corvane "$SHARE"; do
  [ ! -e "$path" ] || skip "$path already exists"
done

package=$(find "$package_folder" -maxdepth 1 -name "${NAME}_*.deb" | head -n 1)
[ -n "$package" ] || fail "no ${NAME}_*.deb in $package_folder: the package.build step did not make one"

work=$(mktemp -d)
server_pid=

# None of what it removes existed before the test (checked above), so removing it all is safe.
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -KILL "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  state=$(package_state)
  if [ -n "$state" ] && [ "$state" != not-installed ]; then
    dpkg --purge "$NAME" >/dev/null 2>&1 || dpkg --purge --force-remove-reinstreq "$NAME" >/dev/null 2>&1 || true
  fi
  if getent passwd "$NAME" >/dev/null; then userdel "$NAME" || true; fi
  if getent group "$NAME" >/dev/null; then groupdel "$NAME" || true; fi
  rm -rf "$STATE" /etc/corvane "$work"
}
trap cleanup EXIT

install_package() {
  DEBIAN_FRONTEND=noninteractive dpkg -i "$package" </dev/null >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg -i $package"; }
}

# Runs a command as the service account, the way the unit does.
as_service() {
  setpriv --reuid="$NAME" --regid="$NAME" --init-groups -- "$@"
}

# The status line and body of one GET on the running server, through bash's own sockets so
# that the test needs no HTTP client.
http_get() {
  local port=$1 target=$2
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$target" >&3
  timeout 10 cat <&3 || true
  exec 3<&- 3>&-
}

http_status() {
  http_get "$1" "$2" | head -n 1 | awk '{print $2}'
}

# Each installed path with the kind it must be: the program, the unit, the configuration, the
# read-only application files, and the state folder's links to them.
check_installed_paths() {
  local kind path
  while read -r kind path; do
    case "$kind" in
      file) [ -f "$path" ] && [ ! -L "$path" ] || fail "$path is not a file" ;;
      dir) [ -d "$path" ] && [ ! -L "$path" ] || fail "$path is not a folder" ;;
      link) [ -L "$path" ] || fail "$path is not a link" ;;
    esac
  done <<EOF
file /usr/bin/corvane
file $UNIT
file $CONFIG
file $SHARE/EULA.TXT
dir $SHARE/Resources/IMGS
dir $SHARE/Resources/CRpt
dir $STATE
link $STATE/Resources
link $STATE/EULA.TXT
EOF
  diff -r "$source_folder/Resources" "$SHARE/Resources" >/dev/null || fail "$SHARE/Resources differs from the source's Resources"
  cmp -s "$source_folder/EULA.TXT" "$SHARE/EULA.TXT" || fail "$SHARE/EULA.TXT differs from the source's"
  [ "$(readlink "$STATE/Resources")" = "$SHARE/Resources" ] || fail "$STATE/Resources points to $(readlink "$STATE/Resources")"
  [ "$(readlink "$STATE/EULA.TXT")" = "$SHARE/EULA.TXT" ] || fail "$STATE/EULA.TXT points to $(readlink "$STATE/EULA.TXT")"
}

# The account, the owners and modes, the conffile mark, and the database that init-db made.
check_account_and_state() {
  local uid home shell
  IFS=: read -r _ _ uid _ _ home shell < <(getent passwd "$NAME") || fail "no account $NAME"
  getent group "$NAME" >/dev/null || fail "no group $NAME"
  [ "$uid" -lt 1000 ] || fail "$NAME is not a system account (uid $uid)"
  [ "$home" = "$STATE" ] || fail "$NAME's home is $home"
  [ "$shell" = /usr/sbin/nologin ] || fail "$NAME's shell is $shell"
  [ "$(stat -c '%U:%G %a' "$STATE")" = "$NAME:$NAME 750" ] || fail "$STATE is $(stat -c '%U:%G %a' "$STATE")"
  [ "$(stat -c '%U:%G %a' "$CONFIG")" = "root:$NAME 640" ] || fail "$CONFIG is $(stat -c '%U:%G %a' "$CONFIG")"
  dpkg-query -W -f='${Conffiles}\n' "$NAME" | grep -q "^ $CONFIG " || fail "$CONFIG is not a conffile"
  as_service test -r "$STATE/EULA.TXT" || fail "the service account cannot read $STATE/EULA.TXT"
  as_service test -r "$STATE/Resources/IMGS" || fail "the service account cannot read $STATE/Resources"

  local database=$STATE/corvane.db
  [ -f "$database" ] || fail "init-db made no $database"
  [ "$(stat -c %U "$database")" = "$NAME" ] || fail "$database belongs to $(stat -c %U "$database")"
  [ "$(head -c 15 "$database")" = "SQLite format 3" ] || fail "$database is not a SQLite database"
  if command -v sqlite3 >/dev/null; then
    local tables
    tables=$(sqlite3 "$database" "SELECT count(*) FROM sqlite_master WHERE type = 'table'")
    [ "$tables" -gt 0 ] || fail "$database has no tables"
  fi
}

# The unit must name what the package installs: its program, its configuration and its account.
check_unit() {
  local exec_start user
  exec_start=$(sed -n 's/^ExecStart=//p' "$UNIT")
  user=$(sed -n 's/^User=//p' "$UNIT")
  [ "$exec_start" = "/usr/bin/corvane serve --config $CONFIG" ] || fail "the unit starts '$exec_start'"
  [ "$user" = "$NAME" ] || fail "the unit runs as '$user'"
  grep -qx "ReadWritePaths=$STATE" "$UNIT" || fail "the unit does not let the server write to $STATE"
  # systemd's own reading of the unit catches a misspelt directive or a bad value; it works
  # without a running systemd.
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify --man=no "$UNIT" >"$work/verify.log" 2>&1 || { cat "$work/verify.log" >&2; fail "systemd-analyze verify $UNIT"; }
    [ ! -s "$work/verify.log" ] || { cat "$work/verify.log" >&2; fail "systemd-analyze verify $UNIT complained"; }
  fi
}

# Starts the installed server as the service account on a port the system picks, checks that
# it answers from the state folder, and stops it with SIGTERM as systemd does.
check_server() {
  (cd "$STATE" && exec env CORVANE_WEB_LISTEN=127.0.0.1:0 \
    setpriv --reuid="$NAME" --regid="$NAME" --init-groups -- \
    /usr/bin/corvane serve --config "$CONFIG") >"$work/server.log" 2>&1 &
  server_pid=$!

  local port= attempt
  for attempt in $(seq 1 100); do
    port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/server.log")
    [ -z "$port" ] || break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; fail "the server ended at start"; }
    sleep 0.2
  done
  [ -n "$port" ] || { cat "$work/server.log" >&2; fail "the server did not report its port"; }

  # The health check: 200 once the installed server's database answers.
  local health
  health=$(http_status "$port" /healthz)
  [ "$health" = 200 ] || fail "GET /healthz answered '$health'"

  # The About page shows EULA.TXT from the application folder, and the images come from its
  # Resources: both prove the links that the postinst made.
  http_get "$port" '/corvane?WCI=About' >"$work/about.txt"
  [ "$(head -n 1 "$work/about.txt" | awk '{print $2}')" = 200 ] || fail "the About page answered: $(head -n 1 "$work/about.txt")"
  grep -q "END-USER LICENCE AGREEMENT" "$work/about.txt" || fail "the About page does not show $STATE/EULA.TXT"
  local image
  image=$(find "$SHARE/Resources/IMGS" -maxdepth 1 -type f -printf '%f\n' | sort | head -n 1)
  [ "$(http_status "$port" "/Resources/IMGS/$image")" = 200 ] || fail "GET /Resources/IMGS/$image did not answer 200"

  kill -TERM "$server_pid"
  local code=0
  timeout 35 tail --pid="$server_pid" -f /dev/null || fail "the server did not end within 35 s of SIGTERM"
  wait "$server_pid" || code=$?
  server_pid=
  [ "$code" = 0 ] || { cat "$work/server.log" >&2; fail "the server ended with $code after SIGTERM"; }
}

# Installing the package over itself runs the scripts again, as an upgrade does: they must
# succeed, keep the administrator's configuration and leave the data alone.
check_reinstall() {
  echo "; changed by the administrator" >>"$CONFIG"
  as_service mkdir -p "$STATE/WebRpts/test"
  as_service touch "$STATE/WebRpts/test/report.pdf"
  install_package
  grep -q "^; changed by the administrator$" "$CONFIG" || fail "installing again replaced the changed $CONFIG"
  [ -f "$STATE/WebRpts/test/report.pdf" ] || fail "installing again lost the report files"
  check_installed_paths
  check_account_and_state
}

check_purged() {
  local state path
  state=$(package_state)
  [ -z "$state" ] || [ "$state" = not-installed ] || fail "the package is still $state after purge"
  ! getent passwd "$NAME" >/dev/null || fail "the account $NAME is still there after purge"
  ! getent group "$NAME" >/dev/null || fail "the group $NAME is still there after purge"
  for path in /usr/bin/corvane "$UNIT" /etc/corvane "$SHARE" "$STATE"; do
    [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is still there after purge"
  done
}

echo "installing $package"
install_package
check_installed_paths
check_account_and_state
check_unit
/usr/bin/corvane --version | grep -qF "$(dpkg-query -W -f='${Version}' "$NAME")" ||
  fail "the program's version is not the package's"
check_server
check_reinstall
dpkg --purge "$NAME" </dev/null >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge"; }
check_purged
echo "the package installs, serves, installs again and purges cleanly"
