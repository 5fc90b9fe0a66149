#!/usr/bin/env bash
# Builds the engine, the batch tool and their tests against the vendored
# libxml2 2.15.3, with every use of a deprecated libxml2 interface an error,
# and runs those tests. Debian 12's libxml2 2.9.14 is covered by the main
# build; together they bracket the releases the program supports.
# Usage: bash werkzeuge/libxml2-neu-testen.sh   (after werkzeuge/einrichten.sh)
set -euo pipefail
# shellcheck source=werkzeuge/gemeinsam.sh
source "$(dirname "$0")/gemeinsam.sh"
cd "$repo"
libxml2=$deps/libxml2-linux
bash werkzeuge/libxml2-bauen.sh linux "$libxml2"
build="build-libxml2-neu"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXA_BUILD_GUI=OFF -DXA_WERROR="${XA_WERROR:-ON}" \
    -DCMAKE_PREFIX_PATH="$libxml2" -DCMAKE_CXX_FLAGS="-Werror=deprecated-declarations" >/dev/null
cmake --build "$build"
version=$(grep -o 'LIBXML_DOTTED_VERSION "[^"]*"' "$libxml2/include/libxml2/libxml/xmlversion.h")
echo "Tests gegen libxml2 ${version#*\"}" | tr -d '"'
ctest --test-dir "$build" --output-on-failure
