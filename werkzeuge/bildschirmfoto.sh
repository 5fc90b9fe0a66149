#!/usr/bin/env bash
# Starts the program under Xvfb, reads beispiele/anlage.xml through the real
# open dialog, converts with "Strukturklammern" down and saves a screenshot.
# Usage: bash werkzeuge/bildschirmfoto.sh [BILD.png]   (after building into build/)
set -euo pipefail
cd "$(dirname "$0")/.."
bild=${1:-build/bildschirmfoto.png}
programm=build/app/xml-auswerter
[[ -x $programm ]] || { echo "$programm fehlt: erst bauen" >&2; exit 1; }
for werkzeug in Xvfb xdotool import; do
    command -v "$werkzeug" >/dev/null || { echo "$werkzeug fehlt (werkzeuge/einrichten.sh)" >&2; exit 1; }
done

anzeige=:$((90 + RANDOM % 100))
Xvfb "$anzeige" -screen 0 1100x560x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$prozess" "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=$anzeige QT_QPA_PLATFORM=xcb
sleep 1
"$programm" >/dev/null 2>&1 &
prozess=$!

fenster=""
for _ in $(seq 50); do
    fenster=$(xdotool search --name "XML-Auswerter für das Rangierkontor" 2>/dev/null | head -n 1) && [[ -n $fenster ]] && break
    sleep 0.2
done
[[ -n $fenster ]] || { echo "Das Fenster erscheint nicht" >&2; exit 1; }
sleep 0.5

# Without a window manager the window stands at 0,0 with its 1030 x 500
# client area; the buttons sit in the bar at the bottom, 88 pixels each.
leiste_y=490
klick() { xdotool mousemove "$1" "$leiste_y" click 1; sleep 0.5; }
klick 633                                    # Strukturklammern
klick 721                                    # XML einlesen
xdotool type --delay 20 "$PWD/beispiele/anlage.xml"
xdotool key Return
sleep 1
klick 809                                    # Liste umwandeln
sleep 0.5
mkdir -p "$(dirname "$bild")"
import -window root -crop 1030x500+0+0 "$bild"
echo "Bildschirmfoto: $bild"
