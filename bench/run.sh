#!/usr/bin/env bash
# Measures the batch tool against `xmllint --stream --noout` on generated
# event files of 10, 100 and 1000 MiB and prints the ratios of the performance
# goals. A report, not a test: a missed goal still exits 0; only a build or a
# run that fails exits non-zero.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD=build-bench
DATA_DIR=bench/daten
RUNS=5
SIZES=(10 100 1000)

fail() {
    echo "bench/run.sh: $*" >&2
    exit 1
}

command -v xmllint >/dev/null || fail "xmllint fehlt (Paket libxml2-utils, siehe werkzeuge/einrichten.sh)"
[[ -x /usr/bin/time ]] || fail "/usr/bin/time fehlt (Paket time, siehe werkzeuge/einrichten.sh)"

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# Builds quietly; the log is shown only when the build fails.
build() {
    echo "Baue $* (Release) in $BUILD/ ..."
    if ! { cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
               -DXA_BUILD_TESTS=OFF -DXA_BUILD_GUI=ON &&
           cmake --build "$BUILD" --target "$@"; } >"$TMP/build.log" 2>&1; then
        cat "$TMP/build.log" >&2
        fail "Bauen von $* fehlgeschlagen"
    fi
}

# Generated files are reused; they are made anew only when missing or older
# than the generator, so a changed generator never leaves stale data behind.
# The file appears under its name only once complete.
generate() {
    local mb=$1 file="$DATA_DIR/ereignisse-$1mb.xml"
    local generator="$BUILD/bench/generate-events"
    if [[ ! -f $file || $generator -nt $file ]]; then
        echo "Erzeuge $file ..."
        mkdir -p "$DATA_DIR"
        if ! "$generator" "$mb" "$file.part" 2>"$TMP/generate.log"; then
            cat "$TMP/generate.log" >&2
            fail "Erzeugen von $file fehlgeschlagen"
        fi
        mv -f "$file.part" "$file"
    fi
}

# measure TIME_VAR RSS_VAR COMMAND...: runs the command once; keeps the best
# (smallest) wall time in seconds and the highest peak RSS in KiB seen so far
# in the two variables, and leaves this run's time in last_time. Programs
# compared are run by turns, so that a slower stretch of the machine hits each
# of them alike.
measure() {
    local -n _time=$1 _rss=$2
    shift 2
    local t m
    if ! /usr/bin/time -f "%e %M" -o "$TMP/time" "$@" >/dev/null 2>"$TMP/stderr"; then
        cat "$TMP/stderr" >&2
        fail "Lauf fehlgeschlagen: $*"
    fi
    read -r t m < <(tail -n 1 "$TMP/time")
    last_time=$t
    if [[ -z ${_time:-} ]] || awk -v a="$t" -v b="$_time" 'BEGIN { exit !(a < b) }'; then
        _time=$t
    fi
    if [[ -z ${_rss:-} ]] || ((m > _rss)); then
        _rss=$m
    fi
}

# median VALUE...: the middle value (the mean of the two middle ones for an
# even count), two decimals.
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { printf "n/a"; exit }
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.2f", m }'
}

# instructions COMMAND...: the instructions callgrind counts for the command
# (all its threads) on one core, which unlike the time does not depend on the
# machine's load. taskset stands outside: callgrind follows no exec.
instructions() {
    taskset -c 0 valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$TMP/callgrind" ||
        fail "callgrind-Lauf fehlgeschlagen: $*"
    sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$TMP/callgrind" | tail -n 1
}

# parse_thread_instructions FILE: what callgrind counts for the thread that
# parses when the batch tool runs with -o and two threads: the second thread
# the program starts, and its wall time's bound.
parse_thread_instructions() {
    rm -f "$TMP"/threads.out*
    valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$TMP/threads.out" \
        "$CLI" -o "$TMP/output.txt" "$1" >/dev/null 2>"$TMP/callgrind" ||
        fail "callgrind-Lauf fehlgeschlagen: $CLI -o $1"
    [[ -f $TMP/threads.out-02 ]] || fail "callgrind sah keinen zweiten Thread (ein Kern?)"
    sed -n 's/^summary: \([0-9]*\)$/\1/p' "$TMP/threads.out-02"
    rm -f "$TMP"/threads.out*
}

# quotient A B: A / B with two decimals, "n/a" when B is zero.
quotient() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "n/a" }'
}

# verdict VALUE LIMIT: PASS when VALUE <= LIMIT.
verdict() {
    awk -v w="$1" -v g="$2" 'BEGIN { print (w != "n/a" && w + 0 <= g + 0) ? "PASS" : "FAIL" }'
}

mib() {
    awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'
}

