#!/usr/bin/env bash
# Converts each clip with frameloom-cli (and with a second build's, given --vs) and with the closest
# one-pass ffmpeg job (frames at 8 fps and 160 x 120 with a palette per frame as GIF, and 32 kbit/s
# mono MP3), and times ffmpeg's bare decoding and scaling of the clip, the decode floor. The runs take
# turns ROUNDS times; times are medians. For each clip it prints side by side:
#   - PSNR and SSIM of the pictures against the source fitted into 160 x 120 at 8 fps by ffmpeg
#     (frameloom's decoded by frameloom-cli decode, the GIF's frames as ffmpeg reads them), and the
#     gaps to two ceilings: the RGB565 ceiling, the scaled source with every pixel rounded to its
#     nearest RGB565 colour, the most a .mox can show with any number of colours; and the practical
#     256-colour ceiling, the best 256 RGB565 colours per frame an offline quantiser finds in the
#     scaled source itself (pngquant at its slowest without dithering, then 8 Lloyd passes with the
#     palette on RGB565 levels, rgb565_lloyd);
#     (an HLG or a PQ clip made from an SDR film is compared with the SDR film instead, so that its
#     PSNR says how much of the film's colours came through the HDR conversion and back);
#   - bytes per second of each output, and whether two builds' sound is the same bytes;
#   - each stage's time (medians), frameloom's frame stage (stage 3) per frame, its time outside the
#     tools, the whole job against the one-pass job and against the decode floor, and the share of
#     the machine's cores it used;
#   - from one more conversion by each build, watched every 10 ms: the reduced video's and the frame
#     images' (temp's) largest size and the most the job's files took on the disk at once, per film
#     second and for a 2 h film.
# Then a PQ ramp from black to 1000 cd/m² as each build's file shows it: from 203 to 1000 cd/m²,
# whether the green levels rise with the light, how many of RGB565's 64 they span and what share of
# that range sits on the brightest. Then, on the 60 s clip, the frame work on one core (taskset -c 0)
# against all of them: stages 2 and 3 together, as the frames are made while the dump writes them; the most memory a conversion of a 2 h film takes against that of the 60 s
# clip; and stage 0 alone on 10 s 3840 x 2160 HLG and PQ clips against ffmpeg's bare decoding of
# each.
#
#   bench/job/convert_bench.sh [BUILD_DIR [ROUNDS]] [--vs OLD_BUILD_DIR]
#                 (default: build, 3; each BUILD_DIR must hold frameloom-cli and Tools/)
#
# Goals, the new build against the old in the same run: every SDR clip within 0.5 dB of the practical
# ceiling, SSIM not lower and bytes per second not higher on every clip; the whole job at most 1.1 x
# the old's; a 2 h film's files at most 2.5 x the old's on the disk at once; on the 60 s clip the
# whole job at most 0.35 x the one-pass job and 2.4 x the decode floor, and the frame work on two cores
# at least 1.8 x as fast as on one; a 2 h film's conversion within 20 MB of the 60 s clip's memory. The
# HLG clip and the PQ clip graded as HDR10 (white at 203 cd/m²) within 3 dB of the sample's own
# PSNR (the PQ clip with white at 100 cd/m² is a stop darker than HDR10's white, and comes out so);
# the ramp's levels rising from 203 to 1000 cd/m², spanning at least 5 and at most a quarter of the
# range on the brightest; stage 0 of each 4K clip at most 1.5 x ffmpeg's bare decoding of it.
set -euo pipefail
cd "$(dirname "$0")/../.."
builds=()
names=()
positional=()
while [ $# -gt 0 ]; do
  case "$1" in
    --vs) [ $# -ge 2 ] || { echo "--vs needs a build folder" >&2; exit 2; }; old=$2; shift 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
builds+=("$(realpath "${positional[0]:-build}")")
names+=(new)
rounds=${positional[1]:-3}
if [ -n "${old:-}" ]; then
  builds+=("$(realpath "$old")")
  names+=(old)
fi
for build in "${builds[@]}"; do
  [ -x "$build/frameloom-cli" ] && [ -d "$build/Tools" ] || { echo "no $build/frameloom-cli or $build/Tools: build first" >&2; exit 1; }
done
lloyd=${builds[0]}/bench/job/rgb565_lloyd
[ -x "$lloyd" ] || { echo "no $lloyd: build the target rgb565_lloyd first" >&2; exit 1; }
command -v pngquant > /dev/null || { echo "no pngquant: scripts/setup.sh installs it" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The source as the player's frames show it, before any coding: fitted into 160 x 120 at its display
# shape and centred on black bars, as mencoder.exe does it. Every picture compared is compared with
# this, and the one-pass job and the decode floor scale the same way.
reference_filter="fps=8,scale=w='min(160,2*round(120*dar/2))':h='min(120,2*round(160/dar/2))',setsar=1,format=rgb24,pad=160:120:(ow-iw)/2:(oh-ih)/2"

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
size() { stat -c %s "$1"; }
quiet_ffmpeg() { ffmpeg -nostdin -hide_banner -loglevel error "$@"; }

# An lutrgb expression that rounds a channel to the level of BITS bits whose shown value (the level's
# bits repeated, as the player widens it) is nearest, the lower on a tie, and gives that shown value.
# The nearest level is the truncated one or one of its neighbours.
nearest_shown() {
  local bits=$1
  local step=$((1 << (8 - bits))) repeat=$((1 << (2 * bits - 8))) top=$(((1 << bits) - 1))
  local expression="" i
  # Registers 1 to 3: the shown values of the three candidates, lowest first.
  for i in 1 2 3; do
    expression+="st(0\\,clip(floor(val/$step)+$((i - 2))\\,0\\,$top));st($i\\,ld(0)*$step+floor(ld(0)/$repeat));"
  done
  # Register 4: the nearest so far.
  expression+="st(4\\,ld(1));"
  for i in 2 3; do expression+="st(4\\,if(lt(abs(ld($i)-val)\\,abs(ld(4)-val))\\,ld($i)\\,ld(4)));"; done
  echo "${expression}ld(4)"
}
rgb565_filter="lutrgb=r='$(nearest_shown 5)':g='$(nearest_shown 6)':b='$(nearest_shown 5)'"

# Average PSNR and SSIM over the frames both folders have, all three channels.
psnr() {
  ffmpeg -nostdin -hide_banner -framerate 8 -i "$1/%08d.png" -framerate 8 -i "$2/%08d.png" \
    -lavfi "[0:v][1:v]psnr=shortest=1" -f null - 2>&1 | sed -n 's/.*PSNR .* average:\([0-9.inf]*\).*/\1/p'
}
ssim() {
  ffmpeg -nostdin -hide_banner -framerate 8 -i "$1/%08d.png" -framerate 8 -i "$2/%08d.png" \
    -lavfi "[0:v][1:v]ssim=shortest=1" -f null - 2>&1 | sed -n 's/.*SSIM .* All:\([0-9.]*\).*/\1/p'
}

# The practical 256-colour ceiling's frames of a folder of reference frames, into another folder.
practical_ceiling() {
  local reference=$1 into=$2 quantised
  quantised=$(mktemp -d -p "$work")
  ls "$reference" | xargs -P "$(nproc)" -I{} pngquant --speed 1 --nofs --force --output "$quantised/{}" 256 "$reference/{}"
  quiet_ffmpeg -i "$reference/%08d.png" -f rawvideo -pix_fmt rgb24 "$quantised/reference.rgb"
  quiet_ffmpeg -i "$quantised/%08d.png" -f rawvideo -pix_fmt rgb24 "$quantised/quantised.rgb"
  "$lloyd" 160 120 8 "$quantised/reference.rgb" "$quantised/quantised.rgb" "$quantised/refined.rgb"
  mkdir -p "$into"
  quiet_ffmpeg -f rawvideo -pix_fmt rgb24 -video_size 160x120 -i "$quantised/refined.rgb" "$into/%08d.png"
  rm -rf "$quantised"
}

# One more conversion by build $1 of $2 into $3, its files watched every 10 ms: prints the largest
# reduced video, the largest temp and the most the job's files took on the disk at once, in bytes:
# the reduced video and the sound beside the source, what its tools hold there without a name, and
# temp and the output in the target's folder.
watched_conversion() {
  local build=$1 source=$2 target=$3 reduced=0 temp=0 peak=0 size hidden pid child fd
  "$build/frameloom-cli" convert "$source" "$target" > /dev/null 2>&1 &
  pid=$!
  while kill -0 "$pid" 2> /dev/null; do
    size=$(stat -c %s "${source}xrftemp.avi" 2> /dev/null || echo 0)
    [ "$size" -gt "$reduced" ] && reduced=$size
    size=$(du -s -b "$(dirname "$target")/temp" 2> /dev/null | cut -f1 || true)
    [ "${size:-0}" -gt "$temp" ] && temp=$size
    hidden=0
    for child in $(cat /proc/"$pid"/task/*/children 2> /dev/null); do
      for fd in /proc/"$child"/fd/*; do
        case $(readlink "$fd" 2> /dev/null) in
          "$(dirname "$source")"/*" (deleted)") hidden=$((hidden + $(stat -L -c %s "$fd" 2> /dev/null || echo 0))) ;;
        esac
      done
    done
    size=$(du -s -c -B1 "${source}xrftemp.avi" "${source}.mp3" "$(dirname "$target")/temp" "$target"* 2> /dev/null | tail -1 | cut -f1 || true)
    size=$((size + hidden))
    [ "$size" -gt "$peak" ] && peak=$size
    sleep 0.01
  done
  wait "$pid"
  echo "$reduced $temp $peak"
}

echo "making the clips: 60 s of a test pattern with sound, 30 s of a slow gradient, and the sample..."
quiet_ffmpeg -f lavfi -i testsrc2=size=640x480:rate=25:duration=60 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -c:v mpeg4 -q:v 4 -c:a aac -shortest \
  "$work/clip60.mp4"
quiet_ffmpeg -f lavfi \
  -i "gradients=size=640x480:rate=25:duration=30:nb_colors=3:c0=0x203050:c1=0xd08040:c2=0x60a0c0:speed=0.02:seed=1" \
  -c:v mpeg4 -q:v 2 "$work/gradient30.mp4"
cp ../shared/samples/bottle-detection.mp4 "$work/sample.mp4"
# The sample written as HDR as zimg writes SDR into it (linear light with SDR white at WHITE cd/m²,
# BT.2020, 10-bit HEVC), with x265's PARAMS beside its colour tags: as HLG and as PQ with white at
# 100 cd/m², and as PQ graded as HDR10 is, with white at 203 cd/m² (BT.2408) and, in its pictures, a
# 1000 cd/m² mastering display and the content's peak at that white.
hdr_from_sdr() {  # SOURCE TRANSFER WHITE TARGET [FILTER BEFORE [PARAMS]]
  quiet_ffmpeg -i "$1" -an \
    -vf "${5:+$5,}format=gbrp,zscale=tin=709:pin=709:min=gbr:rin=pc:npl=$3:t=$2:p=2020:m=2020_ncl:r=tv,format=yuv420p10le" \
    -c:v libx265 -preset veryfast -crf 16 -x265-params "log-level=error:colorprim=bt2020:transfer=$2:colormatrix=bt2020nc${6:-}" \
    -color_primaries bt2020 -color_trc "$2" -colorspace bt2020nc "$4"
}
echo "and the sample as HLG and as PQ..."
hdr_from_sdr "$work/sample.mp4" arib-std-b67 100 "$work/sample-hlg.mp4"
hdr_from_sdr "$work/sample.mp4" smpte2084 100 "$work/sample-pq.mp4"
hdr_from_sdr "$work/sample.mp4" smpte2084 203 "$work/sample-pq203.mp4" "" \
  ":hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=203,100"

row() { printf '  %-26s' "$1"; shift; printf '%14s' "$@"; echo; }

bench() {
  local source=$1 original=${2:-$1} name out
  name=$(basename "$source")
  out=$work/out-$name
  mkdir -p "$out"
  # The one-pass job, without its sound output when the source has no sound.
  local sound=()
  if [ -n "$(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 "$source")" ]; then
    sound=(-vn -ac 1 -b:a 32k "$out/peer.mp3")
  fi
  local -A times=()
  local round b start stage
  for ((round = 1; round <= rounds; round++)); do
    for b in "${!builds[@]}"; do
      rm -f "$out/${names[b]}.mox"
      start=$(now)
      FRAMELOOM_TIMINGS=1 /usr/bin/time -f '%U %S' -o "$out/${names[b]}.cpu" "${builds[b]}/frameloom-cli" convert \
        "$source" "$out/${names[b]}.mox" > "$work/stdout" 2> "$out/${names[b]}.timings" || {
        cat "$out/${names[b]}.timings" >&2
        return 1
      }
      local wall
      wall=$(calc "$(now) - $start")
      times[${names[b]}]+="$wall "
      # The CPU time of the program and every tool it ran, as a share of the wall time.
      times[${names[b]}-cpu]+="$(calc "100 * ($(tr ' ' '+' < "$out/${names[b]}.cpu")) / $wall") "
      for stage in 0 1 2 3; do
        times[${names[b]}-stage$stage]+="$(sed -n "s/^timing: stage $stage \\([0-9.]*\\) s\$/\\1/p" "$out/${names[b]}.timings") "
      done
      times[${names[b]}-outside]+="$(sed -n 's/.*outside the tools \([0-9.]*\) s.*/\1/p' "$out/${names[b]}.timings") "
    done
    rm -f "$out/peer.gif" "$out/peer.mp3"
    start=$(now)
    quiet_ffmpeg -y -i "$source" \
      -vf "$reference_filter,split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" \
      "$out/peer.gif" "${sound[@]}"
    times[peer]+="$(calc "$(now) - $start") "
    start=$(now)
    quiet_ffmpeg -i "$source" -vf "$reference_filter" -f null -
    times[floor]+="$(calc "$(now) - $start") "
  done

  mkdir -p "$out/reference" "$out/peer" "$out/rgb565"
  quiet_ffmpeg -i "$original" -vf "$reference_filter" "$out/reference/%08d.png"
  quiet_ffmpeg -i "$out/reference/%08d.png" -vf "$rgb565_filter" "$out/rgb565/%08d.png"
  quiet_ffmpeg -i "$out/peer.gif" -fps_mode passthrough "$out/peer/%08d.png"
  # The practical ceiling of an original is made once, for the clips made from it too.
  local practical=$work/practical-$(basename "$original")
  [ -d "$practical" ] || practical_ceiling "$out/reference" "$practical"
  local frames ceiling practicalCeiling
  frames=$(ls "$out/reference" | wc -l)
  ceiling=$(psnr "$out/reference" "$out/rgb565")
  practicalCeiling=$(psnr "$out/reference" "$practical")
  local peerBytes
  peerBytes=$(size "$out/peer.gif")
  [ -f "$out/peer.mp3" ] && peerBytes=$((peerBytes + $(size "$out/peer.mp3")))

  local -A psnrs=() ssims=() rates=() sounds=() files=()
  for b in "${!builds[@]}"; do
    mkdir -p "$out/${names[b]}"
    "${builds[b]}/frameloom-cli" decode "$out/${names[b]}.mox" "$out/${names[b]}" > /dev/null
    psnrs[${names[b]}]=$(psnr "$out/reference" "$out/${names[b]}")
    ssims[${names[b]}]=$(ssim "$out/reference" "$out/${names[b]}")
    rates[${names[b]}]=$(calc "$(size "$out/${names[b]}.mox") * 8 / $frames")
    local audioOffset
    audioOffset=$("${builds[b]}/frameloom-cli" inspect --json "$out/${names[b]}.mox" | sed -n 's/.*"audioOffset": \([0-9]*\).*/\1/p')
    sounds[${names[b]}]=$(tail -c +$((audioOffset + 1)) "$out/${names[b]}.mox" | md5sum | cut -d' ' -f1)
    rm -f "$out/watched.mox"
    files[${names[b]}]=$(watched_conversion "${builds[b]}" "$source" "$out/watched.mox")
  done
  psnrs[peer]=$(psnr "$out/reference" "$out/peer")
  ssims[peer]=$(ssim "$out/reference" "$out/peer")
  rates[peer]=$(calc "$peerBytes * 8 / $frames")

  local floorMedian peerMedian
  floorMedian=$(median ${times[floor]})
  peerMedian=$(median ${times[peer]})
  echo
  echo "== $name: $frames frames, $rounds rounds; RGB565 ceiling $(printf '%.2f' "$ceiling") dB, practical 256-colour ceiling $(printf '%.2f' "$practicalCeiling") dB"
  [ "$original" != "$source" ] && echo "  (against its SDR original $(basename "$original"))"
  row "" "${names[@]}" "ffmpeg 1-pass"
  local columns=("${names[@]}")
  local values n
  values=(); for n in "${columns[@]}" peer; do values+=("$(printf '%.2f dB' "${psnrs[$n]}")"); done
  row "PSNR" "${values[@]}"
  values=(); for n in "${columns[@]}" peer; do values+=("$(printf '%.2f dB' "$(calc "$ceiling - ${psnrs[$n]}")")"); done
  row "gap to RGB565 ceiling" "${values[@]}"
  values=(); for n in "${columns[@]}" peer; do values+=("$(printf '%.2f dB' "$(calc "$practicalCeiling - ${psnrs[$n]}")")"); done
  row "gap to practical ceiling" "${values[@]}"
  values=(); for n in "${columns[@]}" peer; do values+=("$(printf '%.4f' "${ssims[$n]}")"); done
  row "SSIM" "${values[@]}"
  values=(); for n in "${columns[@]}" peer; do values+=("$(printf '%.0f' "${rates[$n]}")"); done
  row "bytes per second" "${values[@]}"
  local stage
  for stage in 0 1 2 3; do
    values=(); for n in "${columns[@]}"; do values+=("$(printf '%.2f s' "$(median ${times[$n-stage$stage]})")"); done
    row "stage $stage" "${values[@]}"
  done
  values=(); for n in "${columns[@]}"; do values+=("$(printf '%.2f ms' "$(calc "1000 * $(median ${times[$n-stage3]}) / $frames")")"); done
  row "stage 3 per frame" "${values[@]}"
  values=(); for n in "${columns[@]}"; do values+=("$(printf '%.2f s' "$(median ${times[$n-outside]})")"); done
  row "outside the tools" "${values[@]}"
  values=(); for n in "${columns[@]}"; do values+=("$(printf '%.2f s' "$(median ${times[$n]})")"); done
  row "whole job" "${values[@]}" "$(printf '%.2f s' "$peerMedian")"
  values=(); for n in "${columns[@]}"; do values+=("$(printf '%.2f' "$(calc "$(median ${times[$n]}) / $peerMedian")")"); done
  row "whole job / 1-pass" "${values[@]}"
  values=(); for n in "${columns[@]}"; do values+=("$(printf '%.2f' "$(calc "$(median ${times[$n]}) / $floorMedian")")"); done
  row "whole job / decode floor" "${values[@]}"
  values=(); for n in "${columns[@]}"; do values+=("$(printf '%.0f%%' "$(median ${times[$n-cpu]})")"); done
  row "CPU used (of $(nproc) cores)" "${values[@]}"
  # The files of the watched conversion, per second of film and for a 2 h film.
  local seconds=$(calc "$frames / 8") reducedBytes tempBytes peakBytes
  for what in "reduced video" "frame images (temp)" "files at once"; do
    values=()
    for n in "${columns[@]}"; do
      read -r reducedBytes tempBytes peakBytes <<< "${files[$n]}"
      case $what in
        "reduced video") size=$reducedBytes ;;
        "frame images (temp)") size=$tempBytes ;;
        *) size=$peakBytes ;;
      esac
      values+=("$(printf '%.1f KB/s' "$(calc "$size / $seconds / 1000")")")
    done
    row "$what" "${values[@]}"
  done
  values=(); for n in "${columns[@]}"; do read -r reducedBytes tempBytes peakBytes <<< "${files[$n]}"; values+=("$(printf '%.2f GB' "$(calc "$peakBytes / $seconds * 7200 / 1e9")")"); done
  row "files at once, 2 h film" "${values[@]}"
  echo "  decode floor $(printf '%.2f' "$floorMedian") s; runs of each (s):"
  for n in "${columns[@]}" peer floor; do echo "    $n: ${times[$n]}"; done
  if [ -n "${old:-}" ]; then
    local newPeak oldPeak
    read -r _ _ newPeak <<< "${files[new]}"
    read -r _ _ oldPeak <<< "${files[old]}"
    printf '  new / old: whole job %.2f (goal <= 1.10), stage 1 %.2f, files at once %.2f (goal <= 2.50); sound %s\n' \
      "$(calc "$(median ${times[new]}) / $(median ${times[old]})")" \
      "$(calc "$(median ${times[new-stage1]}) / $(median ${times[old-stage1]})")" \
      "$(calc "$newPeak / $oldPeak")" \
      "$([ "${sounds[new]}" = "${sounds[old]}" ] && echo "the same bytes" || echo "DIFFERS")"
  fi
}

