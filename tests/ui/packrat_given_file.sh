#!/usr/bin/env bash
# The real Packrat.exe under Wine on the test display, started the way
# "Open with" starts it: with an archive whose name the Western code page
# cannot hold (full-width "ｃａｒ.crp"), beside the look-alike car.drp. The
# window appears, the image lands under the exact name with the bytes
# packrat-cli writes, the look-alike stays as it was, the status line says
# so on the screenshot, and a close request ends the program with code 0.
# Usage: packrat_given_file.sh Packrat.exe packrat-cli.exe make_sample_archive.exe close_window.exe SCREENSHOT.png
# (skipped, code 77, without a display or the X tools).
set -u
program=$1 cli=$2 make_sample=$3 closer=$4 shot=$5
[ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null && command -v import >/dev/null ||
  { echo "no display, xdotool or import"; exit 77; }
. "$(dirname "$0")/../common/wine_windows.sh"
wine_bin=/usr/lib/wine/wine64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

timeout 60 "$wine_bin" "$make_sample" "$(winpath "$work/sample.drp")" >/dev/null 2>&1
timeout 60 "$wine_bin" "$cli" pack "$(winpath "$work/sample.drp")" >/dev/null 2>&1
[ -s "$work/sample.crp" ] || { echo "no sample archive"; exit 1; }
mkdir "$work/ｍｙ ｃａｒｓ"
cp "$work/sample.crp" "$work/ｍｙ ｃａｒｓ/ｃａｒ.crp"
echo "look-alike" >"$work/ｍｙ ｃａｒｓ/car.drp"

timeout 60 "$wine_bin" "$program" "$(winpath "$work/ｍｙ ｃａｒｓ/ｃａｒ.crp")" &
pid=$!
window=$(find_window '^Packrat$' "$pid")
status=0
if [ -z "$window" ]; then
  echo "no window titled Packrat appeared"
  kill "$pid" 2>/dev/null
  exit 1
fi
for _ in $(seq 100); do
  cmp -s "$work/ｍｙ ｃａｒｓ/ｃａｒ.drp" "$work/sample.drp" && break
  sleep 0.2
done
cmp -s "$work/ｍｙ ｃａｒｓ/ｃａｒ.drp" "$work/sample.drp" || { echo "ｃａｒ.drp did not appear with the image's bytes"; status=1; }
[ "$(cat "$work/ｍｙ ｃａｒｓ/car.drp")" = look-alike ] || { echo "the look-alike car.drp was written over"; status=1; }
[ "$(ls "$work/ｍｙ ｃａｒｓ" | wc -l)" = 3 ] || { echo "other files appeared: $(ls "$work/ｍｙ ｃａｒｓ")"; status=1; }
sleep 0.5  # let it paint
mkdir -p "$(dirname "$shot")"
timeout 20 import -window "$window" "$shot" 2>/dev/null || timeout 20 import -window root "$shot"
for _ in $(seq 50); do
  timeout 20 "$wine_bin" "$closer" Packrat >/dev/null 2>&1
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
wait "$pid"
code=$?
[ $code -eq 0 ] || { echo "Packrat ended with $code, not 0"; status=1; }
[ -s "$shot" ] || { echo "no screenshot"; status=1; }
echo "screenshot: $shot"
exit $status
