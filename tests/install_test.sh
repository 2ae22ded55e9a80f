#!/usr/bin/env bash
# The installed tree: `cmake --install --prefix` into a temporary directory
# (no root needed), then the installed programs run from another directory,
# as a user starts them from home.
#
#   install_test.sh BINARY_DIR SOURCE_DIR
#
# The installed recorder finds the art and the interpreter in its prefix and
# records the whole show with the same bytes as the build's recorder in
# pack/; with the art or the interpreter taken away it says so in one line
# and the show still ends as before; --art shows another file through the
# same command; the installed tree holds what the package ships.
set -euo pipefail
bin=$(cd "$1" && pwd) src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$bin" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

for f in bin/whisker bin/whisker-record lib/whisker20/whisker-cmd share/whisker20/ko-whisk.asc \
         share/man/man6/whisker.6.gz share/man/man1/whisker-record.1.gz share/applications/whisker20.desktop \
         share/doc/whisker20/LICENSE share/doc/whisker20/NOTICE share/doc/whisker20/copyright \
         share/icons/hicolor/scalable/apps/whisker20.svg share/metainfo/org.example.whisker20.metainfo.xml; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done
for size in 16 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/whisker20.png
  [ -s "$icon" ] || fail "no $size px icon"
  # PNG signature, then IHDR's width and height.
  dims=$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')
  [ "$dims" = "$(printf '%08x%08x' "$size" "$size")" ] || fail "the $size px icon is $dims"
done
cmp -s "$src/pack/ko-whisk.asc" "$prefix/share/whisker20/ko-whisk.asc" || fail "the installed art differs"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/whisker20.desktop" || fail "the desktop entry does not validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.example.whisker20.metainfo.xml" >"$work/as" 2>&1 ||
    fail "the metainfo does not validate: $(cat "$work/as")"
fi
if command -v rsvg-convert >/dev/null; then
  rsvg-convert -w 48 -h 48 "$prefix/share/icons/hicolor/scalable/apps/whisker20.svg" -o "$work/svg.png" ||
    fail "the SVG icon does not render"
fi
# A dock pairs the window with the menu entry by this class (the window
# test checks the window has it).
grep -qx 'StartupWMClass=whisker20' "$prefix/share/applications/whisker20.desktop" || fail "no StartupWMClass=whisker20"
# The developers' README (build steps, pictures not installed) stays out.
[ ! -e "$prefix/share/doc/whisker20/README.md" ] || fail "README.md is installed"
if command -v man >/dev/null; then
  for page in man6/whisker.6.gz man1/whisker-record.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "$prefix/share/man/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$prefix/share/man/$page" 2>/dev/null | grep -q '^FILES' || fail "$page does not render"
  done
fi

home=$work/home
mkdir -p "$home"
keys=' 2\rs\r          '
record() { # OUT, then options; runs in $home with no COMSPEC
  local out=$1; shift
  (cd "$home" && env -u COMSPEC "$@" --out "$work/$out" --time 12:34:56.78 --keys "$keys" \
     >"$work/$out.stdout" 2>"$work/$out.err")
}

# The build's recorder in pack/, as the README runs it: the reference.
(cd "$src/pack" && env -u COMSPEC "$bin/whisker-record" --out "$work/ref" --time 12:34:56.78 --keys "$keys" \
   >/dev/null 2>"$work/ref.err") || fail "the build's recorder failed: $(cat "$work/ref.err")"

record installed "$prefix/bin/whisker-record" || fail "the installed recorder failed: $(cat "$work/installed.err")"
[ ! -s "$work/installed.err" ] || fail "the installed recorder complained: $(cat "$work/installed.err")"
diff -r "$work/ref" "$work/installed" >/dev/null || fail "the installed recorder's files differ from pack/'s"
[ -s "$work/installed/scene-5.png" ] || fail "no picture of the art"
[ -z "$(ls -A "$home")" ] || fail "the recorder left files in the directory it ran in"

# With --video the recorder hands over to its helper in lib/whisker20,
# which finds the same art and interpreter.
record video "$prefix/bin/whisker-record" --video "$work/show.mkv" --video-height 120 --quiet ||
  fail "the installed recorder with --video failed: $(cat "$work/video.err")"
[ ! -s "$work/video.err" ] || fail "the video recorder complained: $(cat "$work/video.err")"
cmp -s "$work/ref/scene-5.png" "$work/video/scene-5.png" || fail "the video recorder showed other art"
[ -s "$work/show.mkv" ] || fail "no video"

# Without its helper (the Debian package whisker20 leaves it to
# whisker20-video) the recorder says which package has it.
mv "$prefix/lib/whisker20/whisker-record-video" "$work/whisker-record-video"
status=0
record novideo "$prefix/bin/whisker-record" --video "$work/none.mkv" || status=$?
[ "$status" = 1 ] || fail "status $status for --video without its helper"
[ "$(cat "$work/novideo.err")" = "whisker-record: cannot write the video $work/none.mkv: whisker-record-video is not installed (it is in the package whisker20-video)" ] ||
  fail "--video without its helper said: $(cat "$work/novideo.err")"
mv "$work/whisker-record-video" "$prefix/lib/whisker20/whisker-record-video"

