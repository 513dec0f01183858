#!/usr/bin/env bash
# The project's private MariaDB instance for the tests and the run command.
#
#   scripts/local-server.sh start    start it (first start creates the data
#                                    directory and the root accounts)
#   scripts/local-server.sh stop     stop the process this script started
#   scripts/local-server.sh status   print running/stopped; exit 0/3
#
# Everything it owns lives in <repo>/.local/mariadb/ (git-ignored): data
# directory, unix socket, pid file, log and temporary files. The server listens
# on 127.0.0.1:28647 only, reads no system option file, keeps no binary log and
# uses utf8mb4 / utf8mb4_general_ci. root@localhost and root@127.0.0.1 log in
# with an EMPTY password through mysql_native_password and hold every
# privilege. Host names are not resolved: a TCP client from 127.0.0.1 matches
# accounts for '127.0.0.1' or '%', never 'localhost' (that host is the unix
# socket only).
#
# The script never looks for processes by name; stop ends only the pid in its
# own pid file.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
base="$repo/.local/mariadb"
datadir="$base/data"
tmpdir="$base/tmp"
socket="$base/mariadb.sock"
pidfile="$base/mariadb.pid"
log="$base/mariadb.log"
installed_marker="$base/installed"
accounts_marker="$base/accounts-ready"
host=127.0.0.1
port=28647
start_wait_seconds=60
stop_wait_seconds=30

die() {
  echo "local-server: $*" >&2
  exit 1
}

find_program() {
  local name
  for name in "$@"; do
    if [[ -x "/usr/sbin/$name" ]]; then
      echo "/usr/sbin/$name"
      return 0
    fi
    if command -v "$name" >/dev/null 2>&1; then
      command -v "$name"
      return 0
    fi
  done
  return 1
}

server_program() {
  find_program mariadbd mysqld ||
    die "no MariaDB server program (mariadbd/mysqld) found; install mariadb-server"
}

client_program() {
  find_program mariadb mysql ||
    die "no MariaDB command-line client found; install mariadb-client"
}

admin_program() {
  find_program mariadb-admin mysqladmin ||
    die "no mariadb-admin found; install mariadb-client"
}

# The pid recorded in our pid file, or nothing.
recorded_pid() {
  local pid=""
  if [[ -r "$pidfile" ]]; then
    read -r pid <"$pidfile" || true
  fi
  if [[ "$pid" =~ ^[0-9]+$ ]]; then
    echo "$pid"
  fi
}

# Prints the program name of a live (not zombie) process, or fails. A server
# killed here may linger as a zombie when nothing reaps orphans.
live_program() {
  local pid="$1" stat comm state
  stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || return 1
  # Field 2 is "(comm)" and may hold spaces; the state follows the last ')'.
  comm="${stat#*(}"
  comm="${comm%)*}"
  state="${stat##*) }"
  state="${state%% *}"
  [[ "$state" != "Z" && "$state" != "X" ]] || return 1
  echo "$comm"
}

# True when pid is a live MariaDB server process. The program name check
# guards against a stale pid file whose number was reused.
server_alive() {
  local comm
  comm="$(live_program "$1")" || return 1
  [[ "$comm" == mariadbd || "$comm" == mysqld ]]
}

running_pid() {
  local pid
  pid="$(recorded_pid)"
  if [[ -n "$pid" ]] && server_alive "$pid"; then
    echo "$pid"
  fi
}

log_tail() {
  if [[ -r "$log" ]]; then
    echo "--- last lines of $log ---" >&2
    tail -n 30 "$log" >&2
  fi
}

