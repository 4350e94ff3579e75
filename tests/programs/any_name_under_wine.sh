#!/usr/bin/env bash
# The Windows programs under Wine with a Western locale (ANSI code page 1252)
# on names that code page cannot hold: Cyrillic, Greek, Japanese, emoji,
# full-width letters and Polish. Each name is a folder and the files in it;
# beside them lie the look-alikes a best-fit conversion would make of the
# name ("car" for "ｃａｒ", "Lodz" for "Łódź"), which must stay untouched.
# Round trips: packrat-cli unpack, pack, extract and build; alphawed, mipmill
# and ptxtool from bitmaps to a PNG; fshtool on a pack. Every output must land
# under the exact name and hold the Linux build's bytes. Then a path of more
# than 300 characters, and a copy of packrat-cli whose manifest does not ask
# for UTF-8 (as a system that ignores the manifest runs it): it must refuse
# such a name with a message naming it and leave the look-alike alone.
# Usage: any_name_under_wine.sh LINUX_BIN_DIR WINDOWS_BIN_DIR MAKE_SAMPLE_ARCHIVE_EXE MAKE_SAMPLE_FSH_EXE
# Exits 77 (skipped) when there is no Linux build to compare with.
set -euo pipefail
linux_bin=$1 windows_bin=$2 make_archive=$3 make_fsh=$4
for tool in packrat-cli ptxtool needed_Exes/alphawed needed_Exes/mipmill needed_Exes/fshtool; do
  [ -x "$linux_bin/$tool" ] || { echo "no Linux build of $tool in $linux_bin"; exit 77; }
done
wine_bin=/usr/lib/wine/wine64
export LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# The Western locale is the point of the test: in it none of the names
# below fits the code page.
locale_id=$(timeout 60 "$wine_bin" reg query 'HKCU\Control Panel\International' /v Locale 2>/dev/null |
  tr -d '\r' | awk '$1 == "Locale" { print $3 }')
[ "$locale_id" = 00000409 ] || { echo "the Wine prefix is not in the US English locale ($locale_id)"; exit 1; }

failures=0
fail() { echo "FAIL [$1]: $2"; failures=$((failures + 1)); }