# ---- Window benchmark ------------------------------------------------------
# Import + conversion of the 100 MiB file through the real TftMain with its
# list view (offscreen platform), against the same work done by the engine
# alone in the same process; best of the runs. Ratio (d), goal <= 1.2.
measure_window() {
    local file="$DATA_DIR/ereignisse-100mb.xml" best_window="" best_engine="" w e
    for ((run = 1; run <= RUNS; run++)); do
        QT_QPA_PLATFORM=offscreen "$BUILD/bench/window-bench" "$file" >"$TMP/window" 2>/dev/null ||
            fail "Lauf fehlgeschlagen: window-bench $file"
        w=$(awk '$1 == "fenster" { print $2 }' "$TMP/window")
        e=$(awk '$1 == "engine" { print $2 }' "$TMP/window")
        if [[ -z $best_window ]] || awk -v a="$w" -v b="$best_window" 'BEGIN { exit !(a < b) }'; then best_window=$w; fi
        if [[ -z $best_engine ]] || awk -v a="$e" -v b="$best_engine" 'BEGIN { exit !(a < b) }'; then best_engine=$e; fi
    done
    local d
    d=$(quotient "$best_window" "$best_engine")
    printf '%-4s %7s %7s  %-8s %s\n' "(d)" "$d" "<= 1.2" "$(verdict "$d" 1.2)" \
        "Zeit Fenster / Zeit Engine allein, Einlesen + Umwandeln, 100 MiB ($best_window s / $best_engine s)"
    printf '%-4s %7s %7s  %-8s %s\n' "" "$(quotient "$best_window" "${cli_time[100]}")" "" "" \
        "Zeit Fenster (ohne Speichern) / Zeit CLI (mit Speichern), 100 MiB"
}

build generate-events
for mb in "${SIZES[@]}"; do
    generate "$mb"
done
build xml-auswerter-cli window-bench
CLI="$BUILD/cli/xml-auswerter-cli"
[[ -x $CLI ]] || fail "$CLI fehlt nach dem Bauen"

declare -A file_size xmllint_time xmllint_rss cli_time cli_rss core_time core_rss stdout_time stdout_rss
# The ratios of each round on 100 MiB, whose medians are (a) and (a2): a round
# runs the programs right after one another, so its ratio holds while the
# machine's speed drifts from round to round.
core_ratios=()
cli_ratios=()
for mb in "${SIZES[@]}"; do
    file="$DATA_DIR/ereignisse-${mb}mb.xml"
    echo "Messe $file ($RUNS Läufe je Programm) ..."
    file_size[$mb]=$(stat -c %s "$file")
    for ((run = 0; run < RUNS; run++)); do
        measure "xmllint_time[$mb]" "xmllint_rss[$mb]" xmllint --stream --noout "$file"
        xmllint_last=$last_time
        measure "cli_time[$mb]" "cli_rss[$mb]" "$CLI" -o "$TMP/output.txt" "$file"
        cli_last=$last_time
        # On one core the batch tool parses without a second thread.
        measure "core_time[$mb]" "core_rss[$mb]" taskset -c 0 "$CLI" -o "$TMP/output.txt" "$file"
        core_last=$last_time
        # To standard output the listing is held until the file has loaded.
        measure "stdout_time[$mb]" "stdout_rss[$mb]" "$CLI" "$file"
        rm -f "$TMP/output.txt"
        if ((mb == 100)); then
            core_ratios+=("$(quotient "$core_last" "$xmllint_last")")
            cli_ratios+=("$(quotient "$cli_last" "$xmllint_last")")
        fi
    done
done

# Instructions on 5 MiB, one core: the batch tool with -o against xmllint.
callgrind_file="$DATA_DIR/ereignisse-5mb.xml"
cg_cli="n/a"
cg_xmllint="n/a"
cg_parse="n/a"
if command -v valgrind >/dev/null; then
    generate 5
    echo "Zähle Befehle mit callgrind auf $callgrind_file ..."
    cg_cli=$(instructions "$CLI" -o "$TMP/output.txt" "$callgrind_file")
    cg_xmllint=$(instructions xmllint --stream --noout "$callgrind_file")
    (($(nproc) > 1)) && cg_parse=$(parse_thread_instructions "$callgrind_file")
    rm -f "$TMP/output.txt"
fi

echo
echo "Rechner: $(nproc) Kerne, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "Werkzeuge: $(xmllint --version 2>&1 | head -n 1); libxml2 $(pkg-config --modversion libxml-2.0 2>/dev/null || echo ?)," \
     "Qt $(pkg-config --modversion Qt6Core 2>/dev/null || echo ?), $(c++ --version | head -n 1)"
echo "Zeit: bester von $RUNS Läufen; Speicher: höchster Spitzenwert (RSS) der Läufe;" \
     "(a) und (a2): Median der Verhältnisse der $RUNS Runden"
