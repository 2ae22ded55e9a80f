#!/usr/bin/env bash
# The recorder's shared videos beside ffmpeg, as a publisher weighs them:
#   bench/video_figures.sh RECORDER [ROUNDS [BEFORE-RECORDER]]
# Records the paced show (a second before every key, the art in mode 2 paged)
# at 1080 lines as the lossless .mkv, then as the default .mp4 and .webm, and
# prints for each: its size per second of show, its PSNR against the
# lossless file, and the CPU its making took beside ffmpeg's making the same
# file from the lossless file's frames with the same settings. ffmpeg has to
# decode those frames first: that decoding is measured alone in the same
# rounds and taken off, so the ratio sets encoder against encoder (ours
# runs the show, scales and converts; ffmpeg converts with swscale). The
# medians of ROUNDS rounds (default 3), each recorder and ffmpeg in turn;
# with BEFORE-RECORDER (another commit's), its default files' size, PSNR
# and speed too, in the same rounds.
set -euo pipefail
rec=$(realpath "${1:?usage: video_figures.sh RECORDER [ROUNDS]}")
rounds=${2:-3}
before=""
[ -n "${3:-}" ] && before=$(realpath "$3")
here=$(cd "$(dirname "$0")/.." && pwd)
command -v ffmpeg >/dev/null || { echo "  ffmpeg is not installed: no video figures"; exit 0; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

calc() { awk "BEGIN { printf \"%s\", ($1) }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
figure() {
  local verdict=""
  if [ -n "$3" ]; then verdict=$([ "$4" = 1 ] && echo ok || echo MISSED); fi
  printf '  %-54s %-24s %-28s %s\n' "$1" "$2" "${3:+aim: $3}" "$verdict"
}
# run VAR COMMAND...: runs it, sets VAR_cpu (user + system seconds of it and
# its children) and VAR_wall.
run() {
  local var=$1 t
  shift
  t=$( { TIMEFORMAT='%U %S %R'; time "$@" >/dev/null 2>&1 </dev/null; } 2>&1 | tail -n 1)
  read -r u s w <<<"$t"
  printf -v "${var}_cpu" '%s' "$(calc "$u + $s")"
  printf -v "${var}_wall" '%s' "$w"
}
record() { # NAME.EXT [OPTION...]; $recorder or ours
  (cd "$here/pack" && "${recorder:-$rec}" --time 12:34:56.78 --keys ' 2\rs\r          ' --key-pause 1 --quiet \
     --out "$dir/out-$1" --video "$dir/$1" "${@:2}")
}
# The mean of the frames' psnr_avg, both in yuv444p. "as-they-come": the
# psnr filter pairs each frame with the other file's latest one at its time,
# as the issue measured (an .mp4's frame times fall a hair before the .mkv's
# milliseconds, so it meets the frame before: the figure counts change, not
# loss); "aligned": both first put on the millisecond grid.
psnr() { # FILE aligned|as-they-come
  local sync=""
  [ "$2" = aligned ] && sync="settb=1/1000,"
  ffmpeg -v error -i "$1" -i "$dir/ref.mkv" -lavfi \
    "[0:v]${sync}format=yuv444p[a];[1:v]${sync}format=yuv444p[b];[a][b]psnr=stats_file=$dir/psnr.txt" \
    -fps_mode passthrough -f null - </dev/null 2>/dev/null
  awk '{for (i = 1; i <= NF; i++) if ($i ~ /^psnr_avg:/) {split($i, a, ":"); v = a[2] == "inf" ? 100 : a[2]; s += v; n++}}
       END {printf "%.2f", n ? s / n : 0}' "$dir/psnr.txt"
}
# ffmpeg's settings for the recorder's defaults (video_setup.cpp): the same
# encoder options, keyframes every 2 s, 8 threads, BT.709 studio range.
keys=(-force_key_frames 'expr:gte(t,n_forced*2)' -g 100000)
ffmpeg_mp4=(-c:v libx264 -preset veryfast -crf 16 -bf 0 -forced-idr 1 -threads 8 "${keys[@]}" -c:a aac -b:a 128k
            -movflags +faststart)
ffmpeg_webm=(-c:v libvpx-vp9 -deadline realtime -cpu-used 6 -row-mt 1 -lag-in-frames 0 -crf 30 -b:v 0 -threads 8
             "${keys[@]}" -c:a libopus -b:a 96k)
convert=(-vf 'scale=out_color_matrix=bt709:out_range=tv,format=yuv420p' -color_primaries bt709 -color_trc bt709
         -colorspace bt709)

echo "whisker-record's shared videos beside ffmpeg: the paced show at 1080 lines, the defaults"
record ref.mkv
length=$(calc "($(stat -c %s "$dir/out-ref.mkv/show.wav") - 44) / 2 / 48000")
for ext in mp4 webm; do
  n=$rounds
  ours=() theirs=() decode=() walls=() old_walls=()
  for ((r = 0; r < n; r++)); do
    run ours record "show.$ext"
    ours+=("$ours_cpu"); walls+=("$ours_wall")
    if [ -n "$before" ]; then
      recorder=$before run old record "before.$ext"
      old_walls+=("$old_wall")
    fi
    args=("ffmpeg_$ext[@]")
    run theirs ffmpeg -v error -y -i "$dir/ref.mkv" -map 0 -fps_mode passthrough "${convert[@]}" "${!args}" "$dir/ff.$ext"
    theirs+=("$theirs_cpu")
    run dec ffmpeg -v error -i "$dir/ref.mkv" -map 0 -fps_mode passthrough -f null -
    decode+=("$dec_cpu")
  done
  o=$(median "${ours[@]}") t=$(median "${theirs[@]}") d=$(median "${decode[@]}") w=$(median "${walls[@]}")
  kib=$(calc "$(stat -c %s "$dir/show.$ext") / 1024 / $length")
  echo "  .$ext ($(calc "int($length * 100) / 100") s of show, median of $n)"
  figure "    size per second of show" "$(calc "int($kib * 10) / 10") KiB/s" "<= 225 KiB/s" "$(calc "$kib <= 225")"
  figure "      ffmpeg's file from the same frames" \
    "$(calc "int($(stat -c %s "$dir/ff.$ext") / 1024 / $length * 10) / 10") KiB/s" "" 1
  p=$(psnr "$dir/show.$ext" as-they-come)
  figure "    PSNR against the lossless file (frames as they come)" "$p dB" ">= 40.3 dB" "$(calc "$p >= 40.3")"
  figure "    PSNR, both on the millisecond grid" "$(psnr "$dir/show.$ext" aligned) dB" "" 1
  figure "      ffmpeg's file, on the grid" "$(psnr "$dir/ff.$ext" aligned) dB" "" 1
  speed=$(calc "$length / $w")
  if [ "$ext" = mp4 ]; then
    figure "    made in $w s" "$(calc "int($speed * 10) / 10")x real time" ">= 5x real time" "$(calc "$speed >= 5")"
  else
    figure "    made in $w s" "$(calc "int($speed * 10) / 10")x real time" "" 1
  fi
  if [ -n "$before" ]; then
    ob=$(calc "$(stat -c %s "$dir/before.$ext") / 1024 / $length") ow=$(median "${old_walls[@]}")
    figure "    before: size per second of show" "$(calc "int($ob * 10) / 10") KiB/s" "" 1
    figure "    before: PSNR (as they come / on the grid)" \
      "$(psnr "$dir/before.$ext" as-they-come) / $(psnr "$dir/before.$ext" aligned) dB" "" 1
    figure "    before: made in $ow s" "$(calc "int($length / $ow * 10) / 10")x real time" "" 1
  fi
  figure "    CPU: whisker-record (show, scaling, encoding)" "$o s" "" 1
  figure "      ffmpeg from the lossless file / its decoding alone" "$t s / $d s" "" 1
  ratio=$(calc "$o / ($t - $d)")
  figure "      whisker-record / ffmpeg's encoding" "$(calc "int($ratio * 100) / 100")x" "<= 0.75x" \
    "$(calc "$ratio <= 0.75")"
done
