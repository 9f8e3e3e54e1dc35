# Shell functions shared by the scripts that run pages with the plug-in on this machine
# (demo/run_demo.sh, docs/test/run_examples.sh). Source it; it runs nothing by itself.

# use_alsa_file_devices BUILD_DIR FOLDER SPEECH_FILE
# Points ALSA at devices made of files (the build's tirov_demo_alsa_devices writes them into
# FOLDER): the default capture device reads SPEECH_FILE (then silence), the default playback
# device writes FOLDER/played.raw. The configuration is the system's without its plug-in hooks
# (so PortAudio opens no JACK, Pulse... devices while it lists them) plus these devices; it must
# be in place before the module starts PortAudio.
use_alsa_file_devices() {
    local build=$1 folder=$2 speech=$3 config
    config=$("$build/demo/tirov_demo_alsa_devices" "$folder" "$speech") || return 1
    rm -f "$folder/played.raw"
    export ALSA_CONFIG_PATH=$config
}

# start_demo_server BUILD_DIR FOLDER
# Starts the demo's server (an upload and assessment stand-in on 127.0.0.1) in the background:
# sets demo_server_pid and demo_server ("http://127.0.0.1:<port>"), and keeps the server out of
# any proxy. stop_demo_server ends it; call it on exit.
start_demo_server() {
    local build=$1 url_file=$2/.server-url i
    export no_proxy=${no_proxy:+$no_proxy,}127.0.0.1 NO_PROXY=${NO_PROXY:+$NO_PROXY,}127.0.0.1
    rm -f "$url_file"
    "$build/demo/tirov_demo_server" "$url_file" &
    demo_server_pid=$!
    for ((i = 0; i < 100; i++)); do
        [[ -s $url_file ]] && break
        sleep 0.1
    done
    [[ -s $url_file ]] || { echo "the demo's server did not start" >&2; return 1; }
    demo_server=$(<"$url_file")
    rm -f "$url_file"
}

stop_demo_server() {
    if [[ -n ${demo_server_pid:-} ]]; then
        kill "$demo_server_pid" 2>/dev/null || true
        wait "$demo_server_pid" 2>/dev/null || true
        demo_server_pid=
    fi
}

# Percent-encodes one query value, byte by byte.
url_encode() {
    local LC_ALL=C text=$1 encoded= c i
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        case $c in
            [a-zA-Z0-9./_~-]) encoded+=$c ;;
            *) printf -v c '%%%02X' "'$c"; encoded+=$c ;;
        esac
    done
    printf '%s' "$encoded"
}
