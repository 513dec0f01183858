#!/usr/bin/env bash
# The run command: installs dependencies, builds crtdb, starts the private
# MariaDB when it is not running yet (and leaves it running), runs crtdb in
# sample/ on sample/database-initialize.sql - in a window when a display is
# available, in console mode otherwise - and then shows what the setup
# created: the tables of torvikstore with their row counts, and a login of
# the application account torvikuser with its password.
#
# Exits with crtdb's status when crtdb failed, non-zero when a check after
# it failed, 0 otherwise. Stop the server with: scripts/local-server.sh stop
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

bash scripts/setup-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
echo "== building build/app/crtdb"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target crtdb

echo "== private server"
bash scripts/local-server.sh start

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "== running crtdb in sample/ (a window opens on the display and closes when the setup is done)"
else
  echo "== running crtdb in sample/ (no display: console mode, messages on standard error)"
fi
set +e
(cd sample && "$repo/build/app/crtdb")
status=$?
set -e
echo "crtdb exited with status $status"
if [ "$status" -ne 0 ]; then
  echo "the setup failed; see the message above" >&2
  exit "$status"
fi

client=(mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P28647)

echo "== tables of torvikstore"
tables=$("${client[@]}" -uroot --batch --skip-column-names -e \
  "SELECT TABLE_NAME FROM information_schema.TABLES
    WHERE TABLE_SCHEMA = 'torvikstore' ORDER BY BINARY TABLE_NAME")
if [ -z "$tables" ]; then
  echo "torvikstore holds no tables" >&2
  exit 1
fi
query=""
while IFS= read -r table; do
  [ -n "$query" ] && query+=" UNION ALL "
  query+="SELECT '$table' AS \`table\`, COUNT(*) AS \`rows\` FROM torvikstore.\`$table\`"
done <<<"$tables"
"${client[@]}" -uroot --table -e "$query"

echo "== torvikuser logs in with its password"
"${client[@]}" -utorvikuser -ptessaline --table -e "SELECT CURRENT_USER()"

echo "The private server keeps running; stop it with: scripts/local-server.sh stop"
