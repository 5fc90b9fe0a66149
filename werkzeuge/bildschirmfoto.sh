#!/usr/bin/env bash
# Starts the program under Xvfb, reads beispiele/anlage.xml through the real
# open dialog, converts with "Strukturklammern" down and saves a screenshot.
# Usage: bash werkzeuge/bildschirmfoto.sh [IMAGE.png]   (after building into build/)
set -euo pipefail
cd "$(dirname "$0")/.."
image=${1:-build/bildschirmfoto.png}
program=build/app/xml-auswerter
[[ -x $program ]] || { echo "$program fehlt: erst bauen" >&2; exit 1; }
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool fehlt (werkzeuge/einrichten.sh)" >&2; exit 1; }
done

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1100x560x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$app" "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=$display QT_QPA_PLATFORM=xcb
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

# Without a window manager the window stands at 0,0 with its 1030 x 500
# client area; the buttons sit in the bar at the bottom, 88 pixels each.
bar_y=490
click() { xdotool mousemove "$1" "$bar_y" click 1; sleep 0.5; }
click 633                                    # Strukturklammern
click 721                                    # XML einlesen
xdotool type --delay 20 "$PWD/beispiele/anlage.xml"
xdotool key Return
sleep 1
click 809                                    # Liste umwandeln
sleep 0.5
mkdir -p "$(dirname "$image")"
import -window root -crop 1030x500+0+0 "$image"
echo "Bildschirmfoto: $image"
