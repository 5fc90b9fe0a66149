#!/usr/bin/env bash
# Starts the program under Xvfb, reads beispiele/anlage.xml through the real
# open dialog, converts with "Strukturklammern" down, selects the fourth
# line (the first "Auslöser" there) and saves a screenshot; a second one, IMAGE-inaktiv.png,
# shows the window after another window took the focus.
# Usage: bash werkzeuge/bildschirmfoto.sh [IMAGE.png] [DPI] [EVENTFILE]   (after building
# into build/; DPI 96, the default, or 120; EVENTFILE instead of beispiele/anlage.xml)
set -euo pipefail
cd "$(dirname "$0")/.."
image=${1:-build/bildschirmfoto.png}
dpi=${2:-96}
events=$(realpath "${3:-beispiele/anlage.xml}")
program=build/app/xml-auswerter
[[ -x $program ]] || { echo "$program fehlt: erst bauen" >&2; exit 1; }
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool fehlt (werkzeuge/einrichten.sh)" >&2; exit 1; }
done

display=:$((90 + RANDOM % 100))
# Designed pixels at 120 dpi, scaled to the screen, a half rounded up.
scaled() { echo $((($1 * dpi + 60) / 120)); }
Xvfb "$display" -screen 0 "$(($(scaled 1287) + 70))x$(($(scaled 625) + 60))x24" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$app" "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=$display QT_QPA_PLATFORM=xcb QT_FONT_DPI=$dpi
sleep 1
"$program" >/dev/null 2>&1 &
app=$!

window=""
for _ in $(seq 50); do
    window=$(xdotool search --name "XML-Auswerter für das Rangierkontor" 2>/dev/null | head -n 1) && [[ -n $window ]] && break
    sleep 0.2
done
[[ -n $window ]] || { echo "Das Fenster erscheint nicht" >&2; exit 1; }
sleep 0.5

# Without a window manager the window stands at 0,0 with its designed client
# area; the buttons sit in the bar at the bottom, "Ende" at its right edge.
width=$(scaled 1287)
height=$(scaled 625)
bar_y=$((height - $(scaled 24) / 2))
button() { echo $((width - 1 - $(scaled 110) * $1 - $(scaled 110) / 2)); }
click() { xdotool mousemove "$1" "$bar_y" click 1; sleep 0.5; }
click "$(button 4)"                          # Strukturklammern
click "$(button 3)"                          # XML einlesen
xdotool type --delay 20 "$events"
xdotool key Return
sleep 1
click "$(button 2)"                          # Liste umwandeln
sleep 0.5
# The fourth line; rows are about 1.17 font heights apart.
row_height=$((($(scaled 13) * 117 + 50) / 100))
xdotool mousemove 60 "$((2 + row_height * 7 / 2))" click 1
sleep 0.5
mkdir -p "$(dirname "$image")"
import -window root -crop "${width}x${height}+0+0" "$image"
echo "Bildschirmfoto: $image"

# Another window, below the program's, takes the focus.
inactive=${image%.png}-inaktiv.png
display -geometry "+0+$((height + 5))" -size 60x40 xc:gray >/dev/null 2>&1 &
other=$!
trap 'kill "$app" "$other" "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    focus=$(xdotool search --onlyvisible --classname display 2>/dev/null | head -n 1) && [[ -n $focus ]] && break
    sleep 0.2
done
if [[ -n $focus ]]; then
    xdotool windowfocus --sync "$focus" >/dev/null 2>&1 || true
fi
sleep 0.5
import -window root -crop "${width}x${height}+0+0" "$inactive"
echo "Bildschirmfoto: $inactive"