# The frame work (stages 2 and 3) of each build on one core against on all of them, ROUNDS times in
# turn; medians.
frame_work_cores() {
  local source=$1 round b cores
  local -A times=()
  for ((round = 1; round <= rounds; round++)); do
    for b in "${!builds[@]}"; do
      for cores in one all; do
        rm -f "$work/cores.mox"
        local pin=()
        [ "$cores" = one ] && pin=(taskset -c 0)
        FRAMELOOM_TIMINGS=1 "${pin[@]}" "${builds[b]}/frameloom-cli" convert "$source" "$work/cores.mox" \
          > /dev/null 2> "$work/cores.timings"
        times[${names[b]}-$cores]+="$(awk '/^timing: stage [23] / { t += $4 } END { printf "%.3f", t }' \
          "$work/cores.timings") "
      done
    done
  done
  echo
  echo "== $(basename "$source"): the frame work (stages 2 and 3) on one core (taskset -c 0) and on all $(nproc), $rounds rounds"
  for b in "${!builds[@]}"; do
    printf '  %s: one core %.2f s, all %.2f s, %.2f x as fast (goal >= 1.8); runs: %s/ %s\n' "${names[b]}" \
      "$(median ${times[${names[b]}-one]})" "$(median ${times[${names[b]}-all]})" \
      "$(calc "$(median ${times[${names[b]}-one]}) / $(median ${times[${names[b]}-all]})")" \
      "${times[${names[b]}-one]}" "${times[${names[b]}-all]}"
  done
}