echo
printf '%-40s %10s %10s %12s\n' "Programm" "Datei MiB" "Zeit s" "Speicher MiB"
for mb in "${SIZES[@]}"; do
    file_mib=$(awk -v b="${file_size[$mb]}" 'BEGIN { printf "%.1f", b / 1048576 }')
    printf '%-40s %10s %10s %12s\n' "xmllint --stream --noout" "$file_mib" "${xmllint_time[$mb]}" "$(mib "${xmllint_rss[$mb]}")"
    printf '%-40s %10s %10s %12s\n' "xml-auswerter-cli -o" "$file_mib" "${cli_time[$mb]}" "$(mib "${cli_rss[$mb]}")"
    printf '%-40s %10s %10s %12s\n' "xml-auswerter-cli -o, ein Kern" "$file_mib" "${core_time[$mb]}" "$(mib "${core_rss[$mb]}")"
    printf '%-40s %10s %10s %12s\n' "xml-auswerter-cli > Standardausgabe" "$file_mib" "${stdout_time[$mb]}" "$(mib "${stdout_rss[$mb]}")"
done

a1=$(median "${core_ratios[@]}")
a2=$(median "${cli_ratios[@]}")
peak_max=0
for mb in "${SIZES[@]}"; do
    for rss in "${cli_rss[$mb]}" "${core_rss[$mb]}"; do
        ((rss > peak_max)) && peak_max=$rss
    done
done
b1=$(mib "$peak_max")
b2=$(quotient "$((stdout_rss[100] * 1024))" "${file_size[100]}")
c1=$(quotient "${cli_time[1000]}" "${cli_time[100]}")
c2=$(quotient "${cli_rss[1000]}" "${cli_rss[100]}")
echo
printf '%-4s %7s %7s  %-8s %s\n' "Ziel" "Wert" "Grenze" "Ergebnis" "Verhältnis"
printf '%-4s %7s %7s  %-8s %s\n' "(a)" "$a1" "<= 0.85" "$(verdict "$a1" 0.85)" \
    "Zeit CLI -o auf einem Kern / Zeit xmllint, 100 MiB (Runden: ${core_ratios[*]})"
printf '%-4s %7s %7s  %-8s %s\n' "(a2)" "$a2" "<= 0.6" "$(verdict "$a2" 0.6)" \
    "Zeit CLI -o mit zwei Threads / Zeit xmllint, 100 MiB (Runden: ${cli_ratios[*]})"
if [[ $cg_cli != "n/a" ]]; then
    cg_mio=$(awk -v n="$cg_cli" 'BEGIN { printf "%.1f", n / 1e6 }')
    printf '%-4s %7s %7s  %-8s %s\n' "(a3)" "$cg_mio" "<= 420" "$(verdict "$cg_mio" 420)" \
        "Mio. Befehle (callgrind) CLI -o auf einem Kern, 5 MiB"
    printf '%-4s %7s %7s  %-8s %s\n' "" "$(quotient "$cg_cli" "$cg_xmllint")" "<= 0.85" \
        "$(verdict "$(quotient "$cg_cli" "$cg_xmllint")" 0.85)" \
        "dieselben / Befehle xmllint --stream ($(awk -v n="$cg_xmllint" 'BEGIN { printf "%.1f", n / 1e6 }') Mio.)"
    if [[ $cg_parse != "n/a" ]]; then
        printf '%-4s %7s %7s  %-8s %s\n' "" "$(quotient "$cg_parse" "$cg_xmllint")" "" "" \
            "Befehle des parsenden Threads mit zwei Threads ($(awk -v n="$cg_parse" 'BEGIN { printf "%.1f", n / 1e6 }') Mio.) / Befehle xmllint"
    fi
else
    printf '%-4s %7s %7s  %-8s %s\n' "(a3)" "n/a" "<= 420" "" "valgrind fehlt: keine Befehlszählung"
fi
printf '%-4s %7s %7s  %-8s %s\n' "(b)" "$b1" "<= 16" "$(verdict "$b1" 16)" "höchster Spitzenspeicher CLI -o in MiB, alle Größen"
printf '%-4s %7s %7s  %-8s %s\n' "(b2)" "$b2" "<= 0.6" "$(verdict "$b2" 0.6)" "Spitzenspeicher CLI > Standardausgabe / Dateigröße, 100 MiB"
printf '%-4s %7s %7s  %-8s %s\n' "(c)" "$c1" "<= 10.5" "$(verdict "$c1" 10.5)" "Zeit CLI -o 1000 MiB / 100 MiB"
printf '%-4s %7s %7s  %-8s %s\n' "" "$c2" "" "" "Spitzenspeicher CLI -o 1000 MiB / 100 MiB"
measure_window
