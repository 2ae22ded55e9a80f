#!/usr/bin/env bash
# The recorder's videos in a real browser: video_browser_test.sh BINARY_DIR
# Records the short show as the lossless .webm (--lossless), the shared
# .webm and .mp4, and the fragmented MP4 and the WebM written to standard
# output; each must play in headless chromium from the plainest embed
# (<video src controls>, the default preload) and a click, then load whole
# and seek, and the lossless
# one must decode there to the lossless .mkv's pixels (which the video
# tests hold to the recorder's frames) at a few moments.
# Exit 77 (skipped) where chromium, node, ffmpeg or the DevTools client is
# missing.
set -euo pipefail
bin=$1
src=$(cd "$(dirname "$0")/.." && pwd)

skip() { echo "SKIP: $*"; exit 77; }
[ -x /usr/bin/chromium ] || [ -n "${WHISKER_CHROMIUM:-}" ] || skip "chromium is not installed (scripts/bootstrap installs it)"
command -v node >/dev/null || skip "node is not installed (scripts/bootstrap installs it)"
command -v ffmpeg >/dev/null || skip "ffmpeg is not installed (scripts/bootstrap installs it)"
[ -d "$src/tests/web/node_modules/chrome-remote-interface" ] || skip "the DevTools client is not installed (scripts/bootstrap installs it)"

dir=$(mktemp -d "${TMPDIR:-/tmp}/whisker-video-browser.XXXXXX")
trap 'rm -rf "$dir"' EXIT
unset COMSPEC
record() { (cd "$src/pack" && "$bin/whisker-record" --time 12:34:56.78 --keys ' 0\rn\r' --video-height 120 --quiet "$@"); }
record --out "$dir/a" --video "$dir/show.mkv"
record --out "$dir/b" --video "$dir/lossless.webm" --lossless
record --out "$dir/c" --video "$dir/show.webm"
record --out "$dir/d" --video "$dir/show.mp4"
record --out "$dir/e" --video - --format mp4 >"$dir/stream.mp4"
record --out "$dir/f" --video - --format webm >"$dir/stream.webm"

# The picture standing at each moment: the last frame before it.
times=1.5,4,6.5
for t in ${times//,/ }; do
  ffmpeg -v error -t "$t" -i "$dir/show.mkv" -map 0:v -fps_mode passthrough -pix_fmt rgb24 -update 1 "$dir/ref-$t.png"
done
WHISKER_VIDEO_TIMES=$times WHISKER_VIDEO_SEEKS=3 WHISKER_VIDEO_SEEK_TO=5 \
  node "$src/tests/web/video_in_browser.mjs" "$dir" lossless.webm=ref stream.webm show.webm show.mp4 stream.mp4
