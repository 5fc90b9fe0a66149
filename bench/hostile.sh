#!/usr/bin/env bash
# Hostile inputs at two sizes, ten times apart: the batch tool's time must
# grow with the input, not with its square. Prints each case's times and
# their ratio (goal: at most 12 for ten times the input). A report, not a
# test: only a failed build or run exits non-zero.
set -euo pipefail

cd "$(dirname "$0")/.."
build=build-bench
small_kib=512  # the large input is ten times as long; both below libxml2's 10 MB value limit
runs=5

fail() {
    echo "bench/hostile.sh: $*" >&2
    exit 1
}

[[ -x /usr/bin/time ]] || fail "/usr/bin/time fehlt (Paket time, siehe werkzeuge/einrichten.sh)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "Baue xml-auswerter-cli (Release) in $build/ ..."
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXA_BUILD_TESTS=OFF -DXA_BUILD_GUI=OFF &&
       cmake --build "$build" --target xml-auswerter-cli; } >"$tmp/build.log" 2>&1; then
    cat "$tmp/build.log" >&2
    fail "Bauen fehlgeschlagen"
fi
cli=$build/cli/xml-auswerter-cli

# repeat BYTES < TEXT: the text read from standard input over and over, about
# BYTES long, on one line.
repeat() {
    awk -v n="$1" '{ s = $0 } END { t = s; while (length(t) < n) t = t t; printf "%s", substr(t, 1, int(n / length(s)) * length(s)) }'
}

# A start tag with a namespace declaration and 9,999 attributes.
wide_tag() {
    printf '<e xmlns:p="urn:p"'
    seq 9999 | sed 's/.*/ a&="1"/' | tr -d '\n'
    printf '/>'
}

# make CASE BYTES FILE
make_input() {
    local bytes=$2
    case $1 in
    text) { printf '<r>'; echo '&gt;' | repeat "$bytes"; printf '</r>'; } ;;
    value) { printf '<events project_name="'; echo '&amp;' | repeat "$bytes"; printf '"/>'; } ;;
    attributes) { printf '<r>'; wide_tag | repeat "$bytes"; printf '</r>'; } ;;
    esac >"$3"
}

# best_time FILE: the best wall time of runs conversions, in seconds.
best_time() {
    local best="" t i
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%e" -o "$tmp/time" "$cli" -o "$tmp/out.txt" "$1" 2>"$tmp/err" >/dev/null ||
            fail "Lauf auf $1 fehlgeschlagen: $(head -n 1 "$tmp/err")"
        t=$(cat "$tmp/time")
        if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
}

printf '%-42s %10s %10s %8s\n' "Fall" "${small_kib} KiB s" "$((small_kib * 10)) KiB s" "Faktor"
for case in text value attributes; do
    case $case in
    text) label='eine Textzeile voller &gt;' ;;
    value) label='ein Attributwert voller &amp;' ;;
    attributes) label='Tags mit Namensraum und 9.999 Attributen' ;;
    esac
    make_input "$case" $((small_kib * 1024)) "$tmp/small.xml"
    make_input "$case" $((small_kib * 10 * 1024)) "$tmp/large.xml"
    small=$(best_time "$tmp/small.xml")
    large=$(best_time "$tmp/large.xml")
    ratio=$(awk -v a="$large" -v b="$small" 'BEGIN { printf "%.1f", (b > 0.01 ? a / b : a / 0.01) }')
    printf '%-42s %10s %10s %8s\n' "$label" "$small" "$large" "$ratio"
done
echo "Ziel: Faktor höchstens 12 (zehnfache Eingabe); bei Zeiten unter 0,01 s zählt 0,01 s."
