#!/usr/bin/env bash
# The show in a real window, under Xvfb, typed to with xdotool.
#
#   window_test.sh BINARY_DIR SOURCE_DIR CASE
#
# CASE is one of
#   picture   the key prompt in the window matches the recorder's picture of
#             the same moment for the same time of day; then the menu is
#             answered, the show runs to its end, the window goes, status 0
#   picture_gpu, picture_software
#             the same through SDL's renderer and through the window surface
#             (with no GL library loaded at all)
#   fullscreen_wm, fullscreen_bare
#             F11 at the key prompt, with openbox and with no window
#             manager: the window covers the screen, the picture is centred
#             with bars and matches the recorder's; F11 again gives the
#             window back at its size with the same picture
#   fullscreen_start
#             --fullscreen with no window manager: the same from the start
#   nosound   no audio device: the show runs silently and says so once
#   close1 … close7
#             the window closed in that scene: the program ends at once, 0
#   close_child
#             the window closed while a command that never ends runs: the
#             program ends, 0, and no process of that command is left
#   options   --scale 1 opens a 640x480 window; --mute opens no sound device
#             (no line about a missing one even where there is none)
#   destroyed, destroyed_child
#             the window destroyed from outside (xdotool windowclose), in
#             the ring burst and while a command with a daemon of its own
#             runs: ends at once, 0, no X error, no process left
#   hangup_child
#             SIGHUP while that command runs: the program dies of SIGHUP
#             and no process of the command is left
#   quit_child
#             SIGQUIT (Ctrl+\\ at a terminal) while that command runs, the
#             art through --art: the program dies of SIGQUIT, no process of
#             the command is left, and the private art directory is gone
#   ignored_hangup
#             started with SIGHUP ignored (nohup): SIGHUP while the command
#             runs changes nothing; closing the window ends it as usual
#   lost_display
#             the X server goes away while that command runs, the art
#             through --art: one line, status 1, no process of the command
#             left, the private art directory gone
#   no_display
#             DISPLAY names a display that is not there: one line with the
#             name and SDL's reason, status 1
#   screenshots
#             three Ctrl+F5 within a second: three files, none overwritten
#   huge_window
#             the window made 10000x10000 and back (through SDL's renderer):
#             what the huge size took is given back
#   uncovered another window over the whole picture at the key prompt, and
#             gone again: the picture is drawn again where it was (the
#             prompt stands still, so nothing else would draw it)
#   identity  the window's class (WM_CLASS) is the desktop entry's
#             StartupWMClass, and its icon (_NET_WM_ICON) has the pixels of
#             the installed 64-pixel icon
#   pause     Pause in the title: the picture and the sound stand (the
#             sound device plays only silence) until the next key, which
#             the show never sees; then both go on, and Pause at the key
#             prompt and a key leave the prompt where it was; the show
#             then ends as ever
#   screenshot
#             started in the source tree's pack/ (as ./run does), Ctrl+F5
#             saves its 1280x960 picture in the home directory, says so,
#             and leaves nothing in pack/ (never over an older picture:
#             the screenshots case)
#
# Every key waits for the window to show what it answers (the key prompt,
# the screen mode question, the paging question, each matched against the
# recorder's picture of it), and every check on a command waits for the
# command itself to say it started or ended: on a loaded machine the show
# lags the wall clock by seconds. The few fixed times left only place a
# close inside a scene (the scenes start about 0, 2.5, 5.3 and 7.2 s after
# the window opens), where a lagging show is closed a scene early at worst.
# Every wait is bounded, and generously, so a fault fails instead of
# hanging. Nothing here checks how long anything took.
set -euo pipefail

bin=$(cd "$1" && pwd) src=$(cd "$2" && pwd) case=$3
skip=77

for tool in Xvfb xdotool xwd convert compare faketime; do
  command -v "$tool" >/dev/null || { echo "window_test: $tool is missing, skipped" >&2; exit $skip; }
done
[ -x "$bin/x_close" ] || { echo "window_test: x_close was not built, skipped" >&2; exit $skip; }

