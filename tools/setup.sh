#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds
# the project into build/. Sourced by demo.sh and test.sh; safe to run again.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELDRA_BUILD:-$top/build}
# Parallel jobs of the builds and the test runs: VELDRA_JOBS, by default one
# a core.
jobs=${VELDRA_JOBS:-$(nproc)}

packages=(
  g++ cmake make pkg-config binutils
  googletest libgtest-dev libgmock-dev
  nlohmann-json3-dev libcli11-dev libcurl4-openssl-dev
  libsqlite3-dev sqlite3 libpq-dev postgresql libssl-dev
  libcpp-httplib-dev chromium chromium-driver python3-selenium
  python3 python3-pyftpdlib python3-openssl vsftpd openssl
  time bc strace locales
  dpkg-dev lintian systemd
  clang-format-14 clang-tidy-14
  clang-14 libclang-rt-14-dev
)

"$top/tools/install-packages.sh" "${packages[@]}"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
