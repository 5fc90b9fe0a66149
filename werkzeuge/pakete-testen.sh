#!/usr/bin/env bash
# Builds the Debian package from the Linux build, checks it as Debian does
# (lintian, desktop-file-validate, appstreamcli, man) and installs, runs and
# removes it in a clean Debian 12 chroot and in the Debian 13 chroot.
# Usage: bash werkzeuge/pakete-testen.sh [bauen|pruefen|debian12|debian13|alles]
#   bauen     build/pakete/xml-auswerter_<version>_amd64.deb (cpack -G DEB)
#   pruefen   lintian without errors or warnings, desktop entry, metainfo, man page
#   debian12  apt-get install in build-debian12/ (made once), run, purge
#   debian13  the same in build-debian13/ (werkzeuge/debian13-testen.sh makes it too)
#   alles     all of the above (the default)
#   XA_LINUX_BUILD  the build folder (default build/, built with the README's test command)
# Runs as root, or asks sudo (chroot, mount).
set -euo pipefail
# shellcheck source=werkzeuge/gemeinsam.sh
source "$(dirname "$0")/gemeinsam.sh"
# shellcheck source=werkzeuge/chroot.sh
source "$repo/werkzeuge/chroot.sh"
cd "$repo"

say() { printf '== %s\n' "$*" >&2; }
fail() { printf 'FEHLER: %s\n' "$*" >&2; exit 1; }

if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || fail "Das Skript braucht root (chroot, mount)"
    exec sudo --preserve-env=XA_LINUX_BUILD,XA_DEBIAN_MIRROR,http_proxy,https_proxy bash "$0" "$@"
fi

mode=${1:-alles}
build=$(realpath -m "${XA_LINUX_BUILD:-$repo/build}")
package_dir=$build/pakete

trap 'unmount_all' EXIT
trap 'exit 130' INT TERM HUP

# The newest package that cpack left in build/pakete/.
package_file() {
    local deb
    deb=$(find "$package_dir" -maxdepth 1 -name 'xml-auswerter_*_amd64.deb' -printf '%T@ %p\n' 2>/dev/null \
        | sort -n | tail -n 1 | cut -d' ' -f2-)
    [[ -n $deb ]] || fail "Kein Debian-Paket in $package_dir: erst »bauen«"
    echo "$deb"
}

build_package() {
    [[ -f $build/build.ninja ]] || fail "$build ist nicht gebaut (README, Testbefehl)"
    bash werkzeuge/einrichten.sh
    say "Debian-Paket bauen in $package_dir"
    cmake --build "$build"
    rm -f "$package_dir"/xml-auswerter_*.deb
    (cd "$build" && cpack -G DEB >"$build/cpack.log") || { cat "$build/cpack.log" >&2; fail "cpack ist gescheitert"; }
    local deb version
    deb=$(package_file)
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    [[ $(basename "$deb") == "xml-auswerter_${version}_amd64.deb" ]] \
        || fail "Das Paket heißt $(basename "$deb"), nicht xml-auswerter_${version}_amd64.deb"
    dpkg-deb --info "$deb"
    dpkg-deb --contents "$deb"
    ls -l "$deb"
}

