#!/usr/bin/env bash
# Cross-builds the program for Windows with MinGW-w64, runs its tests under
# Wine, compares the batch tool with the Linux build and packs the zip.
# Usage: bash werkzeuge/windows-bauen.sh [bauen|testen|vergleichen|paket|alles]
#   bauen        dependencies (once) and the project into build-windows/
#   testen       ctest under Wine and Xvfb, then "vergleichen"
#   vergleichen  the batch tool's output, byte for byte, against build/cli/xml-auswerter-cli
#   paket        build-windows/xml-auswerter-windows.zip and the installer
#                xml-auswerter-<version>.msi, each tried in a fresh Wine prefix
#   alles        all of the above (the default)
# Runs unattended as root or with sudo; installs only through werkzeuge/einrichten.sh.
set -euo pipefail
# shellcheck source=werkzeuge/gemeinsam.sh
source "$(dirname "$0")/gemeinsam.sh"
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

# A text file with CR LF line ends.
windows_text() {
    sed 's/\r*$/\r/' "$1" >"$2"
}

# The installer, from the zip's folder: pakete/xml-auswerter.wxs and a list of
# the files that is written here, one component for each folder.
build_installer() {
    local version
    version=$(project_version)
    msi_file=$build/xml-auswerter-$version.msi
    say "Installationspaket bauen: $msi_file"
    build_installer_as "$version" "$msi_file"
    ls -l "$msi_file"
}

# build_installer_as VERSION FILE: the installer of the zip's folder, as VERSION.
build_installer_as() {
    mkdir -p "$build/msi"
    installer_files "$build/paket/xml-auswerter" >"$build/msi/dateien.wxs"
    rm -f "$2"
    # wixl takes only relative paths and finds them from the folder it runs in:
    # the root.
    (cd / && wixl -a x64 -D Version="$1" -D Symbol="${repo#/}/app/resources/xml-auswerter.ico" \
        -o "$2" "$repo/pakete/xml-auswerter.wxs" "$build/msi/dateien.wxs")
}

