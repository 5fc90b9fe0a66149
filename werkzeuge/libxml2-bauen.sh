#!/usr/bin/env bash
# Builds the vendored libxml2 2.15.3 and installs it into PREFIX.
#   linux:   for this machine, to build and test against the newest libxml2
#   windows: cross-built with MinGW-w64, with win-iconv for the code pages
# Usage: bash werkzeuge/libxml2-bauen.sh linux|windows PREFIX
# A PREFIX that already holds the library is left as it is.
set -euo pipefail
# shellcheck source=werkzeuge/gemeinsam.sh
source "$(dirname "$0")/gemeinsam.sh"
target=${1:?linux oder windows}
prefix=$(realpath -m "${2:?Zielordner}")
[[ -f $prefix/.fertig ]] && exit 0
vendor=$(find_vendor)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xf "$vendor/libxml2-2.15.3.tar.xz" -C "$work"

common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
        -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_ICU=OFF
        -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_DOCS=OFF)
case $target in
linux)
    cmake -S "$work/libxml2-2.15.3" -B "$work/build" "${common[@]}" >/dev/null
    ;;
windows)
    toolchain=$repo/werkzeuge/mingw-w64.cmake
    # iconv on the Win32 API, linked statically into libxml2's DLL.
    tar -xf "$vendor/win-iconv-0.0.9.tar.xz" -C "$work"
    cmake -S "$work/win-iconv-0.0.9" -B "$work/iconv-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$work/iconv" \
        -DWIN_ICONV_BUILD_SHARED=OFF -DWIN_ICONV_BUILD_EXECUTABLE=OFF -DWIN_ICONV_BUILD_TEST=OFF >/dev/null
    cmake --build "$work/iconv-build" >/dev/null
    cmake --install "$work/iconv-build" >/dev/null
    cmake -S "$work/libxml2-2.15.3" -B "$work/build" "${common[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLIBXML2_WITH_ICONV=ON \
        -DIconv_INCLUDE_DIR="$work/iconv/include" -DIconv_LIBRARY="$work/iconv/lib/liblibiconv.a" >/dev/null
    ;;
*)
    echo "Unbekanntes Ziel: $target (linux oder windows)" >&2
    exit 2
    ;;
esac
cmake --build "$work/build" >/dev/null
cmake --install "$work/build" >/dev/null
touch "$prefix/.fertig"
echo "libxml2 2.15.3 ($target): $prefix"
