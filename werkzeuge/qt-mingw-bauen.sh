#!/usr/bin/env bash
# Rebuilds the Qt cache for the Windows build: Qt 6.4.2 Core, Gui, Widgets,
# Test, the Windows platform plugin and styles, cross-built for x86_64 Windows
# with Debian's MinGW-w64 (posix threads) from Debian's own qt6-base source
# package; Debian's Qt 6.4.2 serves as host tools (moc, rcc, uic).
# About 30 to 40 minutes on two cores. Needs root for apt-get.
# Usage: bash werkzeuge/qt-mingw-bauen.sh WORKDIR OUTPUT.tar.xz
# The result unpacks to qt6-base-6.4.2-mingw64/, like the vendored archive.
set -euo pipefail
# shellcheck source=werkzeuge/gemeinsam.sh
source "$(dirname "$0")/gemeinsam.sh"
work=$(realpath -m "${1:?Arbeitsordner}")
out=$(realpath -m "${2:?Ausgabe .tar.xz}")
version=6.4.2
debian_version=$version+dfsg-10
name=qt6-base-$version-mingw64
prefix=$work/$name
source_dir=$work/qtbase-everywhere-src-$version

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
bash "$repo/werkzeuge/einrichten.sh"    # MinGW-w64, Qt host tools, CMake, Ninja
if ! dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q "install ok installed"; then
    $sudo apt-get install -y -qq --no-install-recommends dpkg-dev    # dpkg-source for apt-get source
fi

mkdir -p "$work"
cd "$work"

# apt-get source needs deb-src entries; they are added beside Debian's own.
if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q "^Version: $debian_version\$"; then
    sources=/etc/apt/sources.list.d/debian.sources
    [[ -f $sources ]] || { echo "$sources fehlt: deb-src-Einträge für Debian selbst anlegen" >&2; exit 1; }
    sed 's/^Types: deb$/Types: deb-src/' "$sources" | $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    $sudo apt-get update -qq
fi
if [[ ! -d $source_dir ]]; then
    apt-get source --download-only "qt6-base=$debian_version"
    tar -xJf "qt6-base_$version+dfsg.orig.tar.xz"

    # Debian's source lacks the tablet headers (src/3rdparty/wintab): the
    # Windows plugins go without tablet support.
    win=$source_dir/src/plugins/platforms/windows
    sed -i 's/QT_CONFIG(tabletevent)/0/g' "$win"/*.cpp "$win"/*.h
    sed -i 's/\(qt_internal_extend_target(QWindows[A-Za-z0-9]*IntegrationPlugin\) CONDITION QT_FEATURE_tabletevent/\1 CONDITION FALSE/' \
        "$win/CMakeLists.txt" "$win/../direct2d/CMakeLists.txt"
    # Without OpenGL the dynamic-GL branch must not compile.
    sed -i '/^static inline bool isSoftwareGl()/,/^}/ s/#if QT_CONFIG(dynamicgl)/#if 0/' "$win/qwindowswindow.cpp"
fi

# The project's own toolchain file, so that Qt and the program use the same compilers.
cmake -S "$source_dir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/werkzeuge/mingw-w64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_opengl=OFF -DFEATURE_sql=OFF \
    -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_doubleconversion=OFF -DFEATURE_icu=OFF
cmake --build "$work/build" --parallel
rm -rf "$prefix"
cmake --install "$work/build"
# Stripped like the vendored archive: the DLLs and plugins without debug information.
find "$prefix" -name '*.dll' -exec "$mingw_triplet-strip" --strip-unneeded {} +
tar -C "$work" -cJf "$out" "$name"
echo "Qt $version für Windows: $out"