# The installer in a fresh, empty Wine prefix: installed per user with
# "msiexec /i ... /qn", its files, Start menu entry and entry under installed
# programs checked, the installed batch tool against the Linux one, the window
# started through the Start menu entry and photographed; then removed with
# "msiexec /x ... /qn", after which the prefix's files and registry must be as
# before, but for the empty bookkeeping of Windows Installer itself.
try_installer() {
    say "Installationspaket in einem leeren Wine-Präfix installieren, ausprobieren, entfernen"
    local work
    work=$(mktemp -d)
    # shellcheck disable=SC2064
    trap "rm -rf '$work'" RETURN
    (
        unset WINEPATH QT_QPA_PLATFORM_PLUGIN_PATH QT_PLUGIN_PATH
        # No menu entries or icons of this machine's desktop for Wine's Start menu.
        # shellcheck disable=SC2030  # the prefix is this subshell's alone
        export WINEPREFIX=$work/wine WINEDEBUG=-all WINEARCH=win64 \
            WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
        wine wineboot --init >/dev/null 2>&1
        prefix_state "$work/vorher"

        wine msiexec /i "$(windows_path "$msi_file")" /qn || fail "msiexec /i $(basename "$msi_file") ist gescheitert"
        wineserver -w
        local appdata programs shortcut product
        appdata=$(wine_folder APPDATA)
        programs=$(wine_folder LOCALAPPDATA)/Programs/XML-Auswerter
        diff <(cd "$build/paket/xml-auswerter" && find . -type f | sort) <(cd "$programs" && find . -type f | sort) \
            || fail "Installiert ist nicht genau der Inhalt des Zips ($programs)"
        shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/XML-Auswerter für das Rangierkontor.lnk"
        [[ -f $shortcut ]] || fail "Der Eintrag im Startmenü fehlt"
        product=$(uninstall_entry)
        [[ -n $product ]] || fail "Der Eintrag unter den installierten Programmen fehlt"
        local entry
        entry=$(wine reg query "$product" 2>/dev/null | tr -d '\r')
        if ! grep -q "Publisher.*Die Entwickler des XML-Auswerters" <<<"$entry" \
            || ! grep -q "DisplayVersion.*$(project_version)" <<<"$entry"; then
            fail "Der Eintrag unter den installierten Programmen nennt nicht Herausgeber und Version: $entry"
        fi
        # The icon there is the product's icon that Windows Installer keeps.
        [[ -n $(find "$appdata/Microsoft/Installer" -name xml_auswerter.ico) ]] \
            || fail "Das Symbol für die installierten Programme fehlt"

        wine "$programs/xml-auswerter-cli.exe" -k "$(windows_path "$repo/beispiele/anlage.xml")" >"$work/anlage.txt" \
            || fail "Das installierte xml-auswerter-cli.exe wandelt das Beispiel nicht um"
        if [[ -x $linux_cli ]]; then
            "$linux_cli" -k "$repo/beispiele/anlage.xml" | cmp - "$work/anlage.txt" \
                || fail "Liste des installierten Stapelwerkzeugs weicht vom Linux-Build ab"
        fi
        wineserver -w
        photograph_window "$build/msi-bildschirmfoto.png" "$work/fenster.log" start /unix "$shortcut" \
            || { tail -n 20 "$work/fenster.log" >&2; fail "Das installierte Fenster erscheint nicht"; }
        wineserver -w

        wine msiexec /x "$(windows_path "$msi_file")" /qn || fail "msiexec /x ist gescheitert"
        wineserver -w
        [[ ! -e $programs && ! -e $shortcut && -z $(uninstall_entry) ]] \
            || fail "Nach msiexec /x bleiben Programmordner, Startmenü oder Eintrag unter den installierten Programmen"
        prefix_state "$work/nachher"
        compare_prefix_states "$work/vorher" "$work/nachher"

        # A newer version replaces this one, found by the upgrade code.
        local newer=$build/msi/neuer.msi old_entry
        build_installer_as "$(newer_version)" "$newer"
        wine msiexec /i "$(windows_path "$msi_file")" /qn || fail "msiexec /i ist beim zweiten Mal gescheitert"
        old_entry=$(uninstall_entry "$msi_file")
        wine msiexec /i "$(windows_path "$newer")" /qn || fail "msiexec /i einer neueren Fassung ist gescheitert"
        wineserver -w
        [[ -z $(uninstall_entry "$msi_file") && -n $(uninstall_entry "$newer") && -n $old_entry ]] \
            || fail "Die neuere Fassung ersetzt die installierte nicht"
        [[ -f $programs/xml-auswerter.exe ]] || fail "Nach dem Ersetzen fehlt das Programm"
        wine msiexec /x "$(windows_path "$newer")" /qn || fail "msiexec /x der neueren Fassung ist gescheitert"
        prefix_state "$work/nachher2"
        compare_prefix_states "$work/vorher" "$work/nachher2"
        wineserver -k 2>/dev/null || true
        wineserver -w
    )
    say "Installationspaket installiert, benutzt, durch eine neuere Fassung ersetzt und restlos entfernt;" \
        "Bildschirmfoto: $build/msi-bildschirmfoto.png"
}

# The project's version with its third part one higher: the smallest step
# that Windows Installer takes for a newer version.
newer_version() {
    local major minor patch rest
    IFS=. read -r major minor patch rest <<<"$(project_version)"
    echo "$major.${minor:-0}.$((${patch:-0} + 1))${rest:+.$rest}"
}

# A folder of the prefix's Windows, by its environment variable, as a Unix path.
wine_folder() {
    winepath -u "$(wine cmd /c echo "%$1%" | tr -d '\r')" 2>/dev/null | sed 's:/$::'
}

# The registry key of the installed program's uninstall entry, by the product
# code in the installer (default: the project's), if there is one (Windows keeps a per-user entry in
# HKCU, Wine in HKLM).
uninstall_entry() {
    local code key
    code=$(msiinfo export "${1:-$msi_file}" Property | tr -d '\r' | awk '$1 == "ProductCode" { print $2 }')
    [[ -n $code ]] || fail "Das Installationspaket hat keinen Produktcode"
    for key in "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" \
        "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code"; do
        if wine reg query "$key" >/dev/null 2>&1; then
            echo "$key"
            return 0
        fi
    done
}

# The prefix's files and the software part of its registry, one line each
# (a value line starts with its key), for a comparison before and after.
prefix_state() {
    local out=$1 hive
    wineserver -w
    # shellcheck disable=SC2031  # set by the caller's subshell
    (cd "$WINEPREFIX/drive_c" && find . | sort) >"$out.dateien"
    for hive in HKCU HKLM; do
        wine reg export "$hive\\Software" "$(windows_path "$out.$hive.reg")" /y >/dev/null 2>&1 \
            || fail "Die Registrierung des Wine-Präfixes lässt sich nicht exportieren"
    done
    wineserver -w
    for hive in HKCU HKLM; do
        iconv -f UTF-16 -t UTF-8 "$out.$hive.reg" | tr -d '\r' | sed -e ':a' -e '/\\$/{N;s/\\\n *//;ba}' \
            | awk '/^\[/ { key = $0; print key; next } /^$/ { next } key != "" { print key "\t" $0 }'
    done | sort >"$out.registrierung"
}

