#!/usr/bin/env bash
# The test command: installs dependencies, builds the project twice (plain,
# and with address and undefined-behaviour sanitizers), starts the private
# MariaDB when it is not running yet, runs every test of both builds with
# CTest, and stops the server again if it started it. Exits non-zero when
# anything fails.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

bash scripts/setup-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCORVANTA_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"

started=0
if ! bash scripts/local-server.sh status >/dev/null 2>&1; then
  bash scripts/local-server.sh start
  started=1
fi
cleanup() { [ "$started" -eq 1 ] && bash scripts/local-server.sh stop || true; }
trap cleanup EXIT

status=0
echo "== tests (plain build)"
ctest --test-dir build --output-on-failure --timeout 300 || status=1
echo "== tests (sanitizer build)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure --timeout 300 || status=1
exit $status
