#!/usr/bin/env bash
# The test command: installs dependencies, builds the project twice (plain,
# and with address and undefined-behaviour sanitizers), starts the private
# MariaDB when it is not running yet and a private Xvfb display for the tests
# labelled gui, runs every test of both builds with CTest (after the plain
# build's, scripts/test-install.sh installs that build into a temporary prefix
# and builds and runs examples/ against it), and stops what it started again.
# Then, when clang with libFuzzer is there, it builds the fuzzers of
# tests/fuzz/ (build-fuzz/) and runs each for a few seconds.
# Exits non-zero when anything fails.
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
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  [ "$started" -eq 1 ] && bash scripts/local-server.sh stop || true
}
trap cleanup EXIT

# The window tests get an Xvfb of their own on the first free display number,
# never the desktop of whoever runs this. Ready once it answers a query.
# -noreset: by default the server resets whenever its last client leaves, and
# a client connecting during the reset fails; each test is a new client.
start_display() {
  local n
  for n in $(seq 90 140); do
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$repo/build/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
      if DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
        export DISPLAY=":$n"
        return 0
      fi
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  echo "Xvfb could not be started (see build/xvfb.log); the gui tests will be skipped" >&2
  return 1
}

status=0
unset DISPLAY WAYLAND_DISPLAY
start_display || status=1
echo "== tests (plain build)"
ctest --test-dir build --output-on-failure --timeout 300 || status=1
echo "== installed package (plain build): examples/ and pkg-config against it"
bash scripts/test-install.sh build || status=1
echo "== tests (sanitizer build)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$repo/tests/lsan.supp:print_suppressions=0" \
  ctest --test-dir build-sanitize --output-on-failure --timeout 300 || status=1

# Each fuzzer runs once over its checked-in corpus (tests/fuzz/corpus/<name>/,
# the inputs that once failed included), then mutates a copy of it for a few
# seconds, so that the checked-in corpus stays as it is. Crash inputs and logs
# are kept in build-fuzz/fuzz-runs/.
fuzz_seconds=4
run_fuzzers() {
  local probe
  probe="$(mktemp -d)"
  if ! command -v clang++ >/dev/null 2>&1 ||
    ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
      clang++ -x c++ -fsanitize=fuzzer,address,undefined -o "$probe/probe" - >/dev/null 2>&1; then
    rm -rf "$probe"
    echo "fuzz: skipped (clang with libFuzzer is not available)"
    return 0
  fi
  rm -rf "$probe"
  if ! CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANTA_FUZZ=ON >/dev/null ||
    ! cmake --build build-fuzz -j "$jobs"; then
    echo "fuzz: the fuzz build failed"
    return 1
  fi
  local runs="$repo/build-fuzz/fuzz-runs" passed=0 failed=0 fuzzer name corpus log
  rm -rf "$runs"
  mkdir -p "$runs"
  for fuzzer in build-fuzz/tests/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] && [ -f "$fuzzer" ] || continue
    name="${fuzzer##*/fuzz_}"
    corpus="$repo/tests/fuzz/corpus/$name"
    log="$runs/$name.log"
    mkdir -p "$runs/$name/corpus" "$runs/$name/crashes"
    [ -d "$corpus" ] && cp "$corpus"/* "$runs/$name/corpus/" 2>/dev/null
    if { [ ! -d "$corpus" ] || "$fuzzer" -timeout=10 "-artifact_prefix=$runs/$name/crashes/" "$corpus"/* >"$log" 2>&1; } &&
      "$fuzzer" -max_total_time=$fuzz_seconds -timeout=10 "-artifact_prefix=$runs/$name/crashes/" \
        "$runs/$name/corpus" >>"$log" 2>&1; then
      passed=$((passed + 1))
      echo "fuzz_$name: ok, $(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)"
    else
      failed=$((failed + 1))
      echo "fuzz_$name: FAILED (log $log, input in $runs/$name/crashes/)"
      tail -n 30 "$log"
    fi
  done
  echo "fuzz: $passed passed, $failed failed"
  [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
}
echo "== fuzzers"
run_fuzzers || status=1
exit $status