# Before and after must be the same, but for what Windows Installer keeps for
# itself in any case: its empty folders and empty keys. Wine's own state
# (HKCU\Software\Wine) changes as Wine runs and is left out.
compare_prefix_states() {
    local before=$1 after=$2 changed
    changed=$(diff "$before.dateien" "$after.dateien" | grep '^[<>]' \
        | grep -v -E '^> \./(users/[^/]*/AppData/Roaming/Microsoft|windows)/Installer$' || true)
    [[ -z $changed ]] || fail "Nach msiexec /x ist das Dateisystem anders als vorher:"$'\n'"$changed"
    changed=$(diff <(grep -v '^\[HKEY_CURRENT_USER\\Software\\Wine[]\\]' "$before.registrierung") \
        <(grep -v '^\[HKEY_CURRENT_USER\\Software\\Wine[]\\]' "$after.registrierung") | grep '^[<>]' \
        | grep -v -E '^> \[HKEY_[A-Z_]*\\Software\\Microsoft\\(Windows\\CurrentVersion\\)?Installer(\\[^]]*)?\]$' || true)
    [[ -z $changed ]] || fail "Nach msiexec /x ist die Registrierung anders als vorher:"$'\n'"$changed"
}

project_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt"
}

# The WiX fragment with every file of the folder: a component per folder whose
# key path is a value in the user's registry, as components installed per
# user need, and which removes its folder when it is uninstalled. The
# component's GUID follows from the folder's name, so it stays from one
# version to the next.
installer_files() {
    local stage=$1 dir id file refs=()
    if [[ -n $(find "$stage" -mindepth 2 -type d) ]]; then
        fail "Das Installationspaket kennt nur Unterordner einer Ebene"
    fi
    printf '<?xml version="1.0" encoding="utf-8"?>\n'
    printf '<!-- The files of the zip, made by werkzeuge/windows-bauen.sh. -->\n'
    printf '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">\n  <Fragment>\n'
    printf '    <DirectoryRef Id="INSTALLDIR">\n'
    while read -r dir; do
        id=$(wix_id "${dir:-programm}")
        [[ -n $dir ]] && printf '      <Directory Id="d_%s" Name="%s">\n' "$id" "$dir"
        printf '      <Component Id="c_%s" Guid="%s" Win64="yes">\n' "$id" "$(stable_guid "ordner/$dir")"
        printf '        <RegistryValue Root="HKCU" Key="Software\\XML-Auswerter" Name="Dateien%s" Type="integer" Value="1" KeyPath="yes"/>\n' \
            "${dir:+ $dir}"
        printf '        <RemoveFolder Id="r_%s" On="uninstall"/>\n' "$id"
        while read -r file; do
            printf '        <File Id="f_%s" Name="%s" Source="%s"/>\n' "$(wix_id "$dir/$file")" "$file" \
                "$(realpath --relative-to=/ "$stage/${dir:+$dir/}$file")"
        done < <(find "$stage/$dir" -mindepth 1 -maxdepth 1 -type f -printf '%f\n' | sort)
        printf '      </Component>\n'
        [[ -n $dir ]] && printf '      </Directory>\n'
        refs+=("c_$id")
    done < <(echo; find "$stage" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
    printf '    </DirectoryRef>\n  </Fragment>\n  <Fragment>\n    <ComponentGroup Id="Programmdateien">\n'
    printf '      <ComponentRef Id="%s"/>\n' "${refs[@]}"
    printf '    </ComponentGroup>\n  </Fragment>\n</Wix>\n'
}

# An identifier for the installer's tables: letters, digits, "_" and ".".
wix_id() {
    local id=${1#/}
    echo "${id//[^A-Za-z0-9_.]/_}"
}

# A GUID made from a name, the same for the same name.
stable_guid() {
    local hash
    hash=$(printf 'xml-auswerter/%s' "$1" | md5sum | cut -c1-32 | tr a-f A-F)
    echo "${hash:0:8}-${hash:8:4}-${hash:12:4}-${hash:16:4}-${hash:20:12}"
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
        # shellcheck disable=SC2031  # the prefix is this subshell's alone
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
testen) run_tests && compare_with_linux ;;
vergleichen) compare_with_linux ;;
paket) package ;;
alles)
    build_project
    run_tests
    compare_with_linux
    package
    ;;
*)
    echo "Aufruf: $0 [bauen|testen|vergleichen|paket|alles]" >&2
    exit 2
    ;;
esac
