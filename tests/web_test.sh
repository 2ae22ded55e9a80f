#!/usr/bin/env bash
# The page in a real browser: web_test.sh SOURCE_DIR BINARY_DIR setup|http|file
#   setup  builds build/web/whisker20.html (scripts/web) and records the
#          recorder's run with the same time and keys to compare with;
#   http   the whole show from 127.0.0.1, checked against the recording;
#   file   the same from file://, the single file as it is;
#   controls  the overlay, mute=1, Alt+Enter, the Ctrl+C button, picture();
#   player  a link to a moment, seek(), link(), pause and play, chapters;
#   viewers CASE  sharp, keys, embed, touch (tests/web/viewers_test.mjs).
# Exit 77 (skipped) where emscripten, chromium or the DevTools client is missing.
set -euo pipefail
src=$1 bin=$2 what=$3
keys=' 2\rs\r          '
ref=$bin/web-reference

skip() { echo "SKIP: $*"; exit 77; }
command -v emcc >/dev/null || skip "emscripten is not installed (scripts/bootstrap installs it)"
[ -x /usr/bin/chromium ] || [ -n "${WHISKER_CHROMIUM:-}" ] || skip "chromium is not installed (scripts/bootstrap installs it)"
command -v node >/dev/null || skip "node is not installed (scripts/bootstrap installs it)"
[ -d "$src/tests/web/node_modules/chrome-remote-interface" ] || skip "the DevTools client is not installed (scripts/bootstrap installs it)"

case $what in
  setup)
    "$src/scripts/web"
    rm -rf "$ref"
    (cd "$src/pack" && "$bin/whisker-record" --time 12:34:56.78 --keys "$keys" --out "$ref")
    ;;
  http|file)
    [ -f "$ref/show.wav" ] || { echo "no recording in $ref: the setup test did not run"; exit 1; }
    node "$src/tests/web/page_test.mjs" "$src/build/web" "$ref" "$what" "$keys"
    ;;
  controls)
    node "$src/tests/web/controls_test.mjs" "$src/build/web"
    ;;
  player)
    frames=$(mktemp -d /tmp/whisker-player.XXXXXX)
    trap 'rm -rf "$frames"' EXIT
    (cd "$src/pack" && "$bin/whisker-record" --time 12:34:56.78 --keys "$keys" --frames --quiet --out "$frames")
    node "$src/tests/web/player_test.mjs" "$src/build/web" "$frames" "$keys"
    ;;
  viewers)
    [ -f "$ref/show.wav" ] || { echo "no recording in $ref: the setup test did not run"; exit 1; }
    node "$src/tests/web/viewers_test.mjs" "$src/build/web" "$ref" "$4"
    ;;
  *) echo "web_test.sh: unknown case $what" >&2; exit 2 ;;
esac
