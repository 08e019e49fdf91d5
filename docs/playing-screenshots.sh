#!/usr/bin/env bash
# Takes the player's guide's own screenshots (docs/screenshots/guide-*.png) offscreen, with the
# game driven by scripts the way a player's hands would: a new account confirmed through the
# link of its mail, a level built, saved and offered for upload, the account's screens.
#   docs/playing-screenshots.sh [BUILD_DIR]      (default build/test)
# The other pictures of the guide come from the end-to-end tests (see docs/menus.md).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
game="$root/${1:-build/test}/app/varnhold"
shots="$root/docs/screenshots"
work="$(mktemp -d "${TMPDIR:-/tmp}/varnhold_guide_XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy HOME="$work" LANGUAGE=
unset LC_ALL

# Plays script $1 (text on standard input) on scene $2, over the data dir $data (default data)
# in a window of $size (default 1280x720).
play() {
  cat >"$work/$1.txt"
  if ! "$game" --data-dir "${data:-data}" --size "${size:-1280x720}" --scene "$2" \
      --script "$work/$1.txt" >"$work/$1.log" 2>&1; then
    cat "$work/$1.log" >&2
    echo "playing-screenshots: the $1 run failed" >&2
    exit 1
  fi
}

# A new player: registration, then the link of the mail followed while the game waits for it.
(
  for _ in $(seq 1 60); do
    mail="$(ls data/backend/outbox/*.eml 2>/dev/null | head -1 || true)"
    [ -n "$mail" ] && break
    sleep 0.5
  done
  link="$(grep -o 'http://[^ ]*mode=verifyEmail[^ ]*' "$mail" | head -1 | tr -d '\r')"
  curl -fsS -o /dev/null "$link"
) &
follower=$!
play register Menu <<EOF
wait-until "Account Button"
wait-real 1.0
screenshot $shots/guide-main-menu.png
click "Account Button"
wait-until "Create Account Button"
click "Create Account Button"
wait-until "Registration Submit Button"
type "Registration Nickname Input" "Ann"
type "Registration Email Input" "ann@example.com"
type "Registration Password Input" "secret-1"
type "Registration Password Retype Input" "secret-1"
click "Registration Submit Button"
wait-until "Resend Email Button"
wait-until "Online Levels Button" 20
wait-real 1.0
screenshot $shots/guide-signed-in.png
click "Account Button"
wait-real 1.0
screenshot $shots/guide-account.png
quit
EOF
wait "$follower"

# A level built in the editor (the camera starts over cell (0, 6), 45 pixels a cell), its menu,
# saved with a preview, then the list of own levels.
play editor LevelEditor <<EOF
wait-until "Grid Area" 10
key 1
drag "Grid Area" -225 90 0.4
drag "Grid Area" 45 90 0.4
key 2
drag "Grid Area" -90 -90 0.3
key 4
drag "Grid Area" 135 -45 0.3
key 6
drag "Grid Area" 0 180 0.1
wait-until "Notice Close Button"
click "Notice Close Button"
click "Editor Menu Button"
wait-until "Controls Layout Button"
wait-real 0.3
screenshot $shots/guide-editor-menu.png
click "Editor Resume Button"
wait-real 0.3
click "Save Button"
wait-until "Level Name Field"
type "Level Name Field" "Brick Fort"
click "Preview Button"
wait-until "Snapshot Capture Button"
click "Snapshot Capture Button"
wait-until "Save Confirm Button"
click "Save Confirm Button"
wait-real 0.5
click "Editor Menu Button"
wait-until "Editor Exit Button"
click "Editor Exit Button"
wait-until "My Levels Button" 10
click "My Levels Button"
wait-until "Own Cell Play Button"
wait-real 0.5
screenshot $shots/guide-own-levels.png
quit
EOF

# The upload question of a level won once (the mark a won battle leaves), with the day's limit.
touch "data/Levels/Brick Fort/ready_to_upload"
play upload Menu <<EOF
wait-until "My Levels Button"
wait-real 1.0
click "My Levels Button"
wait-until "Own Cell Upload Button"
wait-real 0.3
click "Own Cell Upload Button"
wait-real 1.5
screenshot $shots/guide-upload-question.png
quit
EOF
# A player who never signed in, first in English, then in Russian on a phone held upright: the
# browser's invitation, the own levels, and the editor's upload that asks for a sign-in first.
russian='click "Settings Button"
wait-until "Language Dropdown"
click "Language Dropdown"
wait-until "Language Dropdown Item 1"
click "Language Dropdown Item 1"
wait-real 0.2
click "Settings Close Button"
wait-real 0.3'
for run in out ru; do
  mkdir -p "data-$run/Levels"
  cp -r "data/Levels/Brick Fort" "data-$run/Levels/"
  if [ $run = ru ]; then lang="$russian"; suffix=-russian-480x800; size=480x800; else
    lang=""; suffix=""; size=1280x720; fi
  data=data-$run size=$size play signed-out-$run Menu <<EOF
wait-until "Online Levels Button"
wait-real 1.0
$lang
click "Online Levels Button"
wait-until "Browser Sign In Button"
wait-real 0.5
screenshot $shots/guide-browser-sign-in$suffix.png
click "Online Levels Menu Back Button"
wait-until "My Levels Button"
wait-real 0.3
click "My Levels Button"
wait-until "Own Cell Edit Button"
wait-real 0.5
screenshot $shots/guide-own-levels$suffix.png
click "Own Cell Edit Button"
wait-until "Notice Close Button" 10
click "Notice Close Button"
wait-real 0.5
click "Editor Menu Button"
wait-until "Upload Button"
wait-real 0.3
click "Upload Button"
wait-until "Sign In Email Button"
wait-real 0.5
screenshot $shots/guide-editor-upload-sign-in$suffix.png
quit
EOF
done
echo "playing-screenshots: docs/screenshots/guide-*.png taken"