if [ "${WINDOW_TEST_INNER:-}" != 1 ]; then
  # A server of its own for each case. Xvfb picks a free display number
  # itself and names it once it takes connections (-displayfd), so cases
  # running side by side, here or in other work trees, never share one; a
  # number chosen by us could race another run to the same server.
  screen=1600x1200x24
  case $case in fullscreen_*) screen=1920x1080x24 ;; esac
  number_file=$(mktemp)
  # -noreset: by default the server starts over whenever its last client
  # leaves; here clients come and go all the time (every xdotool, xwd and
  # xprop) while the program connects, and no case needs a fresh server.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 400); do
    [ -s "$number_file" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  number=$(head -n 1 "$number_file" | tr -dc 0-9)
  rm -f "$number_file"
  if [ -z "$number" ]; then
    kill "$xvfb" 2>/dev/null || true
    echo "window_test $case: Xvfb did not start" >&2
    exit 1
  fi
  status=0
  # A case that ends the server itself leaves a mark first: the shell reaps
  # its children as they end, so the id of one gone may by now be another
  # program's, which a kill here would end.
  ended_mark=$(mktemp -u)
  WINDOW_TEST_INNER=1 WINDOW_TEST_XVFB=$xvfb WINDOW_TEST_XVFB_ENDED=$ended_mark DISPLAY=":$number" "$0" "$@" || status=$?
  [ -e "$ended_mark" ] || kill "$xvfb" 2>/dev/null || true
  rm -f "$ended_mark"
  wait "$xvfb" 2>/dev/null || true
  exit "$status"
fi

work=$(mktemp -d)
pid=
# Ends a job of this shell, only while it is still running: once it has
# ended, the shell has reaped it and its id may be another program's.
end_job() {
  if [ -n "$2" ] && jobs -rp | grep -qx "$2"; then kill "$1" "$2" 2>/dev/null || true; fi
}
cleanup() {
  end_job -KILL "$pid"
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
cp "$src/pack/ko-whisk.asc" .

fail() { echo "window_test $case: $*" >&2; [ -s "$work/err" ] && sed 's/^/  whisker: /' "$work/err" >&2; exit 1; }

# The X and SDL libraries leave allocations for the process's end: not ours.
export ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0
unset WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$work

start=
whisker_args=()
# Starts whisker (with any VAR=value before it, and whisker_args after it)
# and waits for its window.
start_whisker() {
  env "$@" "$bin/whisker" "${whisker_args[@]}" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 1 400); do
    wid=$(xdotool search --name '^Whisker #20$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || fail "ended before its window opened"
    sleep 0.05
  done
  [ -n "$wid" ] || fail "no window after 20 s"
  start=$(date +%s.%N)
  xdotool mousemove --window "$wid" 20 20 >/dev/null 2>&1 || true
  xdotool windowfocus --sync "$wid" >/dev/null 2>&1 || true
}

# The window the program has now, into `wid`: SDL's GPU renderer may put a
# window of its own in place of the one first found, so every step that
# names the window looks it up again when the one it had is gone. The
# program's own window (by its _NET_WM_PID) when it names one, else the
# newest of that title.
follow_window() {
  local found
  found=$(xdotool search --all --pid "$pid" --name '^Whisker #20$' 2>/dev/null | tail -1 || true)
  [ -n "$found" ] || found=$(xdotool search --name '^Whisker #20$' 2>/dev/null | tail -1 || true)
  [ -n "$found" ] || return 1
  wid=$found
}

# Sleeps until `seconds` after the window opened.
at() {
  local left
  left=$(awk -v s="$start" -v d="$1" -v n="$(date +%s.%N)" 'BEGIN { printf "%.3f", s + d - n }')
  [ "${left:0:1}" = - ] || sleep "$left"
}

type_keys() { xdotool type --delay 60 "$1"; }
key() { xdotool key --delay 60 "$@"; }

# Waits for whisker to end (bounded); sets `status`.
wait_end() {
  local limit=$1
  for _ in $(seq 1 $((limit * 20))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then fail "still running ${limit} s later"; fi
  status=0
  wait "$pid" || status=$?
  pid=
}

# Closes the window; the program must be gone within a few seconds.
close_now() {
  kill -0 "$pid" 2>/dev/null || fail "ended on its own before the close"
  "$bin/x_close" 2 || fail "x_close found no window"
  wait_end 5
  [ "$status" = 0 ] || fail "status $status after the close"
  if xdotool search --name '^Whisker #20$' >/dev/null 2>&1; then fail "the window is still there"; fi
}

# The show's command finished: its child came and went. The bundled
# interpreter runs in process, so a case that waits for it has COMSPEC name
# slow_interpreter, which runs as a child and notes in command.log when it
# starts and when it is about to end (looking for the child itself missed
# it now and then on a loaded machine).
wait_command_done() {
  for _ in $(seq 1 2400); do
    grep -qx ended command.log 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || fail "ended during the command ($(tr '\n' ' ' <command.log 2>/dev/null || echo 'it never started'))"
    sleep 0.05
  done
  fail "the command did not come and go within 120 s"
}

no_sound_lines() { grep -c '^whisker: no sound' "$work/err" || true; }

# Pixels of the window's picture (xwd file $1, the picture at geometry $2)
# that differ from the recorder's picture $3 (default: the key prompt) by
# more than the fuzz. The window's 2x scaling is exact, so the prompt
# matches to the pixel; the margin is for a filter, yet tight enough that a
# credit still being typed (about 1 % of the picture) does not pass for the
# prompt. Other sizes are read back at each source pixel's centre, where the
# blocks are pure.
prompt_difference() {
  local how=(-filter box -resize '640x480!')
  [ "$2" = 1280x960+0+0 ] || how=(-sample '640x480!')
  convert "$1" -crop "$2" +repage "${how[@]}" -type TrueColor shot.png
  convert "${3:-ref/scene-4.png}" -type TrueColor ref.png
  local diff
  diff=$(compare -metric AE -fuzz 12% shot.png ref.png null: 2>&1 || true)
  echo "${diff%% *}"
}

# Waits until the window shows the recorder's picture $3 (default: the key
# prompt; the window's picture at geometry $1 of what xwd grabs with $2),
# up to 400 looks: on a loaded machine each look takes a second or more,
# and the show itself lags. Sets `best`.
wait_for_prompt() {
  best=
  local grab=$2
  for _ in $(seq 1 400); do
    if ! xwd -silent $grab >shot.xwd 2>/dev/null; then
      [ "${grab%% *}" = -id ] || fail "xwd failed"
      follow_window || fail "xwd failed, and the program has no window"
      grab="-id $wid"
      xwd -silent $grab >shot.xwd 2>/dev/null || fail "xwd failed"
    fi
    best=$(prompt_difference shot.xwd "$1" "${3:-}")
    [ "${best%.*}" = 0 ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "ended while waiting for ${4:-the key prompt}"
    sleep 0.25
  done
  fail "${4:-the key prompt} never matched the recorder's picture ($best of 307200 pixels differ)"
}

# The show's three questions answered as a user does, each when the window
# shows it: any key at the key prompt, the screen mode, then the paging.
# The pictures come from record_questions, for the same time of day.
answer_questions() {
  wait_for_prompt 1280x960+0+0 "-id $wid"
  type_keys ' '
  wait_for_prompt 1280x960+0+0 "-id $wid" ref_mode/scene-5.png "the screen mode question"
  type_keys "$1"; key Return
  wait_for_prompt 1280x960+0+0 "-id $wid" ref_paging/scene-5.png "the paging question"
  type_keys "$2"; key Return
}

# The window's geometry as WIDTHxHEIGHT+X+Y.
geometry() {
  local shell
  shell=$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null) || { follow_window && shell=$(xdotool getwindowgeometry --shell "$wid"); }
  eval "$shell"
  echo "${WIDTH}x${HEIGHT}+${X}+${Y}"
}

# After F11: looks (up to 30 s) until the window's size is $1 (or, with
# "not", is no longer $2); sets `g` to the geometry seen last.
wait_for_size() {
  for _ in $(seq 1 120); do
    g=$(geometry)
    if [ "$1" = not ]; then [ "${g%%+*}" != "$2" ] && return 0; else [ "${g%%+*}" = "$1" ] && return 0; fi
    sleep 0.25
  done
  return 0
}

# GL libraries mapped into the process that owns the window (faketime
# starts whisker as a child of its own).
gl_libraries() {
  local owner; owner=$(xdotool getwindowpid "$wid" 2>/dev/null) || { follow_window && owner=$(xdotool getwindowpid "$wid"); }
  [ -r "/proc/$owner/maps" ] || fail "cannot read the memory map of process $owner"
  grep -q 'whisker' "/proc/$owner/cmdline" || fail "process $owner is not whisker"
  grep -cE 'libGL|libEGL|libOpenGL|gallium|swrast|dri\.so' "/proc/$owner/maps" || true
}

# An interpreter that never ends, with a daemon of its own in another
# session; both note their ids in pids.
printf '%s\n' '#!/bin/sh' 'echo $$ >>"$(dirname "$0")/pids"' \
  'setsid sh -c '"'"'echo $$ >>"$0/pids"; exec sleep 100000'"'"' "$(dirname "$0")" </dev/null >/dev/null 2>&1 &' \
  'exec sleep 100000' >forever_daemon
chmod +x forever_daemon

# The state of process $1 if it is one this case started (a noted process
# that ended leaves its id free, and another test's process may have it by
# now: ours carry this case's XDG_RUNTIME_DIR); nothing otherwise.
our_state() {
  tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$work" || return 0
  awk '/^State:/ {print $2}' "/proc/$1/status" 2>/dev/null || true
}

# No process the command started is still there (a zombie has ended).
no_process_left() {
  sleep 0.2
  while read -r p; do
    state=$(our_state "$p")
    if [ -n "$state" ] && [ "$state" != Z ]; then kill -KILL "$p" 2>/dev/null; fail "process $p of the command is still there ($state)"; fi
  done <pids
}

# The time of day seeds the colours; both programs see 12:34:56.00.
record_prompt() {
  "$bin/whisker-record" --out ref --time 12:34:56.00 --keys ' 0\rn\r' >/dev/null 2>&1 || fail "the recorder failed"
}
# The recorder's pictures of the key prompt (ref/scene-4.png) and, where it
# runs out of keys, of each question (scene-5.png); whisker_args gets the
# same time of day unless $1 is "faked" (the clock is faked instead).
record_questions() {
  record_prompt
  local status=0
  "$bin/whisker-record" --out ref_mode --time 12:34:56.00 --keys ' ' >/dev/null 2>&1 || status=$?
  [ "$status" = 3 ] && [ -s ref_mode/scene-5.png ] || fail "no recorder's picture of the screen mode question ($status)"
  status=0
  "$bin/whisker-record" --out ref_paging --time 12:34:56.00 --keys ' 0\r' >/dev/null 2>&1 || status=$?
  [ "$status" = 3 ] && [ -s ref_paging/scene-5.png ] || fail "no recorder's picture of the paging question ($status)"
  [ "${1:-}" = faked ] || whisker_args+=(--time 12:34:56.00)
}
faked_time=(FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f '@2026-12-22 12:34:56 i0')

case $case in
  picture|picture_gpu|picture_software)
    [ "$case" = picture ] || whisker_args=(--renderer "${case#picture_}")
    record_questions faked
    start_whisker WHISKER_REPORT=1 "${faked_time[@]}"
    # The prompt waits from about 9.4 s; look until the picture settles on it.
    at 9
    wait_for_prompt 1280x960+0+0 "-id $wid"
    echo "window_test $case: $best of 307200 pixels differ ($(grep 'drawing with' "$work/err" || true))" >&2
    [ -n "${WINDOW_TEST_KEEP:-}" ] && cp shot.png ref.png "$WINDOW_TEST_KEEP"/
    case $case in
      picture_software) [ "$(gl_libraries)" = 0 ] || fail "a GL library is loaded on the surface path" ;;
      picture_gpu) [ "$(gl_libraries)" != 0 ] || fail "no GL library on the GPU path" ;;
    esac
    answer_questions 0 n
    wait_end 90
    [ "$status" = 0 ] || fail "status $status at the end of the show"
    if xdotool search --name '^Whisker #20$' >/dev/null 2>&1; then fail "the window is still there"; fi
    [ "$(no_sound_lines)" -le 1 ] || fail "said more than once that there is no sound"
    ;;
  fullscreen_wm|fullscreen_bare)
    if [ "$case" = fullscreen_wm ]; then
      command -v openbox >/dev/null || { echo "window_test: openbox is missing, skipped" >&2; exit $skip; }
      # The window manager is the test's, not the program's: one that ends
      # before it is up (seen once on a loaded machine) gets another try.
      # Its own files in a home of its own, apart from cases running beside.
      wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
      for attempt in 1 2 3; do
        HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache openbox >"$work/openbox.log" 2>&1 &
        wm=$!
        # (bounded, and generous: on a loaded machine openbox takes seconds to start)
        for _ in $(seq 1 400); do wm_up && break; kill -0 "$wm" 2>/dev/null || break; sleep 0.05; done
        wm_up && break
        end_job -TERM "$wm"
        echo "window_test $case: openbox attempt $attempt: not up ($(tail -n 2 "$work/openbox.log" | tr '\n' ' '))" >&2
      done
      wm_up || fail "openbox did not start"
    fi
    record_prompt
    start_whisker "${faked_time[@]}"
    at 9
    # Windowed first, so the prompt is up before the switch.
    wait_for_prompt 1280x960+0+0 "-id $wid"
    xdotool windowfocus --sync "$wid" >/dev/null 2>&1 || true
    key F11
    wait_for_size 1920x1080
    [ "${g%%+*}" = 1920x1080 ] || fail "full screen is $g, not the screen's 1920x1080"
    # The whole screen: the 4:3 picture in the middle, black bars beside it.
    wait_for_prompt 1440x1080+240+0 "-root"
    bars=$(convert shot.xwd \( +clone -crop 240x1080+0+0 \) \( -clone 0 -crop 240x1080+1680+0 \) -delete 0 \
             -append -format '%[fx:maxima]' info: 2>/dev/null)
    [ "$bars" = 0 ] || fail "the bars beside the full-screen picture are not black ($bars)"
    echo "window_test $case: full screen $g, $best of 307200 pixels differ" >&2
    key F11
    wait_for_size 1280x960
    [ "${g%%+*}" = 1280x960 ] || fail "back from full screen the window is $g, not 1280x960"
    wait_for_prompt 1280x960+0+0 "-id $wid"
    close_now
    end_job -TERM "${wm:-}"
    ;;
  uncovered)
    record_prompt
    start_whisker "${faked_time[@]}"
    at 9
    wait_for_prompt 1280x960+0+0 "-id $wid"
    # A magenta picture in a window of its own over the whole of ours (no
    # window manager: it stands where it is put), as a dialog would.
    display -geometry "$(geometry)" -size 1280x960 xc:magenta >/dev/null 2>&1 &
    cover=$!
    covered=
    for _ in $(seq 1 200); do
      xwd -silent -id "$wid" >shot.xwd 2>/dev/null || true
      covered=$(prompt_difference shot.xwd 1280x960+0+0)
      [ "${covered%.*}" -gt 150000 ] 2>/dev/null && break
      sleep 0.1
    done
    [ "${covered%.*}" -gt 150000 ] 2>/dev/null || { end_job -TERM "$cover"; fail "the other window never covered the picture ($covered pixels differ)"; }
    end_job -TERM "$cover"
    wait "$cover" 2>/dev/null || true
    wait_for_prompt 1280x960+0+0 "-id $wid" "" "the key prompt drawn again once uncovered"
    echo "window_test $case: $covered pixels covered, the prompt back" >&2
    close_now
    ;;
  fullscreen_start)
    record_prompt
    whisker_args=(--fullscreen)
    start_whisker "${faked_time[@]}"
    at 9
    g=$(geometry)
    [ "${g%%+*}" = 1920x1080 ] || fail "--fullscreen gave a window of $g, not the screen's 1920x1080"
    wait_for_prompt 1440x1080+240+0 "-root"
    echo "window_test $case: full screen $g, $best of 307200 pixels differ" >&2
    key F11
    wait_for_size not 1920x1080
    [ "${g%%+*}" != 1920x1080 ] || fail "F11 did not leave full screen ($g)"
    close_now
    ;;
  nosound)
    record_questions
    start_whisker SDL_AUDIODRIVER=no-such-device
    answer_questions 0 n
    wait_end 90
    [ "$status" = 0 ] || fail "status $status at the end of a silent show"
    [ "$(no_sound_lines)" = 1 ] || fail "expected one line saying there is no sound"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "more than that one line on standard error"
    ;;
  options)
    whisker_args=(--scale 1 --mute)
    start_whisker SDL_AUDIODRIVER=no-such-device
    at 1.5
    geometry=$(xdotool getwindowgeometry "$wid" | awk '/Geometry:/ {print $2}')
    [ "$geometry" = 640x480 ] || fail "--scale 1 gave a window of $geometry"
    close_now
    [ "$(no_sound_lines)" = 0 ] || fail "--mute still looked for a sound device"
    ;;
  identity)
    whisker_args=(--mute)
    start_whisker
    # The window is found by its title; the icon is set a moment after the
    # window is made, which on a loaded machine can be a while.
    for _ in $(seq 1 200); do
      xprop -id "$wid" _NET_WM_ICON 2>/dev/null | grep -q '=' && break
      sleep 0.1
    done
    wm_class=$(xprop -id "$wid" WM_CLASS)
    startup_class=$(sed -n 's/^StartupWMClass=//p' "$src/dist/whisker20.desktop")
    [ -n "$startup_class" ] || fail "the desktop entry has no StartupWMClass"
    [ "$wm_class" = "WM_CLASS(STRING) = \"$startup_class\", \"$startup_class\"" ] ||
      fail "the window's class is not the desktop entry's $startup_class: $wm_class"
    # _NET_WM_ICON: width, height, then one ARGB number a pixel.
    xprop -id "$wid" -notype 32c _NET_WM_ICON | sed 's/^[^=]*= *//; s/, */\n/g' >icon.txt
    [ "$(head -2 icon.txt | paste -sd x)" = 64x64 ] || fail "the window's icon is $(head -2 icon.txt | paste -sd x), not 64x64"
    convert "$bin/icons/whisker20-64.png" -depth 8 rgba:- | od -An -v -tu1 -w4 |
      awk '{ printf "%u\n", $4 * 16777216 + $1 * 65536 + $2 * 256 + $3 }' >png.txt
    tail -n +3 icon.txt | cmp -s - png.txt || fail "the window's icon differs from the 64-pixel icon"
    echo "window_test $case: $wm_class; _NET_WM_ICON 64x64, the icon's pixels" >&2
    close_now
    ;;
  pause)
    record_questions
    sound=$work/sound.raw
    start_whisker SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$sound"
    # In the title, whose picture moves at every frame; the fanfare follows.
    at 1
    key Pause
    sleep 0.5
    xwd -silent -id "$wid" >held1.xwd || fail "xwd failed"
    s1=$(stat -c %s "$sound" 2>/dev/null || echo 0)
    sleep 1.5
    xwd -silent -id "$wid" >held2.xwd || fail "xwd failed"
    s2=$(stat -c %s "$sound" 2>/dev/null || echo 0)
    moved=$(compare -metric AE held1.xwd held2.xwd null: 2>&1 || true)
    [ "${moved%% *}" = 0 ] || fail "paused, the picture still moved (${moved%% *} pixels)"
    # What the device played while paused: silence only.
    loud=$(tail -c +"$((s1 + 1))" "$sound" | head -c "$((s2 - s1))" | od -An -v -tu1 | tr -s ' ' '\n' | grep -cv '^0*$' || true)
    [ "$loud" = 0 ] || fail "paused, the sound went on ($loud of $((s2 - s1)) bytes not silent)"
    key x
    sleep 1.5
    xwd -silent -id "$wid" >after.xwd || fail "xwd failed"
    moved=$(compare -metric AE held2.xwd after.xwd null: 2>&1 || true)
    [ "${moved%% *}" != 0 ] || fail "after a key the picture still stood"
    # The key prompt: a Pause and a key there are the pause's, not the show's.
    wait_for_prompt 1280x960+0+0 "-id $wid"
    key Pause
    sleep 0.3
    type_keys x
    sleep 1
    wait_for_prompt 1280x960+0+0 "-id $wid" "" "the key prompt after a pause"
    type_keys ' '
    wait_for_prompt 1280x960+0+0 "-id $wid" ref_mode/scene-5.png "the screen mode question"
    type_keys 0; key Return
    wait_for_prompt 1280x960+0+0 "-id $wid" ref_paging/scene-5.png "the paging question"
    type_keys n; key Return
    wait_end 90
    [ "$status" = 0 ] || fail "status $status at the end of the show"
    total=$(stat -c %s "$sound")
    # The sound went on after the pauses. (Not counted against the
    # recorder's: SDL's disk driver starts its file afresh each time the
    # device wakes from a silence, and under load it sleeps between notes
    # at other moments, so the file holds the sound since the last wake.)
    sounding() { od -An -v -tu1 | tr -s ' ' '\n' | grep -cv '^0*$' || true; }
    ours=$(sounding <"$sound")
    [ "$ours" -gt 0 ] || fail "no sound after the pauses"
    echo "window_test $case: held silent while paused; $ours sounding bytes after (the recorder's show: $(tail -c +45 ref/show.wav | sounding))" >&2
    ;;
  screenshot)
    mkdir "$work/home"
    before=$(ls -A "$src/pack")
    whisker_args=(--mute)
    cd "$src/pack"
    start_whisker -u XDG_PICTURES_DIR HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
    cd "$work"
    at 3
    key ctrl+F5
    for _ in $(seq 1 600); do grep -q 'screenshot saved as' "$work/err" && break; sleep 0.1; done
    grep -q "^whisker: screenshot saved as $work/home/whisker-[0-9-]*\.png$" "$work/err" ||
      fail "the picture was not saved in the home directory, or the message does not say so"
    shots=("$work"/home/whisker-*.png)
    [ "${#shots[@]}" = 1 ] || fail "${#shots[@]} pictures in the home directory"
    for shot in "${shots[@]}"; do
      [ "$(identify -format %wx%h "$shot")" = 1280x960 ] || fail "$shot is not 1280x960"
    done
    [ "$(ls -A "$src/pack")" = "$before" ] || fail "a picture landed in pack/"
    close_now
    ;;
  close1) start_whisker; at 1.2; close_now ;;
  close2) start_whisker; at 3.9; close_now ;;
  close3) start_whisker; at 6.2; close_now ;;
  close4) start_whisker; at 8.3; close_now ;;
  close5)
    record_questions
    start_whisker
    wait_for_prompt 1280x960+0+0 "-id $wid"
    type_keys ' '
    wait_for_prompt 1280x960+0+0 "-id $wid" ref_mode/scene-5.png "the screen mode question"
    close_now
    ;;
  close6|close7)
    printf '#!/bin/sh\necho started >>"%s/command.log"\n"%s/whisker-cmd" "$@"\nsleep 0.5\necho ended >>"%s/command.log"\n' \
      "$work" "$bin" "$work" >slow_interpreter
    chmod +x slow_interpreter
    record_questions
    start_whisker COMSPEC="$work/slow_interpreter"
    answer_questions 0 n
    wait_command_done
    # The wireframe takes about 5.6 s, the closing credits 3.2 s; a show
    # that lags only moves the close earlier.
    if [ "$case" = close6 ]; then sleep 2.5; else sleep 6.0; fi
    close_now
    ;;
  close_child)
    cat >forever <<'EOF'
