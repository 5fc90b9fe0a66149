#!/usr/bin/env bash
# Measures the batch tool against `xmllint --stream --noout` on generated
# event files of 10, 100 and 1000 MiB and prints the ratios of the performance
# goals. A report, not a test: a missed goal still exits 0; only a build or a
# run that fails exits non-zero.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD=build-bench
DATEN=bench/daten
LAEUFE=5
GROESSEN=(10 100 1000)

fehler() {
    echo "bench/run.sh: $*" >&2
    exit 1
}

command -v xmllint >/dev/null || fehler "xmllint fehlt (Paket libxml2-utils, siehe werkzeuge/einrichten.sh)"
[[ -x /usr/bin/time ]] || fehler "/usr/bin/time fehlt (Paket time, siehe werkzeuge/einrichten.sh)"

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# Builds quietly; the log is shown only when the build fails.
baue() {
    echo "Baue $* (Release) in $BUILD/ ..."
    if ! { cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
               -DXA_BUILD_TESTS=OFF -DXA_BUILD_GUI=ON &&
           cmake --build "$BUILD" --target "$@"; } >"$TMP/bau.log" 2>&1; then
        cat "$TMP/bau.log" >&2
        fehler "Bauen von $* fehlgeschlagen"
    fi
}

# Generated files are reused; they are made anew only when missing or older
# than the generator, so a changed generator never leaves stale data behind.
# The file appears under its name only once complete.
erzeuge() {
    local mb=$1 datei="$DATEN/ereignisse-$1mb.xml"
    local generator="$BUILD/bench/generate-events"
    if [[ ! -f $datei || $generator -nt $datei ]]; then
        echo "Erzeuge $datei ..."
        mkdir -p "$DATEN"
        if ! "$generator" "$mb" "$datei.teil" 2>"$TMP/erzeugen.log"; then
            cat "$TMP/erzeugen.log" >&2
            fehler "Erzeugen von $datei fehlgeschlagen"
        fi
        mv -f "$datei.teil" "$datei"
    fi
}

# messe ZEIT_VAR RSS_VAR BEFEHL...: runs the command once; keeps the best
# (smallest) wall time in seconds and the highest peak RSS in KiB seen so far
# in the two variables. Programs compared are run by turns, so that a slower
# stretch of the machine hits each of them alike.
messe() {
    local -n _zeit=$1 _rss=$2
    shift 2
    local t m
    if ! /usr/bin/time -f "%e %M" -o "$TMP/zeit" "$@" >/dev/null 2>"$TMP/fehler"; then
        cat "$TMP/fehler" >&2
        fehler "Lauf fehlgeschlagen: $*"
    fi
    read -r t m < <(tail -n 1 "$TMP/zeit")
    if [[ -z ${_zeit:-} ]] || awk -v a="$t" -v b="$_zeit" 'BEGIN { exit !(a < b) }'; then
        _zeit=$t
    fi
    if [[ -z ${_rss:-} ]] || ((m > _rss)); then
        _rss=$m
    fi
}

# quotient A B: A / B with two decimals, "n/a" when B is zero.
quotient() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "n/a" }'
}

# urteil WERT GRENZE: PASS when WERT <= GRENZE.
urteil() {
    awk -v w="$1" -v g="$2" 'BEGIN { print (w != "n/a" && w + 0 <= g + 0) ? "PASS" : "FAIL" }'
}

mib() {
    awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'
}

# ---- Window benchmark ------------------------------------------------------
# Import + conversion of the 100 MiB file through the real TftMain with its
# list view (offscreen platform), against the same work done by the engine
# alone in the same process; best of the runs. Ratio (d), goal <= 1.2.
messe_fenster() {
    local datei="$DATEN/ereignisse-100mb.xml" bester_f="" bester_e="" f e
    for ((lauf = 1; lauf <= LAEUFE; lauf++)); do
        QT_QPA_PLATFORM=offscreen "$BUILD/bench/window-bench" "$datei" >"$TMP/fenster" 2>/dev/null ||
            fehler "Lauf fehlgeschlagen: window-bench $datei"
        f=$(awk '$1 == "fenster" { print $2 }' "$TMP/fenster")
        e=$(awk '$1 == "engine" { print $2 }' "$TMP/fenster")
        if [[ -z $bester_f ]] || awk -v a="$f" -v b="$bester_f" 'BEGIN { exit !(a < b) }'; then bester_f=$f; fi
        if [[ -z $bester_e ]] || awk -v a="$e" -v b="$bester_e" 'BEGIN { exit !(a < b) }'; then bester_e=$e; fi
    done
    local d
    d=$(quotient "$bester_f" "$bester_e")
    printf '%-4s %7s %7s  %-8s %s\n' "(d)" "$d" "<= 1.2" "$(urteil "$d" 1.2)" \
        "Zeit Fenster / Zeit Engine allein, Einlesen + Umwandeln, 100 MiB ($bester_f s / $bester_e s)"
    printf '%-4s %7s %7s  %-8s %s\n' "" "$(quotient "$bester_f" "${cli_zeit[100]}")" "" "" \
        "Zeit Fenster (ohne Speichern) / Zeit CLI (mit Speichern), 100 MiB"
}

