#!/usr/bin/env bash
# Skinferry.exe under Wine with a Western locale (code page 1252), installed
# in a Cyrillic folder, with a Cyrillic temporary folder, on a pack whose
# name is full-width and Japanese: none of them fits the code page. The run
# must finish with every texture (the Linux build's bytes where it is
# there), show the names as themselves with the box intact, and leave the
# temporary folder clean. Then a copy whose manifest does not ask for UTF-8
# (as a Windows that ignores the manifest runs it) must refuse its folder by
# name, wait for Enter, and touch nothing.
# Usage: skinferry_any_name_under_wine.sh WINDOWS_BIN_DIR MAKE_SAMPLE_FSH.exe [LINUX_BIN_DIR]
# The folders have no spaces: Wine hands the command interpreter each word
# of the line below as it is, and one holding a space would come quoted.
set -euo pipefail
windows_bin=$1 make_sample=$2 linux_bin=${3:-}
wine_bin=/usr/lib/wine/wine64
command -v tmux >/dev/null || { echo "no tmux"; exit 77; }

work=$(mktemp -d)
socket="roadfire-skinferry-names-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

prog=$work/Мои_моды
temp=$work/Временные
pack=ｐａｃｋ車
mkdir -p "$prog/needed_Exes" "$temp"
cp "$windows_bin/Skinferry.exe" "$prog/"
cp "$windows_bin/needed_Exes/"*.exe "$prog/needed_Exes/"
timeout 60 "$wine_bin" "$make_sample" "$(winpath "$work/sample.fsh")" </dev/null >/dev/null 2>&1
cp "$work/sample.fsh" "$work/$pack.fsh"

# run_skinferry PROGRAM PACK: Skinferry on the pack in a tmux pane, its
# temporary folder set by the command interpreter that starts it; prints
# the screen once it shows an end, then presses Enter until it ends.
run_skinferry() {
  local program=$1 pack_file=$2 screen=""
  rm -f "$work/status"
  tmux -L "$socket" kill-server 2>/dev/null || true
  printf '%s\n' "timeout --foreground 120 $wine_bin cmd /c set 'TEMP=$(winpath "$temp")' '&' set 'TMP=$(winpath "$temp")' '&' '$(winpath "$program")' '$(winpath "$pack_file")'" \
    "echo \$? >'$work/status'" >"$work/run.sh"
  tmux -L "$socket" new-session -d -x 80 -y 25 "bash '$work/run.sh'"
  for _ in $(seq 400); do
    screen=$(tmux -L "$socket" capture-pane -p 2>/dev/null || true)
    grep -q -E "finished!|An error has occurred|can't be used" <<<"$screen" && break
    sleep 0.2
  done
  echo "$screen"
  for _ in $(seq 60); do
    [ -s "$work/status" ] && break
    tmux -L "$socket" send-keys Enter 2>/dev/null || true
    sleep 0.5
  done
}

status=0
fail() { echo "FAIL: $1"; status=1; }

screen=$(run_skinferry "$prog/Skinferry.exe" "$work/$pack.fsh")
echo "$screen"
grep -q 'Info:  Converting to ptx finished!' <<<"$screen" || fail "the run did not finish"
sed -n 9p <<<"$screen" | grep -q "^         Name of fshfile: $pack.fsh" || fail "the pack's name is not shown as itself"
sed -n 12p <<<"$screen" | grep -q -F "$(winpath "$prog/$pack")" || fail "the output folder is not shown as itself"
for row in 13 24; do
  sed -n ${row}p <<<"$screen" | grep -q '^         [╔╚]═*[╗╝] *$' || fail "the box's edge on row $row moved"
done
[ "$(cat "$work/status" 2>/dev/null)" = 0 ] || fail "Skinferry did not end with 0 after Enter"
out=$prog/$pack
ls "$out"/*.ptx >/dev/null 2>&1 || fail "no textures in $out"
[ -s "$out/index_old.txt" ] || fail "no index_old.txt: the work folder was not used"
[ -z "$(ls -A "$temp")" ] || fail "the temporary folder was left with: $(ls -A "$temp")"
ls "$out"/*.tga >/dev/null 2>&1 && fail "TGA files were left behind"

if [ -n "$linux_bin" ] && [ -x "$linux_bin/skinferry" ]; then
  lprog="$work/linux"
  mkdir -p "$lprog/needed_Exes" "$work/linux-tmp"
  cp "$linux_bin/skinferry" "$lprog/"
  cp "$linux_bin/needed_Exes/"* "$lprog/needed_Exes/"
  TMPDIR="$work/linux-tmp" timeout 60 "$lprog/skinferry" "$work/$pack.fsh" </dev/null >/dev/null
  for file in "$lprog/$pack/"*; do
    cmp -s "$file" "$out/$(basename "$file")" || fail "$(basename "$file") differs from the Linux build's (or is missing)"
  done
  [ "$(ls "$lprog/$pack" | wc -l)" = "$(ls "$out" | wc -l)" ] || fail "the file lists differ"
fi

# Without UTF-8 as its code page the program folder cannot be named in
# 8-bit strings: the copy says so and does nothing.
legacy=$work/Старые
mkdir -p "$legacy/needed_Exes"
perl -0777 -pe 's|<activeCodePage( [^>]*>UTF-8)</activeCodePage>|<!--iveCodePage$1</activeCodePa-->|' \
  "$windows_bin/Skinferry.exe" >"$legacy/Skinferry.exe"
cp "$windows_bin/needed_Exes/"*.exe "$legacy/needed_Exes/"
screen=$(run_skinferry "$legacy/Skinferry.exe" "$work/sample.fsh")
echo "$screen"
grep -q -F "Program folder $(winpath "$legacy") can't be used" <<<"$(tr -d '\n' <<<"$screen")" ||
  fail "the copy without UTF-8 did not refuse its folder by name"
[ "$(cat "$work/status" 2>/dev/null)" = 0 ] || fail "the refusing copy did not end with 0 after Enter"
[ ! -e "$legacy/sample" ] || fail "the refusing copy made an output folder"
exit $status
