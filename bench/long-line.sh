#!/usr/bin/env bash
# The batch tool's peak memory on an event file whose one action holds a
# single huge text node: that text becomes one tag line, which cutting and
# conversion hold whole. Prints the peak (RSS) with -o, converted and raw, and
# its ratio to the line's length. A report, not a test: only a failed build or
# run exits non-zero.
# Usage: bash bench/long-line.sh [SIZE_MB ...]   (default: 600 2200)
# XA_LONG_LINE_TEXT sets the text repeated (default ASCII "Lok faehrt "; try
# "Lok fährt " for Latin-1 letters, "Lok fährt Ł " for a line beyond Latin-1).
set -euo pipefail

cd "$(dirname "$0")/.."
build="build-bench"
sizes=("$@")
((${#sizes[@]} > 0)) || sizes=(600 2200)

fail() {
    echo "bench/long-line.sh: $*" >&2
    exit 1
}

[[ -x /usr/bin/time ]] || fail "/usr/bin/time fehlt (Paket time, siehe werkzeuge/einrichten.sh)"
# The files are large: beside the build, not in a small /tmp.
mkdir -p "$build"
tmp=$(mktemp -d "$PWD/$build/long-line.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

echo "Baue xml-auswerter-cli (Release) in $build/ ..."
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXA_BUILD_TESTS=OFF -DXA_BUILD_GUI=OFF &&
       cmake --build "$build" --target xml-auswerter-cli; } >"$tmp/build.log" 2>&1; then
    cat "$tmp/build.log" >&2
    fail "Bauen fehlgeschlagen"
fi
cli=$build/cli/xml-auswerter-cli

text=${XA_LONG_LINE_TEXT:-Lok faehrt }
text_bytes=$(printf '%s' "$text" | wc -c)

# make_input MB FILE: an event file with one action whose text is about MB million bytes.
make_input() {
    {
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<events project_name="P"><group name="g"><event name="e"><action type="a">'
        # Whole repetitions, so that no character is cut; head ends the pipe
        # early, which pipefail would count as a failure.
        tr -d '\n' < <(head -n "$(($1 * 1000 * 1000 / text_bytes))" < <(yes "$text"))
        printf '</action></event></group></events>\n'
    } >"$2"
}

# peak_kib FILE [OPTION]: the peak RSS in KiB of one run with -o.
peak_kib() {
    /usr/bin/time -f "%M" -o "$tmp/peak" "$cli" ${2:+"$2"} -o "$tmp/out.txt" "$1" 2>"$tmp/err" >/dev/null ||
        fail "Lauf auf $1 fehlgeschlagen: $(head -n 1 "$tmp/err")"
    cat "$tmp/peak"
}

printf '%-12s %14s %10s %14s %10s\n' "Textknoten" "-o MiB" "× Zeile" "-o -r MiB" "× Zeile"
for mb in "${sizes[@]}"; do
    make_input "$mb" "$tmp/in.xml"
    converted=$(peak_kib "$tmp/in.xml")
    raw=$(peak_kib "$tmp/in.xml" -r)
    rm -f "$tmp/in.xml" "$tmp/out.txt"
    awk -v mb="$mb" -v c="$converted" -v r="$raw" 'BEGIN {
        line = mb * 1000 * 1000 / 1024
        printf "%-12s %14.0f %10.2f %14.0f %10.2f\n", mb " MB", c / 1024, c / line, r / 1024, r / line
    }'
done