check_socket_path() {
  # sun_path holds 108 bytes including the terminating NUL.
  if ((${#socket} > 107)); then
    die "socket path too long for a unix socket (${#socket} bytes): $socket"
  fi
}

user_options() {
  # mariadbd refuses to run as root unless told so; as another user it runs
  # as that user and must not be given --user.
  if [[ "$(id -u)" -eq 0 ]]; then
    echo "--user=root"
  fi
}

initialize_datadir() {
  if [[ -f "$installed_marker" ]]; then
    return 0
  fi
  # A data directory without the marker is a first start that did not
  # complete; it holds nothing worth keeping.
  rm -rf "$datadir"
  rm -f "$accounts_marker"
  mkdir -p "$datadir"
  local install_db
  install_db="$(find_program mariadb-install-db mysql_install_db)" ||
    die "mariadb-install-db not found; install mariadb-server"
  echo "local-server: creating the data directory in $datadir"
  # shellcheck disable=SC2046
  if ! "$install_db" --no-defaults --datadir="$datadir" \
      --auth-root-authentication-method=normal --skip-test-db \
      --skip-name-resolve $(user_options) \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
      --skip-log-bin --tmpdir="$tmpdir" >>"$log" 2>&1; then
    log_tail
    die "mariadb-install-db failed"
  fi
  touch "$installed_marker"
}

# Runs SQL as root over the private unix socket.
run_sql() {
  "$(client_program)" --no-defaults --protocol=socket --socket="$socket" \
    -uroot --batch --skip-column-names -e "$1"
}

configure_accounts() {
  if [[ -f "$accounts_marker" ]]; then
    return 0
  fi
  echo "local-server: setting up the root accounts"
  local sql
  sql="
    CREATE USER IF NOT EXISTS 'root'@'127.0.0.1';
    ALTER USER 'root'@'localhost'
      IDENTIFIED VIA mysql_native_password USING PASSWORD('');
    ALTER USER 'root'@'127.0.0.1'
      IDENTIFIED VIA mysql_native_password USING PASSWORD('');
    GRANT ALL PRIVILEGES ON *.* TO 'root'@'localhost' WITH GRANT OPTION;
    GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;"
  # Anonymous accounts would shadow named ones; other root hosts (::1, the
  # machine's name) cannot reach a server bound to 127.0.0.1 without name
  # resolution, so they only add noise.
  local user account_host
  while IFS=$'\t' read -r user account_host; do
    sql+="
    DROP USER '${user}'@'${account_host}';"
  done < <(run_sql "SELECT User, Host FROM mysql.user
      WHERE User = '' OR (User = 'root' AND Host NOT IN ('localhost', '127.0.0.1'))")
  sql+="
    FLUSH PRIVILEGES;"
  if ! run_sql "$sql"; then
    die "could not set up the root accounts"
  fi
  touch "$accounts_marker"
}

wait_until_ready() {
  local pid="$1" admin deadline
  admin="$(admin_program)"
  deadline=$((SECONDS + start_wait_seconds))
  while ((SECONDS < deadline)); do
    # Right after the fork the child may not have become mariadbd yet, so
    # only its existence counts here.
    if ! live_program "$pid" >/dev/null; then
      log_tail
      rm -f "$pidfile"
      die "the server (pid $pid) exited during start-up"
    fi
    if "$admin" --no-defaults --protocol=socket --socket="$socket" -uroot \
          --connect-timeout=2 ping >/dev/null 2>&1 &&
        "$admin" --no-defaults --protocol=tcp -h"$host" -P"$port" -uroot \
          --connect-timeout=2 ping >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.5
  done
  log_tail
  die "the server (pid $pid) did not answer within ${start_wait_seconds} s; it is still running, stop it with: $0 stop"
}

cmd_start() {
  local pid
  pid="$(running_pid)"
  if [[ -n "$pid" ]]; then
    echo "local-server: already running (pid $pid, $host:$port)"
    # A start that was cut short may have left the accounts unfinished.
    configure_accounts
    return 0
  fi
  rm -f "$pidfile"
  check_socket_path
  mkdir -p "$base" "$tmpdir"
  local server
  server="$(server_program)"
  initialize_datadir
  rm -f "$socket"
  echo "--- $(date '+%Y-%m-%d %H:%M:%S') start ---" >>"$log"
  # --no-defaults must come first: no system option file may interfere.
  # setsid detaches the server from the caller's session and terminal; the
  # shell's child is not a group leader, so setsid execs in place and $! is
  # the server's own pid.
  # shellcheck disable=SC2046
  setsid "$server" --no-defaults \
    --datadir="$datadir" --tmpdir="$tmpdir" \
    --socket="$socket" --pid-file="$pidfile" --log-error="$log" \
    --bind-address="$host" --port="$port" \
    --skip-name-resolve --skip-log-bin \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    $(user_options) \
    </dev/null >>"$log" 2>&1 &
  pid=$!
  echo "$pid" >"$pidfile"
  wait_until_ready "$pid"
  configure_accounts
  echo "local-server: running (pid $pid, $host:$port, socket $socket)"
}

cmd_stop() {
  local pid
  pid="$(running_pid)"
  if [[ -z "$pid" ]]; then
    rm -f "$pidfile"
    echo "local-server: not running"
    return 0
  fi
  kill -TERM "$pid" 2>/dev/null || true
  local deadline=$((SECONDS + stop_wait_seconds))
  while server_alive "$pid" && ((SECONDS < deadline)); do
    sleep 0.2
  done
  if server_alive "$pid"; then
    echo "local-server: pid $pid did not stop within ${stop_wait_seconds} s; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
    deadline=$((SECONDS + 10))
    while server_alive "$pid" && ((SECONDS < deadline)); do
      sleep 0.2
    done
    if server_alive "$pid"; then
      die "pid $pid survived SIGKILL"
    fi
  fi
  rm -f "$pidfile" "$socket"
  echo "local-server: stopped (pid $pid)"
}

cmd_status() {
  local pid
  pid="$(running_pid)"
  if [[ -n "$pid" ]]; then
    echo "running (pid $pid, $host:$port, socket $socket)"
    return 0
  fi
  echo "stopped"
  return 3
}

case "${1:-}" in
  start) cmd_start ;;
  stop) cmd_stop ;;
  status) cmd_status ;;
  *)
    echo "usage: $0 start|stop|status" >&2
    exit 2
    ;;
esac
