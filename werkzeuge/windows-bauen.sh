#!/usr/bin/env bash
# Cross-builds the program for Windows with MinGW-w64, runs its tests under
# Wine, compares the batch tool with the Linux build and packs the zip.
# Usage: bash werkzeuge/windows-bauen.sh [bauen|testen|registry|vergleichen|paket|alles]
#   bauen        dependencies (once) and the project into build-windows/
#   testen       ctest under Wine and Xvfb, the registry before and after a run
#                through every dialog, then "vergleichen"
#   registry     only the registry before and after a run through every dialog
#   vergleichen  the batch tool's output, byte for byte, against build/cli/xml-auswerter-cli
#   paket        build-windows/xml-auswerter-windows.zip and the installer
#                xml-auswerter-<version>.msi, each tried in a fresh Wine prefix
#   alles        all of the above (the default)
# Runs unattended as root or with sudo; installs only through werkzeuge/einrichten.sh.
# shellcheck disable=SC2030,SC2031  # the trial Wine prefixes live in subshells of their own
set -euo pipefail
# shellcheck source=werkzeuge/gemeinsam.sh
source "$(dirname "$0")/gemeinsam.sh"
# shellcheck source=werkzeuge/msi.sh
source "$repo/werkzeuge/msi.sh"
cd "$repo"

mode=${1:-alles}
build=${XA_WINDOWS_BUILD:-$repo/build-windows}
linux_cli=${XA_LINUX_CLI:-$repo/build/cli/xml-auswerter-cli}
qt_name=qt6-base-6.4.2-mingw64
qt=$deps/$qt_name
libxml2=$deps/libxml2-windows
zip_file=$build/xml-auswerter-windows.zip

say() { printf '== %s\n' "$*" >&2; }
fail() { printf 'FEHLER: %s\n' "$*" >&2; exit 1; }

mingw_runtime_dirs() {
    dirname "$("$mingw_triplet-g++-posix" -print-libgcc-file-name)"
    echo "/usr/$mingw_triplet/lib"
}

# Qt from the vendored cache and libxml2 from source, each made once and kept in build-deps/.
prepare_dependencies() {
    bash werkzeuge/einrichten.sh
    if [[ ! -f $qt/.fertig ]]; then
        say "Qt für Windows auspacken nach $qt"
        rm -rf "$qt"
        mkdir -p "$deps"
        tar -xf "$(find_vendor)/$qt_name.tar.xz" -C "$deps"
        touch "$qt/.fertig"
    fi
    if [[ ! -f $libxml2/.fertig ]]; then
        say "libxml2 für Windows bauen"
        bash werkzeuge/libxml2-bauen.sh windows "$libxml2"
    fi
}