# The Debian layout: the programs in games/ instead of bin/.
mv "$prefix/bin" "$prefix/games"
record games "$prefix/games/whisker-record" || fail "the recorder in games/ failed: $(cat "$work/games.err")"
[ ! -s "$work/games.err" ] || fail "the recorder in games/ complained: $(cat "$work/games.err")"
diff -r "$work/ref" "$work/games" >/dev/null || fail "the recorder in games/ records differently"
record games_video "$prefix/games/whisker-record" --video "$work/games.mkv" --video-height 120 --quiet ||
  fail "the recorder in games/ with --video failed: $(cat "$work/games_video.err")"
cmp -s "$work/ref/scene-5.png" "$work/games_video/scene-5.png" || fail "the video recorder from games/ showed other art"
mv "$prefix/games" "$prefix/bin"

# The prefix moved elsewhere: still found.
mv "$prefix" "$work/relocated"
record moved "$work/relocated/bin/whisker-record" || fail "the moved recorder failed: $(cat "$work/moved.err")"
diff -r "$work/ref" "$work/moved" >/dev/null || fail "the moved tree records differently"
mv "$work/relocated" "$prefix"

# Another art file through --art: the same command runs, other art shows.
printf 'ANOTHER ART FILE\r\n' >"$work/other.ans"
mkdir "$work/tmp"
record other env TMPDIR="$work/tmp" "$prefix/bin/whisker-record" --art "$work/other.ans" ||
  fail "--art failed: $(cat "$work/other.err")"
cmp -s "$work/ref/scene-5.png" "$work/other/scene-5.png" && fail "--art showed the pack's art"
grep -qP '\trun_command\t"type ko-whisk.asc \| more"\tok' "$work/other/trace.tsv" || fail "--art changed the command"
[ -z "$(ls -A "$work/tmp")" ] || fail "--art left its directory behind"
# ... also when the recorder is killed while the command runs.
printf '#!/bin/sh\nsleep 30\n' >"$work/slow"
chmod +x "$work/slow"
(cd "$home" && exec env COMSPEC="$work/slow" TMPDIR="$work/tmp" "$prefix/bin/whisker-record" --art "$work/other.ans" \
   --out "$work/killed" --keys "$keys" >/dev/null 2>&1) &
killed=$!
for _ in $(seq 1 100); do [ -n "$(ls -A "$work/tmp")" ] && pgrep -f "$work/slow" >/dev/null && break; sleep 0.05; done
[ -n "$(ls -A "$work/tmp")" ] || fail "--art made no private directory"
kill -TERM "$killed"
wait "$killed" && fail "the killed recorder exited 0" || true
[ -z "$(ls -A "$work/tmp")" ] || fail "--art left its directory behind when killed"

# The art taken away: one line, the show as before ("File not found" on the
# screen), status 0.
mv "$prefix/share/whisker20/ko-whisk.asc" "$work/art.asc"
record noart "$prefix/bin/whisker-record" || fail "status $? without the art"
[ "$(cat "$work/noart.err")" = "whisker-record: ko-whisk.asc not found in . or $prefix/share/whisker20" ] ||
  fail "without the art it said: $(cat "$work/noart.err")"
# ... but the current directory's art is taken first.
cp "$work/art.asc" "$home/ko-whisk.asc"
record here "$prefix/bin/whisker-record" || fail "status $? with the art in the current directory"
diff -r "$work/ref" "$work/here" >/dev/null || fail "the current directory's art records differently"
rm "$home/ko-whisk.asc"
mv "$work/art.asc" "$prefix/share/whisker20/ko-whisk.asc"

# The interpreter's program taken away: the bundled interpreter runs in the
# recorder's own process, so the same files and nothing said...
mv "$prefix/lib/whisker20/whisker-cmd" "$work/whisker-cmd"
record nocmd "$prefix/bin/whisker-record" || fail "status $? without the interpreter's program"
[ ! -s "$work/nocmd.err" ] || fail "without the interpreter's program it said: $(cat "$work/nocmd.err")"
diff -r "$work/ref" "$work/nocmd" >/dev/null || fail "without the interpreter's program it records differently"
# ... but art that is no plain file goes to a child: a line saying the
# program is missing, the error report, a key, status 0.
ln -s /dev/null "$home/ko-whisk.asc"
record nocmd-device "$prefix/bin/whisker-record" || fail "status $? without the interpreter"
# (The line before it says the art is no plain file.)
[ "$(tail -n 1 "$work/nocmd-device.err")" = "whisker-record: whisker-cmd not found in $prefix/bin or $prefix/lib/whisker20" ] ||
  fail "without the interpreter it said: $(cat "$work/nocmd-device.err")"
grep -qP '\trun_command\t.*\terror 5' "$work/nocmd-device/trace.tsv" || fail "no error 5 without the interpreter"
rm "$home/ko-whisk.asc"
mv "$work/whisker-cmd" "$prefix/lib/whisker20/whisker-cmd"

# Both programs answer --help and --version without a display.
for p in whisker whisker-record; do
  # Into a file first: a pipe that head closes after its first line would
  # make a longer usage text fail on the write after it (a broken pipe).
  (cd "$home" && env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$p" --help) >"$work/help" || fail "$p --help"
  head -1 "$work/help" | grep -q "^Usage: $p " || fail "$p --help"
  (cd "$home" && "$prefix/bin/$p" --version) | grep -q "^$p " || fail "$p --version"
done
echo "install_test: ok" >&2
