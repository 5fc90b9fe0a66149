#!/usr/bin/env bash
# Builds and tests the program on Debian 13 "trixie" (Qt 6.8, GCC 14) as a new
# user there would: a Debian 13 chroot in build-debian13/, the checkout mounted
# into it read-only, then the README's setup (werkzeuge/einrichten.sh), a build
# in which every warning is an error, and the Linux tests under Xvfb.
# Usage: bash werkzeuge/debian13-testen.sh   (as root, or it asks sudo)
#   XA_DEBIAN13_DIR  where the chroot lives (default build-debian13/ in the checkout)
#   XA_DEBIAN_MIRROR the Debian mirror (default: the first one in the machine's apt sources)
# The chroot is made once and kept (marker .fertig); later runs only bring it
# up to date and rebuild what changed.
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
    exec sudo --preserve-env=XA_DEBIAN13_DIR,XA_DEBIAN_MIRROR,XA_WERROR,http_proxy,https_proxy \
        bash "$0" "$@"
fi

suite=trixie
base=${XA_DEBIAN13_DIR:-$repo/build-debian13}
mkdir -p "$base"
base=$(cd "$base" && pwd)
root=$base/chroot
# Where the checkout and the build folder appear inside the chroot.
source_in=/xml-auswerter
build_in=/root/build

# The work inside the chroot runs in its own process group, so that an
# interruption ends all of it at once and the mounts come off at once.
inside=""
stop_inside() {
    if [[ -n $inside ]]; then
        kill -TERM -- "-$inside" 2>/dev/null || true
        wait "$inside" 2>/dev/null || true
    fi
    inside=""
}
trap 'stop_inside; unmount_all' EXIT
trap 'exit 130' INT TERM HUP

if [[ -f $root/.fertig ]]; then
    say "Vorhandenes Debian 13 in $root verwenden"
else
    make_chroot "$suite" "$root"
fi

mount_system "$root"
mount_into "$root" "$source_in" --bind "$repo"
# Read-only: the build and the tests must not write into the checkout.
mount -o remount,bind,ro "$root$source_in"

say "In Debian 13: einrichten, bauen (Warnungen sind Fehler), testen"
# shellcheck disable=SC2016  # expanded by the shell inside the chroot
setsid env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    TERM="${TERM:-dumb}" ${http_proxy:+http_proxy="$http_proxy"} ${https_proxy:+https_proxy="$https_proxy"} \
    chroot "$root" bash -euo pipefail -c '
        cd "$1"
        bash werkzeuge/einrichten.sh >/root/einrichten.log 2>&1 \
            || { tail -n 30 /root/einrichten.log >&2; echo "FEHLER: werkzeuge/einrichten.sh ist gescheitert" >&2; exit 1; }
        dpkg-query -W -f="\${Package} \${Version}\n" base-files qt6-base-dev g++ cmake libxml2-dev
        cmake -S . -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXA_WERROR="$3" >/dev/null
        cmake --build "$2"
        xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$2" --output-on-failure' \
    _ "$source_in" "$build_in" "${XA_WERROR:-ON}" &
inside=$!
wait "$inside"
inside=""
say "Debian 13: Bau ohne Warnung, alle Tests bestanden (nach $SECONDS s)"
