#!/usr/bin/env bash
# Runs the demo page (demo/tirov_demo.html) in the project's browser with the plug-in of a build
# folder: prepares the capture device, starts the demo's server on 127.0.0.1 unless both
# addresses are given, runs tirov_host on the page and lists what it saved.
# scripts/demo.sh builds and calls it; the demo's tests call it with their build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=demo/run_support.sh
source "$root/demo/run_support.sh"

usage() {
    cat <<'TEXT'
usage: scripts/demo.sh [--out DIR] [--url URL] [--recognition-url URL] [--sample]
                       [-- HOST_OPTIONS...]
       demo/run_demo.sh BUILD_DIR [the same options]

Runs the demo page in tirov_host with the plug-in (scripts/demo.sh builds it in build/release
first; run_demo.sh takes an existing build folder): the page records one utterance
(a level bar on the status line), prints the detector's statistics and the trimmed length,
plays the recording back, saves it in every encoding, uploads it and sends it for recognition,
printing every callback list.

  --out DIR              output folder (default: tirov-demo-out)
  --url URL              upload to URL (default: the demo's own server on 127.0.0.1)
  --recognition-url URL  send for recognition to URL (default: the demo's own server,
                         path /1/assess.wav)
  --sample               record the bundled speech sample even where a sound card is
  -- HOST_OPTIONS        passed on to tirov_host (--trace, --numbers-as-double,
                         --screenshot FILE, ...; see tirov_host --help)

Without a sound card the demo records the bundled speech sample through an ALSA capture
device and plays back into played.raw in the output folder.
TEXT
}

if [[ $# -lt 1 ]]; then usage >&2; exit 2; fi
case $1 in --help | -h) usage; exit 0 ;; esac
build=$(cd "$1" && pwd)
shift

out=tirov-demo-out
upload_url=
recognition_url=
sample=0
host_args=()
need() { [[ -n ${2:-} ]] || { echo "run_demo.sh: $1 needs a value" >&2; exit 2; }; }
while [[ $# -gt 0 ]]; do
    case $1 in
        --out) need "$1" "${2:-}"; out=$2; shift 2 ;;
        --out=*) out=${1#*=}; need --out "$out"; shift ;;
        --url) need "$1" "${2:-}"; upload_url=$2; shift 2 ;;
        --url=*) upload_url=${1#*=}; shift ;;
        --recognition-url) need "$1" "${2:-}"; recognition_url=$2; shift 2 ;;
        --recognition-url=*) recognition_url=${1#*=}; shift ;;
        --sample) sample=1; shift ;;
        --help | -h) usage; exit 0 ;;
        --) shift; host_args=("$@"); break ;;
        *) echo "run_demo.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done

host=$build/host/tirov_host
plugin=$build/demo/plugin/libtirov.so
page=$root/demo/tirov_demo.html
for f in "$host" "$plugin"; do
    [[ -e $f ]] || { echo "run_demo.sh: $f is missing; build $build first" >&2; exit 3; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
echo "output folder: $out"

# The capture device: the machine's own, or the bundled sample through ALSA devices made of
# files.
input="the default input device; speak when the level bar shows"
if [[ $sample == 1 ]] || ! compgen -G '/dev/snd/pcmC*D*c' >/dev/null; then
    speech=$root/tests/fixtures/speech16.raw
    why="no sound card found"
    [[ $sample == 1 ]] && why=--sample
    use_alsa_file_devices "$build" "$out" "$speech"
    input="the bundled speech sample ($why), $speech, through an ALSA capture device; playback goes to $out/played.raw"
fi

# The demo's server, unless both addresses were given.
trap stop_demo_server EXIT
if [[ -z $upload_url || -z $recognition_url ]]; then
    start_demo_server "$build" "$out"
    echo "local server listening at $demo_server/"
    upload_url=${upload_url:-$demo_server/upload}
    recognition_url=${recognition_url:-$demo_server/1/assess.wav}
fi

address="file://$(url_encode "$page")?out=$(url_encode "$out")&url=$(url_encode "$upload_url")"
address+="&recognition_url=$(url_encode "$recognition_url")&input=$(url_encode "$input")"
# PortAudio's probing of ALSA cards and JACK prints harmless complaints on standard error: the
# whole of it goes to host-stderr.log in the output folder, everything else also to the terminal.
noise='^(ALSA lib |Cannot connect to server|jack server is not running|JackShmReadWritePtr)'
set +e
{ "$host" --url "$address" "${host_args[@]}" --module "$plugin" "$page" 2>&1 1>&3 3>&- |
    tee "$out/host-stderr.log" | grep -Ev "$noise" >&2; } 3>&1
status=${PIPESTATUS[0]}
set -e

if [[ $status == 0 ]]; then
    echo
    echo "in $out:"
    for f in recording.raw recording.wav recording-adpcm.wav recording.spx recording.opus \
        recording.mp3 played.raw; do
        [[ -e $out/$f ]] && printf '  %-22s %9d bytes\n' "$f" "$(stat -c %s "$out/$f")"
    done
    echo "plug-in log: $build/demo/plugin/tirov-demo.log, the browser's errors: $out/host-stderr.log"
fi
exit "$status"
