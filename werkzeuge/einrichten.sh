#!/usr/bin/env bash
# Installs what building, testing, fuzzing and benchmarking need on Debian 12 or newer.
set -euo pipefail
packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev libxml2-dev
    libacl1-dev libattr1-dev   # a replaced file keeps its ACLs and extended attributes
    locales                    # de_DE.UTF-8, for the system's error texts in German in the tests
    libxml2-utils              # xmllint, the benchmark's reference
    xvfb xauth fonts-dejavu-core fonts-liberation   # window tests on the xcb platform
    fonts-noto-mono fonts-freefont-ttf              # more monospace faces for the list's row test
    imagemagick xdotool        # screenshots of the window (werkzeuge/bildschirmfoto.sh)
    clang libclang-rt-dev      # libFuzzer with sanitizers
    time                       # peak memory in the benchmark
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix   # the Windows build (werkzeuge/windows-bauen.sh)
    wine fonts-wine qt6-translations-l10n zip unzip         # its tests under Wine (with Wine's Tahoma and
                                                            # Lucida Console), German Qt texts, the zip
    icoutils                   # wrestool: the resources inside the Windows executables
    debootstrap                # the build and tests on Debian 13 in a chroot (werkzeuge/debian13-testen.sh)
    msitools wixl              # wixl: the Windows installer (werkzeuge/windows-bauen.sh)
    lintian desktop-file-utils appstream man-db   # checks of the Debian package (werkzeuge/pakete-testen.sh)
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The tests read the system's error texts in German, too.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
fi