check_package() {
    local deb work depends
    deb=$(package_file)
    say "Debian-Paket prüfen: $(basename "$deb")"
    work=$(mktemp -d)
    # shellcheck disable=SC2064
    trap "rm -rf '$work'" RETURN
    # Errors and warnings fail; what lintian only mentions (information,
    # pedantic) is shown. Overrides, each with its reason, are in the package.
    lintian --fail-on error,warning --display-info "$deb" || fail "lintian beanstandet das Paket"
    depends=$(dpkg-deb --field "$deb" Depends)
    # dpkg-shlibdeps worked out the dependencies from the programs' libraries.
    [[ $depends == *libqt6widgets6* && $depends == *libxml2* && $depends == *libc6* ]] \
        || fail "Die Abhängigkeiten sind nicht aus den Bibliotheken ermittelt: $depends"
    dpkg-deb -x "$deb" "$work/paket"
    desktop-file-validate "$work/paket/usr/share/applications/xml-auswerter.desktop" \
        || fail "desktop-file-validate beanstandet den Desktop-Eintrag"
    appstreamcli validate --pedantic "$work/paket/usr/share/metainfo/"*.metainfo.xml \
        || fail "appstreamcli beanstandet die AppStream-Beschreibung"
    local page warnings
    for page in "$work"/paket/usr/share/man/man1/*.1.gz; do
        warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
    done
    # The page a user gets with "man xml-auswerter-cli", as text.
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$work/paket/usr/share/man/man1/xml-auswerter-cli.1.gz" \
        | tr -s ' ' | grep -q 'xml-auswerter-cli - Ereignisdateien des Rangierkontors' \
        || fail "Die Handbuchseite von xml-auswerter-cli hat nicht ihre deutsche Bezeichnung"
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        "$work/paket/usr/share/doc/xml-auswerter/copyright" \
        || fail "copyright ist nicht im maschinenlesbaren Format"
    say "lintian, desktop-file-validate, appstreamcli und man ohne Beanstandung"
}

# install_in_chroot NAME ROOT: installs the package with apt-get as a user
# would, runs the batch tool from PATH and the window, then purges the
# package and checks that none of its files is left.
install_in_chroot() {
    local name=$1 root=$2 deb linux_cli=$build/cli/xml-auswerter-cli
    deb=$(package_file)
    [[ -x $linux_cli ]] || fail "$linux_cli fehlt: erst den Linux-Build bauen"
    say "$name: $(basename "$deb") installieren, ausprobieren, entfernen"
    mount_system "$root"
    mount_into "$root" /tmp/paket --bind "$package_dir"
    mount -o remount,bind,ro "$root/tmp/paket"
    # The window draws on an Xvfb of this machine, through its socket.
    mount_into "$root" /tmp/.X11-unix --bind /tmp/.X11-unix
    cp beispiele/anlage.xml "$root/tmp/anlage.xml"

    # shellcheck disable=SC2016  # expanded by the shell inside the chroot
    in_chroot "$root" bash -euo pipefail -c '
        if dpkg-query -W -f="\${Status}" xml-auswerter 2>/dev/null | grep -q "install ok"; then
            apt-get remove --purge -y -qq xml-auswerter >/dev/null
        fi
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/paket/$1" >/tmp/apt.log 2>&1 \
            || { tail -n 30 /tmp/apt.log >&2; exit 1; }
        dpkg-query -W -f="\${Package} \${Version}\n" xml-auswerter base-files
        dpkg -L xml-auswerter >/tmp/paketdateien
        [[ $(command -v xml-auswerter-cli) == /usr/bin/xml-auswerter-cli ]]
        cd /tmp && xml-auswerter-cli anlage.xml >/tmp/anlage.txt && xml-auswerter-cli -k anlage.xml >/tmp/anlage-k.txt' \
        _ "$(basename "$deb")" || fail "$name: Installation oder Stapelwerkzeug gescheitert"
    "$linux_cli" beispiele/anlage.xml | cmp - "$root/tmp/anlage.txt" \
        || fail "$name: die Liste des installierten Stapelwerkzeugs weicht ab"
    "$linux_cli" -k beispiele/anlage.xml | cmp - "$root/tmp/anlage-k.txt" \
        || fail "$name: die Liste des installierten Stapelwerkzeugs (-k) weicht ab"

    photograph_installed_window "$name" "$root"

    # shellcheck disable=SC2016  # expanded by the shell inside the chroot
    in_chroot "$root" bash -euo pipefail -c '
        # What is a file or link now must be gone after the purge; a folder may
        # stay only where another package or other files still need it.
        while read -r path; do
            [[ -f $path || -L $path ]] && echo "$path"
        done </tmp/paketdateien >/tmp/paketdateien.dateien
        [[ -s /tmp/paketdateien.dateien ]]
        apt-get remove --purge -y -qq xml-auswerter >/tmp/apt.log 2>&1 || { cat /tmp/apt.log >&2; exit 1; }
        left=0
        while read -r path; do
            [[ -e $path || -L $path ]] || continue
            if [[ -d $path && ! -L $path ]] && { dpkg -S "$path" >/dev/null 2>&1 || [[ -n $(ls -A "$path") ]]; }; then
                continue
            fi
            echo "übrig: $path" >&2
            left=1
        done </tmp/paketdateien
        # Leaves the chroot as it was: the libraries installed for the package go too.
        apt-get autoremove --purge -y -qq >/dev/null
        echo "$(wc -l </tmp/paketdateien.dateien) Dateien installiert und wieder entfernt"
        exit "$left"' || fail "$name: nach apt-get remove --purge bleibt etwas vom Paket"
    unmount_all
    say "$name: installiert, Stapelwerkzeug gleich, Fenster erscheint, restlos entfernt"
}

# in_chroot ROOT COMMAND...: in a clean environment, in its own process group.
in_chroot() {
    local root=$1
    shift
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        ${http_proxy:+http_proxy="$http_proxy"} ${https_proxy:+https_proxy="$https_proxy"} \
        chroot "$root" "$@"
}

# Starts the installed window on an Xvfb of this machine, waits for it and
# takes a screenshot to build/pakete-<name>.png.
photograph_installed_window() {
    local name=$1 root=$2 image=$build/pakete-${1,,}.png display xvfb program shown=no
    image=${image// /}
    display=:$((200 + RANDOM % 100))
    Xvfb "$display" -screen 0 1100x600x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    # A simple command, so that $! is the program itself (env and chroot exec it).
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$display" QT_QPA_PLATFORM=xcb \
        chroot "$root" xml-auswerter >"$build/pakete-fenster.log" 2>&1 &
    program=$!
    for _ in $(seq 100); do
        if DISPLAY=$display xdotool search --name "XML-Auswerter für das Rangierkontor" >/dev/null 2>&1; then
            shown=yes
            break
        fi
        sleep 0.2
    done
    sleep 1
    DISPLAY=$display import -window root "$image" || true
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    [[ $shown == yes ]] || { cat "$build/pakete-fenster.log" >&2; fail "$name: das Fenster erscheint nicht"; }
    say "$name: Bildschirmfoto $image"
}

debian12() {
    local root=$repo/build-debian12/chroot
    make_chroot bookworm "$root"
    install_in_chroot "Debian 12" "$root"
}

debian13() {
    local root=${XA_DEBIAN13_DIR:-$repo/build-debian13}/chroot
    make_chroot trixie "$root"
    install_in_chroot "Debian 13" "$root"
}

case $mode in
bauen) build_package ;;
pruefen) check_package ;;
debian12) debian12 ;;
debian13) debian13 ;;
alles)
    build_package
    check_package
    debian12
    debian13
    ;;
*)
    echo "Aufruf: $0 [bauen|pruefen|debian12|debian13|alles]" >&2
    exit 2
    ;;
esac