#!/bin/sh
echo $$ >>"$(dirname "$0")/pids"
sleep 100000 &
echo $! >>"$(dirname "$0")/pids"
wait
EOF
    chmod +x forever
    record_questions
    start_whisker COMSPEC="$work/forever"
    answer_questions 0 n
    # (bounded, and generous: on a loaded machine the show and the
    # command's start lag the schedule above by seconds)
    for _ in $(seq 1 1200); do [ -s pids ] && [ "$(wc -l <pids)" -ge 2 ] && break; sleep 0.05; done
    [ "$(wc -l <pids 2>/dev/null || echo 0)" -ge 2 ] || fail "the command never started"
    sleep 1
    close_now
    sleep 0.2
    while read -r p; do
      state=$(our_state "$p")
      [ -z "$state" ] || [ "$state" = Z ] || fail "process $p of the command is still there ($state)"
    done <pids
    ;;
  destroyed)
    start_whisker; at 6.2
    xdotool windowclose "$wid"
    wait_end 5
    [ "$status" = 0 ] || fail "status $status after the window was destroyed"
    if grep -q 'X Error' "$work/err"; then fail "an X error was reported"; fi
    ;;
  destroyed_child|hangup_child)
    record_questions
    start_whisker COMSPEC="$work/forever_daemon"
    answer_questions 0 n
    # (bounded, and generous: on a loaded machine the show and the
    # command's start lag the schedule above by seconds)
    for _ in $(seq 1 1200); do [ -s pids ] && [ "$(wc -l <pids)" -ge 2 ] && break; sleep 0.05; done
    [ "$(wc -l <pids 2>/dev/null || echo 0)" -ge 2 ] || fail "the command never started"
    sleep 0.5
    if [ "$case" = destroyed_child ]; then
      xdotool windowclose "$wid"
      wait_end 5
      [ "$status" = 0 ] || fail "status $status after the window was destroyed"
      if grep -q 'X Error' "$work/err"; then fail "an X error was reported"; fi
    else
      kill -HUP "$pid"
      wait_end 5
      [ "$status" = 129 ] || fail "status $status after SIGHUP, not death by it (129)"
    fi
    no_process_left
    ;;
  quit_child|ignored_hangup|lost_display)
    mkdir "$work/tmp"
    cp ko-whisk.asc other.asc
    whisker_args=(--art other.asc)
    record_questions
    if [ "$case" = ignored_hangup ]; then
      # As nohup leaves it: ignored before the program starts.
      (trap '' HUP; exec env TMPDIR="$work/tmp" COMSPEC="$work/forever_daemon" "$bin/whisker" "${whisker_args[@]}") \
        >"$work/out" 2>"$work/err" &
      pid=$!
      for _ in $(seq 1 400); do
        wid=$(xdotool search --name '^Whisker #20$' 2>/dev/null | head -1 || true)
        [ -n "$wid" ] && break
        sleep 0.05
      done
      [ -n "$wid" ] || fail "no window after 20 s"
      start=$(date +%s.%N)
      xdotool windowfocus --sync "$wid" >/dev/null 2>&1 || true
    else
      # SIGQUIT at its default, as at a terminal: a script's background
      # job starts with it ignored, and the program keeps it so.
      start_whisker --default-signal=QUIT TMPDIR="$work/tmp" COMSPEC="$work/forever_daemon"
    fi
    answer_questions 0 n
    for _ in $(seq 1 1200); do [ -s pids ] && [ "$(wc -l <pids)" -ge 2 ] && break; sleep 0.05; done
    [ "$(wc -l <pids 2>/dev/null || echo 0)" -ge 2 ] || fail "the command never started"
    [ -n "$(ls -A "$work/tmp")" ] || fail "no private art directory was made"
    sleep 0.5
    case $case in
      quit_child)
        kill -QUIT "$pid"
        wait_end 5
        [ "$status" = 131 ] || fail "status $status after SIGQUIT, not death by it (131)"
        ;;
      ignored_hangup)
        kill -HUP "$pid"
        sleep 1
        kill -0 "$pid" 2>/dev/null || fail "ended by a SIGHUP it was started ignoring"
        xdotool windowclose "$wid"
        wait_end 5
        [ "$status" = 0 ] || fail "status $status after the window was closed"
        ;;
      lost_display)
        : >"$WINDOW_TEST_XVFB_ENDED"
        kill "$WINDOW_TEST_XVFB"
        wait_end 10
        [ "$status" = 1 ] || fail "status $status with the display gone"
        grep -q 'lost the connection to the display' "$work/err" || fail "no line about the display"
        ;;
    esac
    no_process_left
    [ -z "$(ls -A "$work/tmp")" ] || fail "the private art directory stayed: $(ls -A "$work/tmp")"
    ;;
  no_display)
    status=0
    DISPLAY=:999 "$bin/whisker" 2>"$work/err" || status=$?
    [ "$status" = 1 ] || fail "status $status with no display"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "not one line"
    grep -q ':999' "$work/err" || fail "the display's name is not in the message"
    grep -q 'not available' "$work/err" || fail "SDL's reason is not in the message"
    if grep -q 'not set' "$work/err"; then fail "says DISPLAY is not set"; fi
    ;;
  screenshots)
    start_whisker; at 1
    key ctrl+F5 ctrl+F5 ctrl+F5
    for _ in $(seq 1 1200); do [ "$(grep -c 'screenshot saved' "$work/err" || true)" -ge 3 ] && break; sleep 0.05; done
    [ "$(grep -c 'screenshot saved' "$work/err" || true)" = 3 ] || fail "not three screenshots reported"
    n=$(ls whisker-*.png 2>/dev/null | wc -l)
    [ "$n" = 3 ] || fail "$n screenshot files for three saves: $(ls whisker-*.png 2>/dev/null | tr '\n' ' ')"
    for f in $(grep -o '/[^ ]*\.png' "$work/err"); do
      [ "$(identify -format '%wx%h' "$f")" = 1280x960 ] || fail "$f is not a 1280x960 picture"
    done
    ;;
  huge_window)
    # AddressSanitizer keeps up to 256 MB of freed blocks in quarantine (to
    # catch a use after free), which the resident size counts as ours. A
    # small quarantine still catches a use of what was freed last, and
    # leaves what the program holds to be measured.
    ASAN_OPTIONS=$ASAN_OPTIONS:quarantine_size_mb=8
    whisker_args=(--renderer gpu)
    start_whisker; at 3
    # The program's own memory (env became the program: $pid is it), not
    # that of the process a window found early names: the GPU renderer may
    # have replaced that window since, and each resize looks the window up.
    rss() { awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$pid/status"; }
    resize() {
      for _ in $(seq 1 40); do
        follow_window && xdotool windowsize "$wid" "$1" "$2" 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || fail "ended while its window was resized"
        sleep 0.25
      done
      fail "no window of the program's to make $1x$2"
    }
    before=$(rss)
    resize 10000 10000; sleep 2
    huge=$(rss)
    resize 1280 960
    # The huge buffers go when a frame is drawn at the new size: on a busy
    # machine that can take a while, so look for up to 20 s.
    for _ in $(seq 1 40); do
      sleep 0.5
      after=$(rss)
      [ $((after - before)) -lt 100 ] && break
    done
    echo "window_test $case: ${before} MB, ${huge} MB at 10000x10000, ${after} MB back at 1280x960" >&2
    [ $((after - before)) -lt 100 ] || fail "kept $((after - before)) MB after the window went back"
    ;;
  *) echo "window_test: unknown case $case" >&2; exit 2 ;;
esac
echo "window_test $case: ok" >&2
