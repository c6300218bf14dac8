#!/usr/bin/env bash
# The Windows download, and its executable under Wine on a virtual display, driven as a user
# would:
#   - the zip holds the executable, README.txt, the licences and the corresponding source
#     (Morvala's tree as it is here, GSL's source package whole);
#   - the executable carries the icon at 16, 32, 48 and 256 pixels, and the version VERSION;
#   - the engine's tests pass;
#   - with no camera: the error box, dismissed with Return, and exit code 1;
#   - a whole session with the stand-in capture driver: the window, eight space presses, the
#     distance and the square, then the close button and exit code 0; the same pictures give
#     the Linux program's distance text to the character and its pixels outside the text;
#   - a driver that goes quiet: the window still answers, and shows the last frame.
# The program runs as unpacked from the zip.
# Usage: program_test.sh BUILD-WINDOWS VERSION SAME-FRAMES-SESSION CLOSE-REQUEST-PROGRAM
# WINEPREFIX must name a prepared Wine prefix.
set -euo pipefail
build=$1
version=$2
same_frames_session=$3
close_request=$4
source_tree=$(realpath "$(dirname "$0")/../..")
source "$source_tree/scripts/lib/xvfb.sh"
source "$source_tree/scripts/lib/project_files.sh"

begin_program_test "wine test"
stop_more() { wineserver -k 2>/dev/null || true; }

fail() {
    echo "wine test: $*" >&2
    echo "--- the program's stderr, without Wine's traces:" >&2
    grep -v ':trace:' "$scratch/err" >&2 2>/dev/null || true
    echo "--- the last texts it drew:" >&2
    drawn_texts 2>/dev/null | tail -n 5 >&2 || true
    exit 1
}

# Up to a minute for whatever Wine does: under emulation it is slow to start and to draw.
wait_long() {
    wait_for "$@" || wait_for "$@" || wait_for "$@"
}

# Tries a command up to $1 times.
retry() {
    local attempt
    for attempt in $(seq "$1"); do
        "${@:2}" && return 0
    done
    return 1
}

# Under emulation a program takes a while to end, too.
end_seconds=60

# The strings Wine's DrawText was given, one a line, oldest first (from its "text" trace).
drawn_texts() {
    sed -n 's/.*:trace:text:DrawTextExW L"\([^"]*\)".*/\1/p' "$scratch/err"
}
text_drawn() {
    drawn_texts | grep -qxF "$1"
}

echo "wine test: the download"
download=morvala-$version-win32
unzip -q "$build/$download.zip" -d "$scratch/unpacked" || fail "cannot unpack $download.zip"
unpacked=$scratch/unpacked/$download
for file in morvala.exe README.txt COPYING.txt licences/mingw-w64.txt; do
    [ -s "$unpacked/$file" ] || fail "the download has no $file"
done
grep -q "GNU GENERAL PUBLIC LICENSE" "$unpacked/COPYING.txt" || fail "COPYING.txt is not the GPL"
# Morvala's own tree, file for file as it is here.
mkdir "$scratch/tree"
tar -xzf "$unpacked/source/morvala-$version.tar.gz" -C "$scratch/tree" ||
    fail "no archive of Morvala's tree"
diff <(cd "$source_tree" && project_files | tr '\0' '\n' | sort) \
    <(cd "$scratch/tree/morvala-$version" && find . -type f -printf '%P\n' | sort) >&2 ||
    fail "the tree's archive holds other files than the tree (< tree, > archive)"
(cd "$source_tree" && project_files | xargs -0 -I{} cmp -s {} "$scratch/tree/morvala-$version/{}") ||
    fail "a file of the tree's archive differs from the tree's"
# GSL's source package: every archive its description lists, with its checksum.
gsl_description=$(compgen -G "$unpacked/source/gsl_*.dsc") || fail "no GSL source package"
sed -n '/^Checksums-Sha256:/,/^[^ ]/ s/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\)/\1  \2/p' \
    "$gsl_description" >"$scratch/gsl.sha256"
[ "$(wc -l <"$scratch/gsl.sha256")" -ge 2 ] || fail "GSL's source package lists no archives"
(cd "$unpacked/source" && sha256sum --check --quiet "$scratch/gsl.sha256") ||
    fail "GSL's source package is not whole"

echo "wine test: the executable's version and icon"
wrestool --extract --raw --type=16 "$unpacked/morvala.exe" >"$scratch/version.res" &&
    [ -s "$scratch/version.res" ] || fail "morvala.exe has no version resource"
