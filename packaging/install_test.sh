#!/usr/bin/env bash
# Installs a build into a temporary prefix and runs the installed programs briefly, from another
# folder, as a player would: each finds the assets in the prefix, the game draws its main menu,
# and nothing is written into the prefix.
#   install_test.sh CMAKE BUILD_DIR
# Without an OpenGL context the screenshot run is left out, unless VARNHOLD_REQUIRE_GL is set.
set -euo pipefail
cmake="$1"
build="$2"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/varnhold_install_XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
assets="$prefix/share/varnhold/assets"

fail() {
  echo "install_test: $*" >&2
  exit 1
}

# Runs a program, its output kept in $tmp/out and $tmp/err; fails the test on a non-zero exit.
run() {
  if ! "$@" >"$tmp/out" 2>"$tmp/err"; then
    cat "$tmp/out" "$tmp/err" >&2
    fail "$* failed"
  fi
}

# Fails unless file $1 holds the text $2.
holds() {
  grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "no '$2' in $1"; }
}

run "$cmake" --install "$build" --prefix "$prefix"
for f in bin/varnhold bin/varnhold-server bin/varnhold-level \
         share/applications/varnhold.desktop \
         share/icons/hicolor/16x16/apps/varnhold.png share/icons/hicolor/256x256/apps/varnhold.png \
         share/varnhold/assets/catalogue/objects.json share/varnhold/assets/loc/shell.tsv \
         share/varnhold/assets/sounds/click.wav \
         share/varnhold/assets/levels/training_ground/level_data.txt; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
[ -z "$(find "$prefix" -name '*.py')" ] || fail "the sound generator is installed"
# Each icon is a PNG file of the size its folder names (the width and height of its header).
for size in 16 48 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/varnhold.png"
  header="$(od -An -tu1 -N24 "$icon" | tr -s ' \n' ' ')"
  expected=" 137 80 78 71 13 10 26 10 0 0 0 13 73 72 68 82 0 0 $((size / 256)) $((size % 256)) 0 0 $((size / 256)) $((size % 256)) "
  [ "$header" = "$expected" ] || fail "$icon is not a $size x $size PNG file:$header"
done
holds "$prefix/share/applications/varnhold.desktop" "Exec=varnhold --open %u"
holds "$prefix/share/applications/varnhold.desktop" "MimeType=x-scheme-handler/varnhold;"
holds "$prefix/share/applications/varnhold.desktop" "Icon=varnhold"
if command -v desktop-file-validate >/dev/null; then
  run desktop-file-validate "$prefix/share/applications/varnhold.desktop"
fi

# The player's folders are the test's; the programs start from a folder of their own.
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data"
unset VARNHOLD_ASSET_DIR
mkdir -p "$HOME" "$tmp/work"
cd "$tmp/work"
touch "$tmp/installed"

run "$prefix/bin/varnhold-server" --help
holds "$tmp/out" "--data-dir"
run "$prefix/bin/varnhold-level" --help
holds "$tmp/out" "import"
run "$prefix/bin/varnhold" --help
holds "$tmp/out" "Usage: varnhold"
# The desktop entry's "--open %u" started from a menu, with no link.
run "$prefix/bin/varnhold" --setup-only --open

# The installed sample level, played headless with nothing pressed.
run "$prefix/bin/varnhold" --battle "$assets/levels/training_ground" --headless --max-seconds 3
holds "$tmp/out" '"outcome": "'
holds "$tmp/out" '"digest": "'

# The main menu, drawn offscreen.
if "$prefix/bin/varnhold" --frames 30 --screenshot "$tmp/work/menu.png" >"$tmp/out" 2>"$tmp/err"; then
  [ "$(head -c 8 "$tmp/work/menu.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the main menu's screenshot is not a PNG file"
  log="$XDG_DATA_HOME/varnhold/logs/varnhold.log"
  holds "$log" "Assets from $assets"
  if grep -q "No localisation tables" "$log"; then
    fail "the installed game found no localisation tables"
  fi
elif grep -q "cannot open the game window" "$tmp/err" && [ -z "${VARNHOLD_REQUIRE_GL:-}" ]; then
  echo "install_test: no OpenGL context here; the main menu run is left out" >&2
else
  cat "$tmp/out" "$tmp/err" >&2
  fail "the installed game did not run to its main menu"
fi

written="$(find "$prefix" -newer "$tmp/installed")"
[ -z "$written" ] || fail "the installed programs wrote into the prefix: $written"
echo "install_test: installed into $prefix and ran"
