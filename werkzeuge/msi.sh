# The Windows installer: built with wixl from pakete/xml-auswerter.wxs and the
# zip's folder, then installed, used, upgraded and removed in an empty Wine
# prefix. Sourced by werkzeuge/windows-bauen.sh (step "paket").
# shellcheck shell=bash disable=SC2154,SC2030,SC2031  # repo, build, linux_cli, say, fail, windows_path come from windows-bauen.sh; the trial prefix lives in a subshell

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
        # Exported, because it comes as UTF-16 there, while "reg query" writes
        # in a code page that depends on the locale.
        wine reg export "$product" "$(windows_path "$work/eintrag.reg")" /y >/dev/null 2>&1 \
            || fail "Der Eintrag unter den installierten Programmen lässt sich nicht lesen"
        entry=$(iconv -f UTF-16 -t UTF-8 "$work/eintrag.reg" | tr -d '\r')
        if ! grep -q "DisplayName.*XML-Auswerter für das Rangierkontor" <<<"$entry" \
            || ! grep -q "Publisher.*Die Entwickler des XML-Auswerters" <<<"$entry" \
            || ! grep -q "DisplayVersion.*$(project_version)" <<<"$entry"; then
            fail "Der Eintrag unter den installierten Programmen nennt nicht Name, Herausgeber und Version: $entry"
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
# code in the installer (default: the project's), if there is one (Windows
# keeps a per-user entry in HKCU, Wine in HKLM).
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
