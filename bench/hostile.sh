#!/usr/bin/env bash
# Hostile inputs at two sizes, ten times apart: the batch tool's time must
# grow with the input, not with its square, and its memory stay small. Prints
# each case's times, their ratio (goal: at most 12 for ten times the input)
# and the peak memory with -o (goal: at most 16 MiB). A report, not a
# test: only a failed build or run exits non-zero. XA_BENCH_BUILD names
# another build folder.
set -euo pipefail

cd "$(dirname "$0")/.."
build=${XA_BENCH_BUILD:-build-bench}
small_kib=512  # the large input is ten times as long; both below libxml2's 10 MB value limit
runs=5

fail() {
    echo "bench/hostile.sh: $*" >&2
    exit 1
}

[[ -x /usr/bin/time ]] || fail "/usr/bin/time fehlt (Paket time, siehe werkzeuge/einrichten.sh)"
command -v iconv >/dev/null || fail "iconv fehlt (Paket libc-bin)"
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

# A UTF-16 file (with byte-order mark) whose one tag has COUNT attributes:
# refused at the 10,001st, whatever follows.
utf16_tag() {
    printf '\xFF\xFE'
    { printf '<?xml version="1.0" encoding="UTF-16"?>\n<r'; seq 0 $(($1 - 1)) | sed 's/.*/ a&="1"/' | tr -d '\n'; printf '/>'; } |
        iconv -f UTF-8 -t UTF-16LE
}

# Nested tags, each declaring COUNT more prefixes (PREFIX0, PREFIX1, ...), then
# empty elements below them up to BYTES: the declarations pile up in scope, and
# each element below is looked up through all of them.
piled_namespaces() {
    local bytes=$1 depth=250 per=$2
    awk -v depth=$depth -v per="$per" 'BEGIN {
        for (d = 0; d < depth; d++) {
            printf "<a"
            for (k = 0; k < per; k++) printf " xmlns:p%d=\"urn:x\"", d * per + k
            printf ">"
        }
    }'
    echo '<b/>' | repeat "$bytes"
    awk -v depth=$depth 'BEGIN { for (d = 0; d < depth; d++) printf "</a>" }'
}

# Empty elements up to BYTES, each with a name of its own.
own_names() {
    awk -v n="$1" 'BEGIN { printf "<r>"; for (i = 0; total < n; i++) { s = "<n" i "/>"; printf "%s", s; total += length(s) } printf "</r>" }'
}

# make CASE BYTES FILE
make_input() {
    local bytes=$2
    case $1 in
    text) { printf '<r>'; echo '&gt;' | repeat "$bytes"; printf '</r>'; } ;;
    value) { printf '<events project_name="'; echo '&amp;' | repeat "$bytes"; printf '"/>'; } ;;
    attributes) { printf '<r>'; wide_tag | repeat "$bytes"; printf '</r>'; } ;;
    # 32,000 attributes at the small size, 320,000 at the large one.
    utf16) utf16_tag $((bytes / 1024 * 32000 / small_kib)) ;;
    # 4 declarations on each of 250 nested tags are 1,000 in scope, the most
    # accepted; 5 are refused at the 201st tag, whatever follows.
    namespaces) piled_namespaces "$bytes" 4 ;;
    piled) piled_namespaces "$bytes" $((bytes / 1024 * 5 / small_kib)) ;;
    names) own_names "$bytes" ;;
    esac >"$3"
}

# best_time FILE [MESSAGE]: the best wall time of runs conversions, in
# seconds, and the largest peak memory, in KiB; with MESSAGE each run must
# end in the load error that begins so.
best_time() {
    local best="" peak=0 t m i status
    for ((i = 0; i < runs; i++)); do
        status=0
        /usr/bin/time -f "%e %M" -o "$tmp/time" "$cli" -o "$tmp/out.txt" "$1" 2>"$tmp/err" >/dev/null || status=$?
        if [[ -n ${2:-} ]]; then
            ((status == 1)) && grep -q "^$2" "$tmp/err" ||
                fail "Lauf auf $1 nicht wie erwartet abgelehnt: $(head -n 1 "$tmp/err")"
        elif ((status != 0)); then
            fail "Lauf auf $1 fehlgeschlagen: $(head -n 1 "$tmp/err")"
        fi
        read -r t m < <(tail -n 1 "$tmp/time")
        if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
        ((m > peak)) && peak=$m
    done
    echo "$best $peak"
}

printf '%-44s %10s %10s %8s %9s\n' "Fall" "${small_kib} KiB s" "$((small_kib * 10)) KiB s" "Faktor" "max. MiB"
for case in text value attributes utf16 namespaces piled names; do
    expect=""
    case $case in
    text) label='eine Textzeile voller &gt;' ;;
    value) label='ein Attributwert voller &amp;' ;;
    attributes) label='Tags mit Namensraum und 9.999 Attributen' ;;
    utf16) label='UTF-16, ein Tag mit 32.000/320.000 Attr.' expect='Ein Tag hat mehr als 10.000 Attribute' ;;
    namespaces) label='1.000 Namensräume in Kraft, Elemente darin' ;;
    piled) label='Namensräume häufen sich über 250 Ebenen' expect='An einer Stelle gelten mehr als 1.000' ;;
    names) label='jedes Tag ein eigener Name' expect='Die Datei enthält mehr als 20.000 verschiedene' ;;
    esac
    make_input "$case" $((small_kib * 1024)) "$tmp/small.xml"
    make_input "$case" $((small_kib * 10 * 1024)) "$tmp/large.xml"
    read -r small small_peak < <(best_time "$tmp/small.xml" "$expect")
    read -r large large_peak < <(best_time "$tmp/large.xml" "$expect")
    ratio=$(awk -v a="$large" -v b="$small" 'BEGIN { printf "%.1f", (b > 0.01 ? a / b : a / 0.01) }')
    peak=$(awk -v a="$small_peak" -v b="$large_peak" 'BEGIN { printf "%.1f", (a > b ? a : b) / 1024 }')
    printf '%-44s %10s %10s %8s %9s\n' "$label" "$small" "$large" "$ratio" "$peak"
done
echo "Ziel: Faktor höchstens 12 (zehnfache Eingabe), Speicher höchstens 16 MiB; bei Zeiten unter 0,01 s zählt 0,01 s."
