#!/usr/bin/env bash
# Rebuilds engine/save/cp1252_bestfit.inc from Windows' own best-fit conversion to
# code page 1252: cross-compiles cp1252_bestfit.cpp with MinGW-w64 and runs it
# under Wine (or natively, when this runs on Windows with MSYS2).
# Usage: bash werkzeuge/bestfit/erzeugen.sh
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
target=$repo/engine/save/cp1252_bestfit.inc

work=$(mktemp -d)
own_prefix=
cleanup() {
    # Wine's server for the throw-away prefix must be gone before its folder.
    if [[ -n $own_prefix ]]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

compiler=${CXX_MINGW:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$compiler" >/dev/null; then
    echo "MinGW-w64-Compiler $compiler nicht gefunden (Paket g++-mingw-w64-x86-64-posix)" >&2
    exit 1
fi
# Static, so Wine needs no MinGW runtime DLLs beside it.
"$compiler" -std=c++20 -O2 -static -o "$work/cp1252_bestfit.exe" "$here/cp1252_bestfit.cpp"

case $(uname -s) in
MINGW* | MSYS* | CYGWIN*)
    run=()
    ;;
*)
    if ! command -v wine >/dev/null; then
        echo "Wine nicht gefunden (Paket wine)" >&2
        exit 1
    fi
    # A throw-away prefix keeps the user's own Wine setup out of it.
    export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
    own_prefix=1
    run=(wine)
    ;;
esac
# Written aside first so a failed run leaves the checked-in table untouched.
# Wine's notes about setting up the new prefix are dropped; errors stay.
rows=$("${run[@]}" "$work/cp1252_bestfit.exe" "$work/cp1252_bestfit.inc" 2> >(grep -v '^wine: ' >&2) | tr -d '\r')
mv "$work/cp1252_bestfit.inc" "$target"
echo "$target geschrieben: $rows Zeichen mit eigenem Ersatz"