# The most memory each build's conversion takes (program and tools, whichever is largest) of a short
# clip and of a long film: what a film's length costs.
memory_by_length() {
  local short=$1 long=$2 b clip
  echo
  echo "== the most memory of a conversion (frameloom-cli or one of its tools), by the film's length"
  for b in "${!builds[@]}"; do
    local line="  ${names[b]}:"
    for clip in "$short" "$long"; do
      rm -f "$work/memory.mox"
      /usr/bin/time -f '%M' -o "$work/memory.kb" "${builds[b]}/frameloom-cli" convert "$clip" "$work/memory.mox" \
        > /dev/null 2>&1
      line+=" $(basename "$clip") $(calc "$(cat "$work/memory.kb") / 1024") MB,"
    done
    echo "${line%,} (goal: the long one within 20 MB of the short one)"
  done
}

# Stage 0 alone against ffmpeg's bare decoding of the clip, ROUNDS times in turn; medians.
stage0_vs_decode() {
  local source=$1 name round b start
  name=$(basename "$source")
  local -A times=()
  for ((round = 1; round <= rounds; round++)); do
    for b in "${!builds[@]}"; do
      rm -f "$work/stage0.mox"
      FRAMELOOM_TIMINGS=1 "${builds[b]}/frameloom-cli" convert "$source" "$work/stage0.mox" > /dev/null 2> "$work/stage0.timings" || {
        cat "$work/stage0.timings" >&2
        return 1
      }
      times[${names[b]}]+="$(sed -n 's/^timing: stage 0 \([0-9.]*\) s$/\1/p' "$work/stage0.timings") "
    done
    start=$(now)
    quiet_ffmpeg -i "$source" -f null -
    times[decode]+="$(calc "$(now) - $start") "
  done
  local decodeMedian
  decodeMedian=$(median ${times[decode]})
  echo
  echo "== $name: stage 0 against ffmpeg's bare decoding, $rounds rounds"
  echo "  bare decoding $(printf '%.2f' "$decodeMedian") s; runs: ${times[decode]}"
  for b in "${!builds[@]}"; do
    printf '  %s: stage 0 %.2f s, %.2f x the decoding (goal <= 1.5); runs: %s\n' "${names[b]}" \
      "$(median ${times[${names[b]}]})" "$(calc "$(median ${times[${names[b]}]}) / $decodeMedian")" "${times[${names[b]}]}"
  done
}

