#!/usr/bin/env bash
# Uses the library the way another program would: installs a build (build/
# unless another build directory is given) into a temporary prefix, checks
# the installed tree, builds examples/ against the installed CMake package in
# a fresh build directory, compiles and runs a one-file program with the flags
# of `pkg-config --cflags --libs corvanta`, and runs the example against the
# private MariaDB in the scratch database corvanta_test_install (created and
# dropped here). The server must be running (scripts/local-server.sh start);
# CORVANTA_TEST_PORT overrides its port as for the tests. Exits non-zero when
# anything fails.
#
#   scripts/test-install.sh [build-dir]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$repo" && realpath -m "${1:-build}")"
port="${CORVANTA_TEST_PORT:-28647}"
db=corvanta_test_install
table=corvanta_example_items
folders=(platform framework types protocol monitor access components batch)
client=(mariadb --no-defaults --protocol=tcp -h127.0.0.1 "-P$port" -uroot --batch --skip-column-names)
jobs=$(nproc 2>/dev/null || echo 2)

work="$(mktemp -d "${TMPDIR:-/tmp}/corvanta-install.XXXXXX")"
prefix="$work/prefix"
cleanup() {
  "${client[@]}" -e "DROP DATABASE IF EXISTS $db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "test-install: FAILED: $*" >&2
  exit 1
}
# Runs a command quietly; shows its output when it fails.
quiet() {
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; return 1; }
}

[ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build directory"

echo "== install $build into $prefix"
quiet cmake --install "$build" --prefix "$prefix" || fail "cmake --install"
for folder in "${folders[@]}"; do
  compgen -G "$prefix/include/corvanta/$folder/*.h" >/dev/null || fail "no headers in include/corvanta/$folder"
  [ -f "$prefix/lib/libcorvanta_$folder.a" ] || fail "lib/libcorvanta_$folder.a is missing"
done
for folder in app tests tools bench; do
  [ ! -e "$prefix/include/corvanta/$folder" ] || fail "include/corvanta/$folder is installed"
done
for file in lib/cmake/Corvanta/CorvantaConfig.cmake lib/cmake/Corvanta/CorvantaConfigVersion.cmake \
  lib/cmake/Corvanta/CorvantaTargets.cmake lib/pkgconfig/corvanta.pc; do
  [ -f "$prefix/$file" ] || fail "$file is missing"
done
# Installed headers include only installed headers and no toolkit headers.
while IFS= read -r included; do
  [ -f "$prefix/include/corvanta/$included" ] || fail "an installed header includes \"$included\", which is not installed"
done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$prefix"/include/corvanta/*/*.h | sort -u)
if grep -l '#[[:space:]]*include[[:space:]]*<\(FL\|X11\)/' "$prefix"/include/corvanta/*/*.h; then
  fail "the installed headers above include FLTK or X11 headers"
fi

echo "== build examples/ against the installed CMake package"
quiet cmake -S "$repo/examples" -B "$work/examples-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_PREFIX_PATH=$prefix" || fail "configuring examples/"
found="$(sed -n 's/^Corvanta_DIR:PATH=//p' "$work/examples-build/CMakeCache.txt")"
[ "$found" = "$prefix/lib/cmake/Corvanta" ] || fail "examples/ found Corvanta in '$found', not in the temporary prefix"
quiet cmake --build "$work/examples-build" -j "$jobs" || fail "building examples/"

echo "== compile a program with pkg-config --cflags --libs corvanta"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
version="$(pkg-config --modversion corvanta)" || fail "pkg-config does not find corvanta"
project_version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ "$version" = "$project_version" ] || fail "corvanta.pc says version $version, the project $project_version"
cat >"$work/pc_program.cpp" <<'EOF'
#include <iostream>

#include "components/database.h"
#include "framework/params.h"

int main() {
  corvanta::TParams params;
  params.CreateParam(corvanta::ftInteger, "id").SetAsInteger(7);
  corvanta::TmySQLDatabase db(nullptr);
  db.SetPort(28647);
  std::cout << params.ParamByName("ID").Value().AsString() << " " << db.Params().Values("Port") << "\n";
}
EOF
read -r -a pc_flags <<<"$(pkg-config --cflags --libs corvanta)"
quiet "${CXX:-c++}" -std=c++20 "$work/pc_program.cpp" -o "$work/pc_program" "${pc_flags[@]}" ||
  fail "compiling with the pkg-config flags"
[ "$("$work/pc_program")" = "7 28647" ] || fail "the pkg-config program printed something else"

echo "== run the example on the scratch database $db"
"${client[@]}" -e "SELECT 1" >/dev/null 2>&1 ||
  fail "no server on 127.0.0.1:$port (start it with scripts/local-server.sh start)"
"${client[@]}" -e "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
example="$work/examples-build/corvanta_example"
expected="connected to 127.0.0.1:$port, database $db
created table $table
inserted 3 rows with parameters (1 statement cached)
opened $table: 3 records, 4 fields
edited record 2: price 14.5
appended record 4
deleted record 1
streamed a picture of 1000 bytes into record 3
applied 3 cached edits
  2 | hinge, brass (checked) | 14.50
  3 | it's a latch (checked) | 12.00
  4 | door stop (checked) | 3.75
dropped table $table"
# expected status|standard output, or for a failure the line of standard
# error|settings (environment and options). The text holds "|" itself: the
# status ends at the first, the settings begin after the last.
cases=(
  "0|$expected|--port=$port --database=$db"
  "0|$expected|CORVANTA_PORT=$port CORVANTA_DATABASE=$db"
  "0|$expected|CORVANTA_PORT=1 CORVANTA_DATABASE=nowhere --port=$port --database=$db"
  "1|corvanta_example: Unknown database '${db}_missing'|--port=$port --database=${db}_missing"
  "2|corvanta_example: unknown argument --colour=blue|--port=$port --colour=blue"
)
for entry in "${cases[@]}"; do
  want_status="${entry%%|*}"
  rest="${entry#*|}"
  want_text="${rest%|*}"
  settings="${rest##*|}"
  env_settings=() options=()
  for setting in $settings; do
    case "$setting" in
      --*) options+=("$setting") ;;
      *) env_settings+=("$setting") ;;
    esac
  done
  set +e
  env -u CORVANTA_HOST -u CORVANTA_PORT -u CORVANTA_USER -u CORVANTA_PASSWORD -u CORVANTA_DATABASE \
    "${env_settings[@]}" "$example" "${options[@]}" >"$work/out" 2>"$work/err"
  got_status=$?
  set -e
  if [ "$want_status" -eq 0 ]; then
    got_text="$(cat "$work/out")"
  else
    # (messages from the engine break their lines with CR LF)
    got_text="$(tr -d '\r' <"$work/err" | grep -F -x -- "$want_text" || true)"
  fi
  if [ "$got_status" -ne "$want_status" ] || [ "$got_text" != "$want_text" ]; then
    echo "corvanta_example $settings: status $got_status (expected $want_status)" >&2
    diff <(echo "$want_text") <(cat "$work/out" "$work/err") >&2 || true
    fail "corvanta_example $settings"
  fi
  left="$("${client[@]}" -e "SHOW TABLES FROM $db")"
  [ -z "$left" ] || fail "corvanta_example $settings left tables behind: $left"
done
echo "test-install: ok (${#cases[@]} example runs)"