# Its strings are UTF-16, each value after its name.
version_string() {
    strings --encoding=l --bytes=1 "$scratch/version.res" | grep -A1 -x "$1" | tail -n +2
}
for name in ProductVersion FileVersion; do
    [ "$(version_string $name)" = "$version" ] ||
        fail "morvala.exe's $name is '$(version_string $name)', not $version"
done
[ "$(version_string ProductName)" = Morvala ] || fail "morvala.exe's ProductName is not Morvala"
version_string LegalCopyright | grep -q GPL-3.0-or-later ||
    fail "morvala.exe's LegalCopyright names no licence"
# The fixed part, which Explorer shows as the file version: major and minor, then patch and 0,
# after its signature 0xFEEF04BD and the structure's version, in little-endian words.
fixed=$(od -An -v -tx1 "$scratch/version.res" | tr -d ' \n')
fixed=${fixed#*bd04effe}
word() { echo $((16#${fixed:$1+6:2}${fixed:$1+4:2}${fixed:$1+2:2}${fixed:$1:2})); }
file_version="$(($(word 8) >> 16)).$(($(word 8) & 65535)).$(($(word 16) >> 16))"
[ "$file_version.$(($(word 16) & 65535))" = "$version.0" ] ||
    fail "morvala.exe's fixed file version is $file_version, not $version"
wrestool --extract --type=14 "$unpacked/morvala.exe" >"$scratch/icon.ico" ||
    fail "morvala.exe has no icon"
sizes=$(icotool --list "$scratch/icon.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\1 .*/\1/p' |
    sort -n | tr '\n' ' ')
[ "$sizes" = "16 32 48 256 " ] || fail "morvala.exe's icon has the sizes $sizes, not 16 32 48 256"

# The program with the stand-in driver beside it; the driver reads $scratch/control.
export MORVALA_TEST_DRIVER_CONTROL="Z:$scratch/control"
export MORVALA_TEST_DRIVER_STATUS="Z:$scratch/status"
mkdir "$scratch/with-driver"
cp "$unpacked/morvala.exe" "$build/test-driver/avicap32.dll" "$scratch/with-driver/"
# Each is written whole, so the driver never reads half a file.
tell_driver() {
    printf '%s\n' "$@" >"$scratch/control.new"
    mv "$scratch/control.new" "$scratch/control"
}
delivered() {
    sed -n 's/^delivered \([0-9]*\)$/\1/p' "$scratch/status" 2>/dev/null
}
start_with_driver() {
    WINEDEBUG=-all,+text WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};avicap32=n" \
        wine "$scratch/with-driver/morvala.exe" 2>"$scratch/err" &
    program=$!
    window=$(wait_long window_titled Morvala) || fail "no window titled Morvala appeared"
}

# The client area of the window, as a picture file $1. Wine leaves the frame and caption to
# the window manager, so the window is the client area.
client_shot() {
    import -window "$window" "$1"
}

# How many pixels of the region $3 (WxH+X+Y) differ between the pictures $1 and $2.
differing_pixels() {
    convert "$1" -crop "$3" +repage "$scratch/first.ppm"
    convert "$2" -crop "$3" +repage "$scratch/second.ppm"
    compare -metric AE "$scratch/first.ppm" "$scratch/second.ppm" null: 2>&1 || true
}

start_virtual_display "$scratch" || fail "no virtual display"
# One Wine server for every run: a program started while the last one's server is shutting
# down can wait on it without end.
wineserver -p

echo "wine test: the engine's tests"
(cd "$build/tests" && WINEDEBUG=-all wine engine_tests.exe) >"$scratch/engine.out" 2>&1 ||
    { tail -n 30 "$scratch/engine.out" >&2; fail "engine_tests.exe failed"; }
grep -E '^\[  PASSED  \] [0-9]+ tests?\.' "$scratch/engine.out" || fail "engine_tests.exe passed no test"

echo "wine test: no camera"
WINEDEBUG=-all,+text wine "$unpacked/morvala.exe" 2>"$scratch/err" &
program=$!
box=$(wait_long window_titled Error) || fail "no error box appeared"
wait_long text_drawn "Error: cannot connect to camera!" || fail "the box does not say it"
xdotool key --window "$box" Return 2>/dev/null
wait_for_program
[ "$status" = 1 ] || fail "dismissing the box ended with exit code $status, not 1"

echo "wine test: a session with the stand-in driver"
pictures=(3 11 12 13 14 15 16 17 42)
tell_driver "picture ${pictures[0]}"
start_with_driver
xwininfo -id "$window" >"$scratch/info"
grep -q 'Width: 320$' "$scratch/info" || fail "the client area is not 320 wide"
grep -q 'Height: 240$' "$scratch/info" || fail "the client area is not 240 high"
xdotool windowfocus --sync "$window"
# Each press grabs the picture told before it; the prompt that follows shows it was taken.
prompts=("Press space 6 more times." "Press space 5 more times." "Press space 4 more times."
    "Press space 3 more times." "Press space 2 more times." "Press space 1 more time."
    "Press space to start recognition.")
wait_long text_drawn "Press space 7 more times." || fail "no first prompt"
for press in 1 2 3 4 5 6 7; do
    tell_driver "picture ${pictures[$press]}"
    xdotool key space
    wait_long text_drawn "${prompts[$((press - 1))]}" || fail "press $press was not taken"
done
tell_driver "picture ${pictures[8]}"
xdotool key space
# Two refreshes drew the distance: the second one surely over the last picture.
distance_drawn() {
    [ "$(drawn_texts | grep -cxE -- '-?[0-9]+\.[0-9]{6}')" -ge 2 ]
}
wait_long distance_drawn || fail "after eight presses no distance is drawn"
wine_distance=$(drawn_texts | tail -n 1)
# The square drawn around the patch in one colour, red with equal green and blue. A shot may
# catch a refresh half-drawn: another is taken then.
square_shown() {
    client_shot "$scratch/wine.png"
    colour=$(pixel "$scratch/wine.png" 94 100)
    [[ "$colour" =~ ^#FF([0-9A-F]{2})([0-9A-F]{2})$ ]] &&
        [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] || return 1
    local point
    for point in "224 100" "150 54" "150 184" "95 150" "223 150"; do
        [ "$(pixel "$scratch/wine.png" $point)" = "$colour" ] || return 1
    done
}
retry 20 square_shown || fail "no square in one colour around the patch: $colour at x 94"
# The distance: white text at the bottom right.
[ "$(pixels_of_colour "$scratch/wine.png" '#FFFFFF' 120x20+200+220)" -ge 20 ] ||
    fail "no white text at the bottom right"
"$close_request" "$window"
wait_for_program
[ "$status" = 0 ] || fail "closing the window ended with exit code $status, not 0"

echo "wine test: the same pictures on Linux"
linux_distance=$("$same_frames_session" "${pictures[@]}" "$scratch/linux.ppm") ||
    fail "the Linux session failed"
echo "wine test: distance on Linux $linux_distance, on Wine $wine_distance"
[ "$linux_distance" = "$wine_distance" ] ||
    fail "the distance differs: $linux_distance on Linux, $wine_distance on Wine"
# Every pixel but the corner the text is drawn in.
for region in 320x220+0+0 200x20+0+220; do
    differing=$(differing_pixels "$scratch/linux.ppm" "$scratch/wine.png" "$region")
    [ "$differing" = 0 ] || fail "$differing pixels differ from Linux's in $region"
done

echo "wine test: a driver that goes quiet after three frames"
rm -f "$scratch/status"
tell_driver "picture 5" "deliveries 3"
start_with_driver
wait_long text_drawn "Press space 7 more times." || fail "no first prompt"
xdotool windowfocus --sync "$window"
# More refreshes than frames: the grabs past the third are never answered.
refreshed_often() {
    [ "$(drawn_texts | grep -cxF 'Press space 7 more times.')" -ge 10 ]
}
wait_long refreshed_often ||
    fail "the window stopped refreshing when the driver went quiet"
[ "$(delivered)" = 3 ] || fail "the driver delivered $(delivered) frames, not 3"
xdotool key space
wait_long text_drawn "Press space 6 more times." || fail "the window did not answer a press"
client_shot "$scratch/quiet.png"
"$same_frames_session" 5 5 5 5 5 5 5 5 5 "$scratch/linux-5.ppm" >/dev/null ||
    fail "the Linux session failed"
# Above the square nothing is drawn over the picture.
differing=$(differing_pixels "$scratch/linux-5.ppm" "$scratch/quiet.png" 320x50+0+0)
[ "$differing" = 0 ] || fail "the last frame is not shown: $differing pixels differ at the top"
"$close_request" "$window"
wait_for_program
[ "$status" = 0 ] || fail "closing the window ended with exit code $status, not 0"
echo "wine test: all passed"