# A PQ ramp from black to 1000 cd/m² across a 160 x 120 picture, linear in light, without light
# levels (so its peak is taken as 1000 cd/m²), made exactly by x265's lossless coding; each build's
# file decoded, and the green levels of its middle row from 203 cd/m² on.
pq_ramp() {
  local y="pow(X/159*0.1,0.1593017578125)" b
  quiet_ffmpeg -f lavfi -i nullsrc=size=160x120:rate=8:duration=1 \
    -vf "format=yuv444p10le,geq=lum='64+876*pow((0.8359375+18.8515625*$y)/(1+18.6875*$y),78.84375)':cb=512:cr=512,format=yuv420p10le" \
    -c:v libx265 -preset ultrafast -x265-params "log-level=error:lossless=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc" \
    -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -color_range tv "$work/ramp.mp4"
  echo
  echo "== ramp.mp4: PQ from 0 to 1000 cd/m², the green levels (of 64) from 203 to 1000 cd/m²"
  for b in "${!builds[@]}"; do
    rm -rf "$work/ramp.mox" "$work/ramp"
    "${builds[b]}/frameloom-cli" convert "$work/ramp.mp4" "$work/ramp.mox" > /dev/null 2>&1
    "${builds[b]}/frameloom-cli" decode "$work/ramp.mox" "$work/ramp" > /dev/null
    quiet_ffmpeg -i "$work/ramp/00000001.png" -vf crop=160:1:0:60 -f rawvideo -pix_fmt rgb24 - | od -An -v -tu1 -w3 |
      awk -v name="${names[b]}" '
        { light = 1000 * (NR - 1) / 159; if (light < 203) next
          level = int($2 / 4); columns++; count[level]++; if (level < last) falls++; last = level; top = level }
        END { for (l in count) levels++
              printf "  %s: %d levels, %.0f%% on the brightest (%d), %s (goal: rising, >= 5 levels, <= 25%%)\n",
                name, levels, 100 * count[top] / columns, top, falls ? "falls " falls " times" : "rising" }'
  done
}

