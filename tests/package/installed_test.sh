#!/usr/bin/env bash
# The Debian package as a user has it: installed with apt-get; its files, and only those the
# program needs, checked with the desktop's own validators; the program started from its
# desktop entry's Exec line on a virtual display for a whole session with the synthetic
# camera; then purged, leaving no file of it behind.
# It installs and removes packages, so it runs as root (or through sudo), and refuses to run
# where morvala is installed already. Whatever it installed it removes again, also when it
# fails: the machine's packages end as they began.
# Usage: installed_test.sh DEB CLOSE-REQUEST-PROGRAM
set -euo pipefail
deb=$(realpath "$1")
close_request=$(realpath "$2")
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"

id=org.morvala.Morvala
version=$(dpkg-deb --field "$deb" Version)
# Every file the package may install: the program and its desktop integration, nothing else.
icon_sizes=(16 32 48 64 128 256)
expected_files=(
    /usr/bin/morvala
    /usr/share/applications/$id.desktop
    /usr/share/doc/morvala/changelog.gz
    /usr/share/doc/morvala/copyright
    /usr/share/icons/hicolor/scalable/apps/$id.svg
    /usr/share/man/man1/morvala.1.gz
    /usr/share/metainfo/$id.metainfo.xml
)
for size in "${icon_sizes[@]}"; do
    expected_files+=("/usr/share/icons/hicolor/${size}x$size/apps/$id.png")
done

if [ "$(id -u)" -ne 0 ]; then
    sudo=sudo
else
    sudo=
fi
export DEBIAN_FRONTEND=noninteractive
apt=($sudo apt-get -o DPkg::Lock::Timeout=900 -y -qq)

begin_program_test "installed package test"
installed_packages() {
    dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' | sort
}
# Purges what the test installed: the package and every package that came with it.
added_packages() {
    comm -13 <(cut -d' ' -f1 "$scratch/packages-before" | sort) \
        <(installed_packages | cut -d' ' -f1 | sort)
}
put_packages_back() {
    local added
    added=$(added_packages)
    [ -z "$added" ] || "${apt[@]}" purge $added >"$scratch/purge.log" 2>&1
}
# end_program_test has stopped the program by then.
stop_more() {
    if [ -f "$scratch/packages-before" ]; then put_packages_back; fi
}

status=$(dpkg-query -W -f='${db:Status-Status}' morvala 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] ||
    { echo "installed package test: morvala is $status here already; it would be removed" >&2
      exit 1; }
installed_packages >"$scratch/packages-before"
# Where packages put files: what is there afterwards, and was not before, the purge left.
system_paths() {
    find /etc /opt /usr -xdev 2>/dev/null | sort
}
system_paths >"$scratch/paths-before"
# The folders of the package that are there before it, which it must leave.
# (Named as dpkg -L names them: "./usr/bin/" is /usr/bin, "./" is /.)
dpkg-deb --contents "$deb" |
    awk '$1 ~ /^d/ { path = $6; sub(/^\./, "", path); sub(/\/$/, "", path)
                     print path == "" ? "/." : path }' |
    while read -r folder; do
        if [ -d "$folder" ]; then echo "$folder"; fi
    done >"$scratch/folders-before"

echo "installed package test: apt-get install $deb"
"${apt[@]}" install "$deb" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "apt-get could not install it"; }
dpkg -L morvala >"$scratch/package-paths"
echo "installed package test: installed with it:" $(added_packages | grep -vx 'morvala\(:.*\)\?')

echo "installed package test: its files"
package_files() {
    while read -r path; do [ -d "$path" ] || echo "$path"; done <"$scratch/package-paths" | sort
}
diff <(package_files) \
    <(printf '%s\n' "${expected_files[@]}" | sort) >&2 ||
    fail "it installs other files than the program's (< installed, > expected)"

desktop_entry=/usr/share/applications/$id.desktop
desktop-file-validate "$desktop_entry" >"$scratch/validate" 2>&1
[ ! -s "$scratch/validate" ] ||
    { cat "$scratch/validate" >&2; fail "the desktop entry is not valid"; }
appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml" >"$scratch/validate" 2>&1 ||
    { cat "$scratch/validate" >&2; fail "the AppStream metadata is not valid"; }
grep -q "<release version=\"$version\" " "/usr/share/metainfo/$id.metainfo.xml" ||
    fail "the AppStream metadata has no release $version"

manual=/usr/share/man/man1/morvala.1.gz
zcat "$manual" | groff -man -ww -z >"$scratch/groff" 2>&1
[ ! -s "$scratch/groff" ] || { cat "$scratch/groff" >&2; fail "groff warns of the manual page"; }
zcat "$manual" | grep -q "^\.TH MORVALA 1 .* \"Morvala $version\"" ||
    fail "the manual page is not of version $version"

# The desktop entry's key $1, as the desktop reads it.
entry_value() {
    sed -n "/^\[Desktop Entry\]/,/^\[/ s/^$1=//p" "$desktop_entry" | head -n 1
}
icon=$(entry_value Icon)
[[ "$icon" =~ ^[A-Za-z0-9._-]+$ ]] || fail "the desktop entry's icon is not a name: '$icon'"
theme=/usr/share/icons/hicolor
[ -f "$theme/scalable/apps/$icon.svg" ] || fail "no scalable icon named $icon"
for size in "${icon_sizes[@]}"; do
    picture=$theme/${size}x$size/apps/$icon.png
    [ -f "$picture" ] || fail "no $size-pixel icon named $icon"
    [ "$(identify -format '%wx%h' "$picture")" = "${size}x$size" ] ||
        fail "the $size-pixel icon $picture is $(identify -format '%wx%h' "$picture")"
done

echo "installed package test: a session started from the desktop entry"
exec_line=$(entry_value Exec)
! grep -q '%' <<<"$exec_line" || fail "the Exec line takes arguments: $exec_line"
read -ra command <<<"$exec_line"
program_file=$(type -P "${command[0]}") || fail "the Exec line's ${command[0]} is not on PATH"
grep -qx "$(realpath "$program_file")" "$scratch/package-paths" ||
    fail "the Exec line runs $program_file, which is not the package's"
start_virtual_display "$scratch" || fail "no virtual display"
run_synthetic_session "$close_request" "${command[@]}"
# The desktop ties a window to its entry by the window's class: the dock shows the entry's
# icon and name for it.
MORVALA_CAMERA=synthetic "${command[@]}" 2>"$scratch/err" &
program=$!
window=$(wait_for_window Morvala) || fail "no window titled Morvala appeared"
window_class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"$/\1/p')
[ "$window_class" = "$(entry_value StartupWMClass)" ] ||
    fail "the window's class is '$window_class', the entry's '$(entry_value StartupWMClass)'"
close_program
kill "$XVFB_PID"
XVFB_PID=

echo "installed package test: apt-get purge"
"${apt[@]}" purge morvala >"$scratch/purge.log" 2>&1 ||
    { cat "$scratch/purge.log" >&2; fail "apt-get could not purge it"; }
put_packages_back
while read -r path; do
    if [ -d "$path" ]; then
        grep -qxF "$path" "$scratch/folders-before" || fail "the purge left the folder $path"
    elif [ -e "$path" ] || [ -L "$path" ]; then
        fail "the purge left $path"
    fi
done <"$scratch/package-paths"
diff "$scratch/packages-before" <(installed_packages) >&2 ||
    fail "the machine's packages differ from before (< before, > after)"
left=$(comm -13 "$scratch/paths-before" <(system_paths))
[ -z "$left" ] || fail "the purge left files that were not there before: $left"
echo "installed package test: passed"
