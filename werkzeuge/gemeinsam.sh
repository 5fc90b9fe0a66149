# shellcheck shell=bash disable=SC2034
# Shared by the build scripts in werkzeuge/: where the vendored sources are
# and where built dependencies go. Source it, do not run it.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The vendored archives: XA_VENDOR when set, else the shared folder beside
# this checkout.
find_vendor() {
    local candidate
    for candidate in "${XA_VENDOR:-}" "$repo/../shared/vendor"; do
        if [[ -n $candidate && -f $candidate/libxml2-2.15.3.tar.xz ]]; then
            (cd "$candidate" && pwd)
            return 0
        fi
    done
    echo "Ordner mit den mitgelieferten Quellen nicht gefunden (XA_VENDOR setzen)" >&2
    return 1
}

# Built dependencies live beside the build folders and are kept between runs.
deps="${XA_DEPS:-$repo/build-deps}"

mingw_triplet=x86_64-w64-mingw32