# The Wine prefix lives in the build folder; DLLs come from the build trees.
wine_environment() {
    export WINEPREFIX=$build/wine WINEDEBUG=-all WINEARCH=win64
    # No prompts to install Mono or Gecko: nothing here needs them.
    export WINEDLLOVERRIDES="mscoree=;mshtml="
    local dirs=("$qt/bin" "$libxml2/bin")
    mapfile -t -O ${#dirs[@]} dirs < <(mingw_runtime_dirs)
    WINEPATH=$(IFS=';'; echo "${dirs[*]}")
    export WINEPATH
    export QT_QPA_PLATFORM_PLUGIN_PATH=$qt/plugins/platforms
    if [[ ! -f $WINEPREFIX/.fertig ]]; then
        say "Wine-Präfix anlegen in $WINEPREFIX"
        rm -rf "$WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        wine wineboot --init >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.fertig"
    fi
}

build_project() {
    prepare_dependencies
    say "Projekt für Windows konfigurieren und bauen in $build"
    cmake -S . -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$repo/werkzeuge/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DXA_WERROR="${XA_WERROR:-ON}" \
        -DCMAKE_PREFIX_PATH="$qt;$libxml2" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >/dev/null
    cmake --build "$build"
    check_resources
}

# The resources inside the executables, read back with wrestool (icoutils):
# the window has icon (3), icon group (14), version (16) and manifest (24),
# its version 1.0.0.0 and nothing else; the batch tool has a German version
# resource with the project's version and a manifest.
check_resources() {
    local window=$build/app/xml-auswerter.exe cli=$build/cli/xml-auswerter-cli.exe
    local version types manifest text
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    types=$(resource_types "$window")
    [[ $types == "3 14 16 24" ]] || fail "xml-auswerter.exe fehlen Symbol, Version oder Manifest (Ressourcentypen: $types)"
    [[ $(fixed_version "$window" file) == 1.0.0.0 && $(fixed_version "$window" product) == 1.0.0.0 ]] \
        || fail "xml-auswerter.exe trägt nicht die Version 1.0.0.0"
    text=$(version_text "$window")
    [[ $text != *StringFileInfo* && $text != *VarFileInfo* ]] \
        || fail "Die Versionsressource von xml-auswerter.exe hat Einträge außer der Version"

    types=$(resource_types "$cli")
    [[ $types == "16 24" ]] || fail "xml-auswerter-cli.exe fehlen Version oder Manifest (Ressourcentypen: $types)"
    [[ $(wrestool -l --type=16 "$cli" 2>/dev/null || true) == *"--language=1031 "* ]] \
        || fail "Die Versionsressource von xml-auswerter-cli.exe ist nicht deutsch"
    [[ $(fixed_version "$cli" file) == "$version" && $(fixed_version "$cli" product) == "$version" ]] \
        || fail "xml-auswerter-cli.exe trägt nicht die Version $version des Projekts"
    [[ -n $(version_value "$cli" FileDescription) ]] || fail "xml-auswerter-cli.exe hat keine Beschreibung"
    # shellcheck disable=SC1111 # German quotation marks, as the user reads them
    [[ $(version_value "$cli" ProductName) == "XML-Auswerter für das Rangierkontor" ]] \
        || fail "xml-auswerter-cli.exe hat nicht den Produktnamen „XML-Auswerter für das Rangierkontor“"
    [[ $(version_value "$cli" FileVersion) == "$version" && $(version_value "$cli" ProductVersion) == "$version" ]] \
        || fail "Die Versionstexte von xml-auswerter-cli.exe sind nicht $version"
    manifest=$(wrestool -x --raw --type=24 "$cli" 2>/dev/null || true)
    if ! { grep -q 'level="asInvoker"' <<<"$manifest" && (($(grep -c '<supportedOS ' <<<"$manifest") == 5)) \
        && grep -q '<longPathAware[^>]*>true</longPathAware>' <<<"$manifest"; }; then
        fail "Das Manifest von xml-auswerter-cli.exe verlangt nicht asInvoker, die Windows-Versionen und lange Pfade"
    fi
    say "Ressourcen: xml-auswerter.exe Version 1.0.0.0; xml-auswerter-cli.exe Version $version, deutsch, mit Manifest"
}

# The numeric resource types of an executable, in ascending order.
resource_types() {
    { wrestool -l "$1" 2>/dev/null || true; } | sed -n 's/^--type=\([0-9]*\) .*/\1/p' | sort -n -u | tr '\n' ' ' \
        | sed 's/ $//'
}

# The version resource's UTF-16 texts, one to a line (keys carry a few
# bytes of the structure in front of them).
version_text() {
    { wrestool -x --raw --type=16 "$1" 2>/dev/null || true; } | iconv -f UTF-16LE -t UTF-8 -c | tr '\0' '\n' \
        | { grep -a -v '^$' || true; }
}

# The value of one string entry of the version resource.
version_value() {
    version_text "$1" | awk -v key="$2" 'found { print; exit } $0 ~ ("(^|[^[:alnum:]])" key "$") { found = 1 }'
}

# The file or product version ("file", "product") of the version resource's
# fixed part, which follows its signature FEEF04BD.
fixed_version() {
    local blob offset high low skip=8
    [[ $2 == product ]] && skip=16
    blob=$(mktemp)
    wrestool -x --raw --type=16 "$1" >"$blob" 2>/dev/null || true
    offset=$({ LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$blob" || true; } | head -n 1 | cut -d: -f1)
    if [[ -z $offset ]]; then
        rm -f "$blob"
        return 0
    fi
    read -r high low < <(od -An -tu4 -j $((offset + skip)) -N 8 "$blob")
    rm -f "$blob"
    echo "$((high >> 16)).$((high & 0xffff)).$((low >> 16)).$((low & 0xffff))"
}

run_tests() {
    [[ -f $build/build.ninja ]] || fail "$build ist nicht gebaut: erst »bauen«"
    wine_environment
    say "Tests unter Wine"
    local status=0
    # One wineserver for all tests, started here with nothing to hold open: one
    # that a test starts keeps ctest's output pipe until it ends, three seconds
    # after that test, and the next test starts it again.
    wineserver -k 2>/dev/null || true
    wineserver -w
    wineserver -p60 </dev/null >/dev/null 2>&1
    # One display for all tests; the window tests need it, Wine's console programs do not mind it.
    # Xvfb has no window manager, and Wine waits two seconds for one whenever a
    # window that it lets a manager handle is hidden (every closed dialog and
    # test window); it does not wait for windows that it places itself.
    # shellcheck disable=SC2016  # expanded by the inner shell
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        wine reg add "HKCU\Software\Wine\X11 Driver" /v Managed /d N /f >/dev/null 2>&1 \
            || { echo "FEHLER: Wine-Präfix lässt sich nicht einstellen" >&2; exit 1; }
        ctest --test-dir "$1" --output-on-failure --timeout 600' _ "$build" || status=$?
    # The layout, the list's glyphs and its colours once more at 120 dpi, the
    # resolution the window is designed for, on a screen that holds it. The
    # wineserver of the first display must be gone first.
    wineserver -k 2>/dev/null || true
    wineserver -w
    # shellcheck disable=SC2016  # expanded by the inner shell
    xvfb-run -a -s "-screen 0 1600x1200x24" bash -c '
        desktop="HKCU\Control Panel\Desktop"
        wine reg add "HKCU\Software\Wine\X11 Driver" /v Managed /d N /f >/dev/null 2>&1 \
            && wine reg add "$desktop" /v LogPixels /t REG_DWORD /d 120 /f >/dev/null 2>&1 || exit 1
        wine "$1/tests/mainwindow/tst_windowparts.exe" designedGeometry bevelsAreOnePixel glyphsAreDrawnWhole \
            everyLineCanBeRead -o "$1/tests/mainwindow/tst_windowparts_120dpi.log,txt" >/dev/null 2>&1
        result=$?
        wine reg delete "$desktop" /v LogPixels /f >/dev/null 2>&1
        if ((result != 0)); then
            echo "---- tst_windowparts bei 120 dpi" >&2
            grep -a -v "^PASS " "$1/tests/mainwindow/tst_windowparts_120dpi.log" >&2
        fi
        exit "$result"' _ "$build" || status=$?
    wineserver -k 2>/dev/null || true
    # The reports of the failed tests (under Wine they go into files, not to ctest).
    local failed name
    if ((status != 0)) && [[ -f $build/Testing/Temporary/LastTestsFailed.log ]]; then
        while IFS=: read -r _ name; do
            for failed in "$build"/tests/*/"$name".log; do
                [[ -f $failed ]] && { echo "---- $name"; grep -v '^PASS ' "$failed"; }
            done
        done <"$build/Testing/Temporary/LastTestsFailed.log" >&2
    fi
    return "$status"
}

# The program stores nothing: the registry, exported before and after the
# window test that goes through every dialog and box with the system's
# dialogs, differs at most where Wine keeps its own state.
check_registry() {
    [[ -f $build/tests/mainwindow/tst_window_dialogs.exe ]] || fail "Windows-Build fehlt: erst »bauen«"
    wine_environment
    say "Registry vor und nach einem Lauf durch alle Dialoge vergleichen"
    local work status=0
    work=$(mktemp -d)
    # shellcheck disable=SC2064
    trap "rm -rf '$work'" RETURN
    wineserver -k 2>/dev/null || true
    wineserver -w
    # shellcheck disable=SC2016  # expanded by the inner shell
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        work=$1
        wine reg add "HKCU\Software\Wine\X11 Driver" /v Managed /d N /f >/dev/null 2>&1 || exit 1
        save() {
            wine reg export HKCU "$(winepath -w "$work/$1-hkcu.reg")" /y >/dev/null 2>&1 \
                && wine reg export "HKLM\Software" "$(winepath -w "$work/$1-hklm.reg")" /y >/dev/null 2>&1
        }
        save vorher || exit 1
        wine "$2" dialogsLeaveNothingInTheUsersConfiguration >"$work/test.log" 2>&1 || { cat "$work/test.log"; exit 1; }
        save nachher' _ "$work" "$build/tests/mainwindow/tst_window_dialogs.exe" || status=$?
    wineserver -k 2>/dev/null || true
    ((status == 0)) || fail "Der Lauf durch alle Dialoge unter Wine schlug fehl"
    # Each key, and each value as one line behind its key; what is new or
    # changed afterwards (the test itself removes what Qt's dialog left behind
    # in earlier tests), without the keys where Wine and its dialogs keep
    # their own state.
    local side
    for side in vorher nachher; do
        cat "$work/$side-hkcu.reg" "$work/$side-hklm.reg" | iconv -f UTF-16LE -t UTF-8 | tr -d '\r' \
            | awk '/^\[/ { key = $0; print key; next } NF && key != "" { print key " " $0 }' | sort >"$work/$side.txt"
    done
    local wine_own='^\[HKEY_CURRENT_USER\\Software\\Wine(\\|\])|^\[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32(\\|\])'
    local changed
    changed=$(comm -13 "$work/vorher.txt" "$work/nachher.txt" | { grep -Ev "$wine_own" || true; })
    [[ -z $changed ]] || fail "Das Programm hat in die Registry geschrieben:
$changed"
    say "Registry: nichts vom Programm geschrieben; Wines eigene Einträge:"
    comm -13 "$work/vorher.txt" "$work/nachher.txt" | sed 's/^/   /' >&2
}

# The batch tool under Wine against the Linux one: the worked example, the
# fixtures and generated files, each plain, with braces and raw.
compare_with_linux() {
    [[ -x $linux_cli ]] || fail "$linux_cli fehlt: erst den Linux-Build bauen (README, Testbefehl)"
    [[ -f $build/cli/xml-auswerter-cli.exe ]] || fail "Windows-Build fehlt: erst »bauen«"
    wine_environment
    say "Stapelwerkzeug unter Wine gegen den Linux-Build vergleichen"
    local work
    work=$(mktemp -d)
    # shellcheck disable=SC2064
    trap "rm -rf '$work'" RETURN
    # The generator of the same Linux build as the batch tool.
    local generator
    generator=$(dirname "$(dirname "$linux_cli")")/bench/generate-events
    [[ -x $generator ]] || fail "$generator fehlt: erst den Linux-Build bauen"
    local inputs=(beispiele/anlage.xml tests/fixtures/*.xml)
    local seed
    # Sizes in MB; different seeds give different names, nesting and characters.
    for seed in 1 2 3; do
        "$generator" "0.$((seed * 3))" "$work/erzeugt-$seed.xml" "$seed" >/dev/null
        inputs+=("$work/erzeugt-$seed.xml")
    done
    local differences=0 input options name linux_status windows_status
    for input in "${inputs[@]}"; do
        for options in "" "-k" "-r"; do
            name=$work/$(basename "$input" .xml)${options:+_${options#-}}
            linux_status=0
            # shellcheck disable=SC2086
            "$linux_cli" $options "$input" >"$name.linux" 2>"$name.linux-err" || linux_status=$?
            windows_status=0
            # shellcheck disable=SC2086
            wine "$build/cli/xml-auswerter-cli.exe" $options "$(windows_path "$input")" \
                >"$name.windows" 2>"$name.windows-err" || windows_status=$?
            # Messages are text: on Windows each of their lines ends with CR LF.
            sed -i 's/$/\r/' "$name.linux-err"
            if [[ $linux_status != "$windows_status" ]] || ! cmp -s "$name.linux" "$name.windows" \
                || ! cmp -s "$name.linux-err" "$name.windows-err"; then
                echo "UNTERSCHIED: $input ${options:-(ohne Optionen)}: Exit-Status Linux $linux_status, Windows $windows_status" >&2
                cmp "$name.linux" "$name.windows" >&2 || true
                cmp "$name.linux-err" "$name.windows-err" >&2 || true
                differences=$((differences + 1))
            fi
        done
    done
    wineserver -k 2>/dev/null || true
    ((differences == 0)) || fail "$differences Ausgaben des Windows-Stapelwerkzeugs weichen vom Linux-Build ab"
    say "${#inputs[@]} Ereignisdateien je dreimal: Windows und Linux gleich, Byte für Byte"
}

# Wine shows the Unix file system as drive Z:.
windows_path() {
    local path
    path=$(realpath -m "$1")
    echo "Z:${path//\//\\}"
}

package() {
    [[ -f $build/app/xml-auswerter.exe ]] || fail "Windows-Build fehlt: erst »bauen«"
    say "Paket packen: $zip_file"
    local stage=$build/paket/xml-auswerter
    rm -rf "$build/paket" "$zip_file"
    mkdir -p "$stage/platforms" "$stage/styles" "$stage/translations"
    cp "$build/app/xml-auswerter.exe" "$build/cli/xml-auswerter-cli.exe" "$stage/"
    cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
    cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
    cp /usr/share/qt6/translations/qtbase_de.qm "$stage/translations/"
    "$mingw_triplet-strip" "$stage"/*.exe
    # The read-me, the program's licence and those of everything it brings,
    # with Windows line ends so that every editor shows them.
    mkdir -p "$stage/lizenzen"
    windows_text pakete/LIESMICH.txt "$stage/LIESMICH.txt"
    windows_text LICENSE "$stage/LICENSE.txt"
    local notice
    for notice in lizenzen/*.txt; do
        windows_text "$notice" "$stage/lizenzen/${notice#lizenzen/}"
    done
    # The DLLs the executables and plugins import, followed until nothing new turns up;
    # those found nowhere here are the system's own.
    local search=("$qt/bin" "$libxml2/bin")
    mapfile -t -O ${#search[@]} search < <(mingw_runtime_dirs)
    local changed=1 file dll dir
    while ((changed)); do
        changed=0
        while read -r dll; do
            [[ -e $stage/$dll ]] && continue
            for dir in "${search[@]}"; do
                if [[ -f $dir/$dll ]]; then
                    # Debian's MinGW runtime DLLs carry their debug information.
                    "$mingw_triplet-strip" --strip-unneeded -o "$stage/$dll" "$dir/$dll"
                    changed=1
                    break
                fi
            done
        done < <(for file in "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll; do
                     [[ -f $file ]] && "$mingw_triplet-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p'
                 done | sort -u)
    done
    cat >"$stage/qt.conf" <<'CONF'
[Paths]
Prefix = .
Plugins = .
Translations = translations
CONF
    (cd "$build/paket" && zip -qr9 "$zip_file" xml-auswerter)
    unzip -l "$zip_file"
    try_package
    build_installer
    try_installer
}

# photograph_window IMAGE LOG WINE-ARGUMENTS...: starts a program under Wine
# on a private display (the wineserver of the caller's prefix must be gone),
# waits for the window, photographs the screen and ends the prefix's programs.
# Fails when no window titled "...Rangierkontor" appears.
photograph_window() {
    # shellcheck disable=SC2016  # expanded by the inner shell
    xvfb-run -a -s "-screen 0 1600x1200x24" bash -c '
        image=$1 log=$2
        shift 2
        wine "$@" >"$log" 2>&1 &
        program=$!
        # A fresh prefix first sets itself up: give the window time.
        shown=no
        for _ in $(seq 180); do
            if xdotool search --name "Rangierkontor" >/dev/null 2>&1; then shown=yes; break; fi
            sleep 0.5
        done
        sleep 3
        import -window root "$image"
        kill "$program" 2>/dev/null
        wineserver -k
        [[ $shown == yes ]]
    ' _ "$@"
}

# A text file with CR LF line ends and a byte-order mark, by which every
# Notepad, old ones too, reads the umlauts as UTF-8.
windows_text() {
    { printf '\xef\xbb\xbf'; sed 's/\r*$/\r/' "$1"; } >"$2"
}

# Unpacked into an empty folder and run in a fresh, empty Wine prefix with no
# WINEPATH: only what the zip brings may be used.
try_package() {
    say "Paket in einem leeren Wine-Präfix ausprobieren"
    local work status
    work=$(mktemp -d)
    # shellcheck disable=SC2064
    trap "rm -rf '$work'" RETURN
    unzip -q "$zip_file" -d "$work/ausgepackt"
    local dir=$work/ausgepackt/xml-auswerter
    (
        unset WINEPATH QT_QPA_PLATFORM_PLUGIN_PATH QT_PLUGIN_PATH
        export WINEPREFIX=$work/wine WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree=;mshtml="
        wine wineboot --init >/dev/null 2>&1
        cd "$dir"
        wine xml-auswerter-cli.exe --version | tr -d '\r' | grep -qx 'xml-auswerter-cli [0-9.]*' \
            || fail "xml-auswerter-cli.exe --version läuft aus dem Paket nicht"
        wine xml-auswerter-cli.exe -k "$(windows_path "$repo/beispiele/anlage.xml")" >"$work/anlage.txt" \
            || fail "xml-auswerter-cli.exe wandelt das Beispiel aus dem Paket nicht um"
        if [[ -x $linux_cli ]]; then
            "$linux_cli" -k "$repo/beispiele/anlage.xml" | cmp - "$work/anlage.txt" \
                || fail "Liste aus dem Paket weicht vom Linux-Build ab"
        fi
        # The window: started on a private display, photographed, closed. The
        # wineserver of the runs above must be gone, its desktop has no display.
        wineserver -w
        status=0
        photograph_window "$build/paket-bildschirmfoto.png" "$work/fenster.log" xml-auswerter.exe || status=$?
        if ((status != 0)); then
            tail -n 20 "$work/fenster.log" >&2
            fail "Das Fenster aus dem Paket erscheint nicht (Bild: $build/paket-bildschirmfoto.png)"
        fi
        # Gone before the trap removes the prefix, else its wineserver lingers.
        wineserver -k 2>/dev/null || true
        wineserver -w
    )
    say "Paket läuft in einem leeren Wine-Präfix; Bildschirmfoto: $build/paket-bildschirmfoto.png"
    ls -l "$zip_file"
}

case $mode in
bauen) build_project ;;
testen) run_tests && check_registry && compare_with_linux ;;
registry) check_registry ;;
vergleichen) compare_with_linux ;;
paket) package ;;
alles)
    build_project
    run_tests
    check_registry
    compare_with_linux
    package
    ;;
*)
    echo "Aufruf: $0 [bauen|testen|registry|vergleichen|paket|alles]" >&2
    exit 2
    ;;
esac