bench "$work/clip60.mp4"
bench "$work/gradient30.mp4"
bench "$work/sample.mp4"
bench "$work/sample-hlg.mp4" "$work/sample.mp4"
bench "$work/sample-pq.mp4" "$work/sample.mp4"
bench "$work/sample-pq203.mp4" "$work/sample.mp4"
pq_ramp
frame_work_cores "$work/clip60.mp4"
echo
echo "making a 2 h film (a small test pattern, silent)..."
quiet_ffmpeg -f lavfi -i testsrc2=size=320x240:rate=8:duration=7200 -c:v mpeg4 -q:v 6 "$work/film2h.mp4"
memory_by_length "$work/clip60.mp4" "$work/film2h.mp4"
echo
echo "making a 10 s 3840 x 2160 HLG clip of the sample (a few minutes)..."
hdr_from_sdr "$work/sample.mp4" arib-std-b67 100 "$work/hlg-4k.mp4" "trim=duration=10,scale=3840:2160"
stage0_vs_decode "$work/hlg-4k.mp4"
echo
echo "making a 10 s 3840 x 2160 PQ clip of the sample, white at 203 cd/m², no light levels (a few minutes)..."
hdr_from_sdr "$work/sample.mp4" smpte2084 203 "$work/pq-4k.mp4" "trim=duration=10,scale=3840:2160"
stage0_vs_decode "$work/pq-4k.mp4"