# win PROGRAM ARGS...: a Windows program with every absolute path argument
# turned into its Wine form.
win() {
  local program=$1 args=() a
  shift
  for a in "$@"; do
    case "$a" in /*) args+=("$(winpath "$a")") ;; *) args+=("$a") ;; esac
  done
  timeout 60 "$wine_bin" "$program" "${args[@]}" </dev/null
}

# ---- Reference files, as the Linux build writes them from the same inputs.
ref=$work/ref
mkdir "$ref"
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# make_bmp FILE SIDE SEED: an uncompressed 24-bit bottom-up BMP.
make_bmp() {
  local file=$1 side=$2 seed=$3 x y px line row=$((($2 * 3 + 3) / 4 * 4))
  {
    printf "BM$(le32 $((54 + row * side)))$(le32 0)$(le32 54)$(le32 40)$(le32 "$side")$(le32 "$side")"
    printf "$(le16 1)$(le16 24)$(le32 0)$(le32 $((row * side)))$(le32 2835)$(le32 2835)$(le32 0)$(le32 0)"
    for ((y = 0; y < side; y++)); do
      line=""
      for ((x = 0; x < side; x++)); do
        printf -v px '\\x%02x\\x%02x\\x%02x' $(((x * seed + y) & 255)) $(((y * 8) & 255)) $(((x * y + seed) & 255))
        line+=$px
      done
      printf "$line"
    done
  } >"$file"
}
timeout 60 "$wine_bin" "$make_archive" "$(winpath "$ref/sample.drp")" >/dev/null 2>&1
timeout 60 "$wine_bin" "$make_fsh" "$(winpath "$ref/sample.fsh")" >/dev/null 2>&1
make_bmp "$ref/colour.bmp" 16 3
make_bmp "$ref/alpha.bmp" 16 7
timeout 60 "$linux_bin/packrat-cli" pack "$ref/sample.drp" >/dev/null
timeout 60 "$linux_bin/needed_Exes/alphawed" "$ref/colour.bmp" "$ref/alpha.bmp" "$ref/sample.tga"
timeout 60 "$linux_bin/needed_Exes/mipmill" "$ref/sample.tga"
timeout 60 "$linux_bin/ptxtool" export "$ref/sample.ptx" "$ref/sample.png" >/dev/null
timeout 60 "$linux_bin/needed_Exes/fshtool" "$ref/sample.fsh" "$ref/unpacked" >/dev/null
for f in sample.crp sample.tga sample.ptx sample.png; do
  [ -s "$ref/$f" ] || { echo "the Linux build wrote no $f"; exit 1; }
done

# same LABEL FILE REFERENCE: the file exists under its exact name with the
# reference's bytes.
same() { cmp -s "$2" "$3" || fail "$1" "$(basename "$2") is missing or differs from the Linux build's"; }

# The look-alikes: every file a best-fit conversion could have written to,
# with content that must survive. Their checksums are compared at the end.
plant_lookalikes() {
  local folder=$1 stem=$2 ext
  mkdir -p "$folder"
  for ext in crp drp tga ptx png bmp fsh; do echo "look-alike $stem.$ext" >"$folder/$stem.$ext"; done
}
plant_lookalikes "$work/car" car
plant_lookalikes "$work/Lodz" Lodz

# ---- The round trips, one folder per name.
run_case() {
  local label=$1 name=$2 folder=$work/$2 out
  mkdir "$folder"
  cp "$ref/sample.crp" "$folder/$name.crp"
  printf old >"$folder/$name.drp"
  case "$name" in ｃａｒ) plant_lookalikes "$folder" car ;; Łódź) plant_lookalikes "$folder" Lodz ;; esac

  out=$(win "$windows_bin/packrat-cli.exe" unpack "$folder/$name.crp" 2>&1) || fail "$label" "unpack: $out"
  same "$label" "$folder/$name.drp" "$ref/sample.drp"
  printf old >"$folder/$name.crp"
  out=$(win "$windows_bin/packrat-cli.exe" pack "$folder/$name.drp" 2>&1) || fail "$label" "pack: $out"
  same "$label" "$folder/$name.crp" "$ref/sample.crp"
  out=$(win "$windows_bin/packrat-cli.exe" extract "$folder/$name.crp" "$folder/$name" 2>&1) ||
    fail "$label" "extract: $out"
  out=$(win "$windows_bin/packrat-cli.exe" build "$folder/$name" "$folder/$name built.crp" 2>&1) ||
    fail "$label" "build: $out"
  same "$label" "$folder/$name built.crp" "$ref/sample.crp"

  cp "$ref/colour.bmp" "$folder/$name.bmp"
  cp "$ref/alpha.bmp" "$folder/$name alpha.bmp"
  win "$windows_bin/needed_Exes/alphawed.exe" "$folder/$name.bmp" "$folder/$name alpha.bmp" "$folder/$name.tga"
  same "$label" "$folder/$name.tga" "$ref/sample.tga"
  win "$windows_bin/needed_Exes/mipmill.exe" "$folder/$name.tga"
  same "$label" "$folder/$name.ptx" "$ref/sample.ptx"
  out=$(win "$windows_bin/ptxtool.exe" export "$folder/$name.ptx" "$folder/$name.png" 2>&1) ||
    fail "$label" "ptxtool: $out"
  same "$label" "$folder/$name.png" "$ref/sample.png"

  cp "$ref/sample.fsh" "$folder/$name.fsh"
  out=$(win "$windows_bin/needed_Exes/fshtool.exe" "$folder/$name.fsh" "$folder/$name unpacked" 2>&1) ||
    fail "$label" "fshtool: $out"
  local f
  for f in "$ref/unpacked/"*; do
    [ "$(basename "$f")" = index.fsh ] && continue
    same "$label" "$folder/$name unpacked/$(basename "$f")" "$f"
  done

  # Nothing else beside them: no look-alike was made.
  local expected actual
  expected=$(printf '%s\n' "$name.crp" "$name.drp" "$name" "$name built.crp" "$name.bmp" "$name alpha.bmp" \
    "$name.tga" "$name.ptx" "$name.png" "$name.fsh" "$name unpacked" | LC_ALL=C sort)
  actual=$(ls -A "$folder" | grep -v -x -E '(car|Lodz)\.(crp|drp|tga|ptx|png|bmp|fsh)' | LC_ALL=C sort)
  [ "$expected" = "$actual" ] || fail "$label" "the folder holds: $(echo $actual)"
  echo "ok [$label]"
}

run_case "Cyrillic" "машина"
run_case "Greek" "αυτοκίνητο"
run_case "Japanese" "車の名前"
run_case "emoji" "🚗 car"
run_case "full-width" "ｃａｒ"
run_case "Polish" "Łódź"
lookalikes=0
for file in "$work"/{car,Lodz,ｃａｒ,Łódź}/{car,Lodz}.*; do
  [ -e "$file" ] || continue
  lookalikes=$((lookalikes + 1))
  [ "$(cat "$file")" = "look-alike $(basename "$file")" ] || fail "look-alikes" "$file was written over"
done
[ "$lookalikes" -eq 28 ] || fail "look-alikes" "expected 28 look-alike files, found $lookalikes"

# ---- A console shows such a name as itself: packrat-cli's error on a
# terminal (a tmux pane), not through a pipe.
if command -v tmux >/dev/null; then
  socket="roadfire-names-$$"
  missing="$work/Łódź/車 ｃａｒ ελ.crp"
  tmux -L "$socket" new-session -d -x 200 -y 10 \
    "timeout --foreground 60 $wine_bin '$windows_bin/packrat-cli.exe' unpack '$(winpath "$missing")'; echo \$? >'$work/console-status'; sleep 30"
  screen=""
  for _ in $(seq 150); do
    screen=$(tmux -L "$socket" capture-pane -p 2>/dev/null || true)
    [ -s "$work/console-status" ] && break
    sleep 0.2
  done
  screen=$(tmux -L "$socket" capture-pane -p 2>/dev/null || true)
  tmux -L "$socket" kill-server 2>/dev/null || true
  grep -q -F "File $(winpath "$missing") couldn't be opened" <<<"$screen" ||
    fail "console" "the error does not show the name as itself: $screen"
  echo "ok [console]"
fi

# ---- A path of more than 300 characters.
deep=$work
for part in "Очень длинное имя папки для проверки путей" "第二のとても長いフォルダーの名前ですよね" \
  "a third folder with a rather long name too" "and a fourth one, still going on and on" \
  "ｆｉｆｔｈ ｆｏｌｄｅｒ" "sixth folder, nearly there now" "Έβδομος φάκελος με μακρύ όνομα" \
  "the eighth and last folder of this path"; do
  deep=$deep/$part
done
mkdir -p "$deep"
long_stem="$deep/архив с длинным именем"
length=$(winpath "$long_stem.drp" | wc -m)
[ "$length" -gt 300 ] || fail "long path" "the path has only $length characters"
cp "$ref/sample.crp" "$long_stem.crp"
out=$(win "$windows_bin/packrat-cli.exe" unpack "$long_stem.crp" 2>&1) || fail "long path" "unpack: $out"
same "long path" "$long_stem.drp" "$ref/sample.drp"
rm "$long_stem.crp"
out=$(win "$windows_bin/packrat-cli.exe" pack "$long_stem.drp" 2>&1) || fail "long path" "pack: $out"
same "long path" "$long_stem.crp" "$ref/sample.crp"
# The explorer makes its staging folder, its files and the final rename
# there too.
out=$(win "$windows_bin/packrat-cli.exe" extract "$long_stem.crp" "$long_stem" 2>&1) || fail "long path" "extract: $out"
out=$(win "$windows_bin/packrat-cli.exe" build "$long_stem" "$long_stem built.crp" 2>&1) ||
  fail "long path" "build: $out"
same "long path" "$long_stem built.crp" "$ref/sample.crp"
cp "$ref/colour.bmp" "$deep/c.bmp"
win "$windows_bin/needed_Exes/alphawed.exe" "$deep/c.bmp" "No alpha image" "$long_stem.tga"
win "$windows_bin/needed_Exes/mipmill.exe" "$long_stem.tga"
[ -s "$long_stem.ptx" ] || fail "long path" "alphawed and mipmill wrote no texture"
echo "ok [long path, $length characters]"

# ---- Where the system ignores the manifest: a copy whose manifest asks for
# no code page at all (the same length, so the program stays intact) runs in
# code page 1252, as on a Windows before version 10 1903.
legacy=$work/legacy
mkdir "$legacy"
perl -0777 -pe 's|<activeCodePage( [^>]*>UTF-8)</activeCodePage>|<!--iveCodePage$1</activeCodePa-->|' \
  "$windows_bin/packrat-cli.exe" >"$legacy/packrat-cli.exe"
cmp -s "$windows_bin/packrat-cli.exe" "$legacy/packrat-cli.exe" && fail "legacy" "the manifest was not found in packrat-cli.exe"
[ "$(stat -c %s "$legacy/packrat-cli.exe")" = "$(stat -c %s "$windows_bin/packrat-cli.exe")" ] ||
  fail "legacy" "the copy changed size"
mkdir "$legacy/cars"
cp "$ref/sample.drp" "$legacy/cars/ｃａｒ.drp"
echo "look-alike car.drp" >"$legacy/cars/car.drp"
echo "look-alike car.crp" >"$legacy/cars/car.crp"
status=0
out=$(win "$legacy/packrat-cli.exe" pack "$legacy/cars/ｃａｒ.drp" 2>&1) || status=$?
[ "$status" = 1 ] || fail "legacy" "a refused name ended with status $status, not 1"
grep -q -F "Name $(winpath "$legacy/cars/ｃａｒ.drp") can't be used" <<<"$out" ||
  fail "legacy" "the refusal does not name the file: $out"
[ "$(cat "$legacy/cars/car.crp" "$legacy/cars/car.drp")" = $'look-alike car.crp\nlook-alike car.drp' ] ||
  fail "legacy" "the look-alike was written over"
[ ! -e "$legacy/cars/ｃａｒ.crp" ] || fail "legacy" "the refused name was written"
# A name the code page holds still works there.
cp "$ref/sample.drp" "$legacy/cars/café.drp"
out=$(win "$legacy/packrat-cli.exe" pack "$legacy/cars/café.drp" 2>&1) || fail "legacy" "café: $out"
same "legacy" "$legacy/cars/café.crp" "$ref/sample.crp"
echo "ok [legacy code page]"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
