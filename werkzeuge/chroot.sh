# Debian chroots for the scripts that build or install in another Debian:
# the machine's own mirror, making a chroot once, mounting into it and taking
# the mounts off again. Source it after werkzeuge/gemeinsam.sh, as root.
# shellcheck shell=bash disable=SC2154  # repo, say and fail come from the sourcing script

# The Debian mirror the machine itself uses: the first deb source with a
# Debian release among its suites (not -security, not -updates).
host_mirror() {
    local file
    {
        for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [[ -f $file ]] || continue
            # One-line form: deb [options] URI suite components...
            sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$file" | awk '$1 == "deb" { print $2, $3 }'
        done
        for file in /etc/apt/sources.list.d/*.sources; do
            [[ -f $file ]] || continue
            # deb822 form: stanzas separated by blank lines.
            awk 'function flush() { if (types ~ /(^| )deb( |$)/) { n = split(uris, u, " "); m = split(suites, s, " ");
                                        for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) print u[i], s[j] }
                                    types = uris = suites = "" }
                 /^[ \t]*#/ { next }
                 /^[ \t]*$/ { flush(); next }
                 tolower($1) == "types:"  { $1 = ""; types = $0 }
                 tolower($1) == "uris:"   { $1 = ""; uris = $0 }
                 tolower($1) == "suites:" { $1 = ""; suites = $0 }
                 END { flush() }' "$file"
        done
    } | awk '$2 ~ /^(oldoldstable|oldstable|stable|testing|unstable|sid|buster|bullseye|bookworm|trixie|forky|duke)$/ \
             { sub("/+$", "", $1); print $1; exit }'
}

mounted=()
unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
    done
    mounted=()
}

# mount_into ROOT PATH MOUNT-ARGUMENTS...: mounts at PATH inside the chroot at ROOT.
mount_into() {
    local target=$1$2
    shift 2
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}

# The file systems every chroot needs, and its name servers.
mount_system() {
    mount_into "$1" /proc -t proc proc
    mount_into "$1" /sys -t sysfs sysfs
    mount_into "$1" /dev --bind /dev
    mount_into "$1" /dev/pts --bind /dev/pts
    mount_into "$1" /dev/shm -t tmpfs tmpfs
    cp -L /etc/resolv.conf "$1/etc/resolv.conf"
}

# Nothing of the machine may still be mounted below the chroot before it is deleted.
something_mounted_below() {
    awk -v dir="$1" '$2 == dir || index($2, dir "/") == 1 { found = 1 } END { exit !found }' /proc/self/mounts
}

# make_chroot SUITE ROOT: a minimal Debian SUITE at ROOT, made once (marker .fertig).
make_chroot() {
    local suite=$1 root=$2 log
    [[ -f $root/.fertig ]] && return 0
    bash "$repo/werkzeuge/einrichten.sh" # debootstrap
    local mirror=${XA_DEBIAN_MIRROR:-$(host_mirror)}
    [[ -n $mirror ]] || fail "Keine Debian-Paketquelle in /etc/apt gefunden: XA_DEBIAN_MIRROR setzen"
    something_mounted_below "$root" && fail "Unter $root ist noch etwas eingehängt; erst aushängen"
    rm -rf --one-file-system "$root"
    mkdir -p "$root"
    log=$(dirname "$root")/debootstrap.log
    say "Debian $suite aus $mirror nach $root holen"
    debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$log" 2>&1 \
        || { tail -n 20 "$log" >&2; fail "debootstrap ist gescheitert (Protokoll: $log)"; }
    # No services start inside the chroot.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod +x "$root/usr/sbin/policy-rc.d"
    touch "$root/.fertig"
}