baue generate-events
for mb in "${GROESSEN[@]}"; do
    erzeuge "$mb"
done
baue xml-auswerter-cli window-bench
CLI="$BUILD/cli/xml-auswerter-cli"
[[ -x $CLI ]] || fehler "$CLI fehlt nach dem Bauen"

declare -A groesse xml_zeit xml_rss cli_zeit cli_rss kern_zeit kern_rss aus_zeit aus_rss
for mb in "${GROESSEN[@]}"; do
    datei="$DATEN/ereignisse-${mb}mb.xml"
    echo "Messe $datei ($LAEUFE Läufe je Programm) ..."
    groesse[$mb]=$(stat -c %s "$datei")
    for ((lauf = 0; lauf < LAEUFE; lauf++)); do
        messe "xml_zeit[$mb]" "xml_rss[$mb]" xmllint --stream --noout "$datei"
        messe "cli_zeit[$mb]" "cli_rss[$mb]" "$CLI" -o "$TMP/ausgabe.txt" "$datei"
        # On one core the batch tool parses without a second thread.
        messe "kern_zeit[$mb]" "kern_rss[$mb]" taskset -c 0 "$CLI" -o "$TMP/ausgabe.txt" "$datei"
        # To standard output the listing is held until the file has loaded.
        messe "aus_zeit[$mb]" "aus_rss[$mb]" "$CLI" "$datei"
        rm -f "$TMP/ausgabe.txt"
    done
done

echo
echo "Rechner: $(nproc) Kerne, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "Werkzeuge: $(xmllint --version 2>&1 | head -n 1); libxml2 $(pkg-config --modversion libxml-2.0 2>/dev/null || echo ?)," \
     "Qt $(pkg-config --modversion Qt6Core 2>/dev/null || echo ?), $(c++ --version | head -n 1)"
echo "Zeit: bester von $LAEUFE Läufen; Speicher: höchster Spitzenwert (RSS) der Läufe"
echo
printf '%-40s %10s %10s %12s\n' "Programm" "Datei MiB" "Zeit s" "Speicher MiB"
for mb in "${GROESSEN[@]}"; do
    dmib=$(awk -v b="${groesse[$mb]}" 'BEGIN { printf "%.1f", b / 1048576 }')
    printf '%-40s %10s %10s %12s\n' "xmllint --stream --noout" "$dmib" "${xml_zeit[$mb]}" "$(mib "${xml_rss[$mb]}")"
    printf '%-40s %10s %10s %12s\n' "xml-auswerter-cli -o" "$dmib" "${cli_zeit[$mb]}" "$(mib "${cli_rss[$mb]}")"
    printf '%-40s %10s %10s %12s\n' "xml-auswerter-cli -o, ein Kern" "$dmib" "${kern_zeit[$mb]}" "$(mib "${kern_rss[$mb]}")"
    printf '%-40s %10s %10s %12s\n' "xml-auswerter-cli > Standardausgabe" "$dmib" "${aus_zeit[$mb]}" "$(mib "${aus_rss[$mb]}")"
done

a1=$(quotient "${kern_zeit[100]}" "${xml_zeit[100]}")
a2=$(quotient "${cli_zeit[100]}" "${xml_zeit[100]}")
speicher_max=0
for mb in "${GROESSEN[@]}"; do
    for rss in "${cli_rss[$mb]}" "${kern_rss[$mb]}"; do
        ((rss > speicher_max)) && speicher_max=$rss
    done
done
b1=$(mib "$speicher_max")
b2=$(quotient "$((aus_rss[100] * 1024))" "${groesse[100]}")
c1=$(quotient "${cli_zeit[1000]}" "${cli_zeit[100]}")
c2=$(quotient "${cli_rss[1000]}" "${cli_rss[100]}")
echo
printf '%-4s %7s %7s  %-8s %s\n' "Ziel" "Wert" "Grenze" "Ergebnis" "Verhältnis"
printf '%-4s %7s %7s  %-8s %s\n' "(a)" "$a1" "<= 1" "$(urteil "$a1" 1)" "Zeit CLI -o auf einem Kern / Zeit xmllint, 100 MiB"
printf '%-4s %7s %7s  %-8s %s\n' "(a2)" "$a2" "<= 0.75" "$(urteil "$a2" 0.75)" "Zeit CLI -o mit zwei Threads / Zeit xmllint, 100 MiB"
printf '%-4s %7s %7s  %-8s %s\n' "(b)" "$b1" "<= 16" "$(urteil "$b1" 16)" "höchster Spitzenspeicher CLI -o in MiB, alle Größen"
printf '%-4s %7s %7s  %-8s %s\n' "(b2)" "$b2" "<= 0.6" "$(urteil "$b2" 0.6)" "Spitzenspeicher CLI > Standardausgabe / Dateigröße, 100 MiB"
printf '%-4s %7s %7s  %-8s %s\n' "(c)" "$c1" "<= 10.5" "$(urteil "$c1" 10.5)" "Zeit CLI -o 1000 MiB / 100 MiB"
printf '%-4s %7s %7s  %-8s %s\n' "" "$c2" "" "" "Spitzenspeicher CLI -o 1000 MiB / 100 MiB"
messe_fenster
