#!/usr/bin/env bash
# Installs every package the project needs to build, test and run.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config python3
  zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  mariadb-server mariadb-client
  libfltk1.3-dev xvfb xdotool x11-apps
  # clang with its runtime libraries, libFuzzer among them, for tests/fuzz/
  clang libclang-rt-dev
  # locale data, for the tests of text folding under other workstation locales
  locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# The package's own service must not start: the project runs a private server.
$sudo apt-get install -y -qq "${missing[@]}"
