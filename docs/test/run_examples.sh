#!/usr/bin/env bash
# Runs the js examples of docs/tirovAPI.md as one page against the plug-in of a build folder,
# in a fresh folder WORK of its own (user folders, plug-in folder, ALSA devices playing the
# bundled speech sample, the demo's server on 127.0.0.1, no proxy), in the project's browser or,
# given after WORK, in another that takes its command line (tests/webkit/webkit_runner.py with
# its options). Exits with the browser's status.
#   docs/test/run_examples.sh BUILD_DIR WORK [BROWSER COMMAND...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=demo/run_support.sh
source "$root/demo/run_support.sh"
build=$(cd "$1" && pwd)
work=$2
shift 2
browser=("$@")
[[ ${#browser[@]} -gt 0 ]] || browser=("$build/host/tirov_host")

rm -rf "$work"
mkdir -p "$work"/{home/Desktop,data,config,tmp,plugin}
work=$(cd "$work" && pwd)
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
    XDG_DESKTOP_DIR=$work/home/Desktop TMPDIR=$work/tmp
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

# The reference's session: every file page trusted, files allowed anywhere.
cp "$build/module/libtirov.so" "$root/plugin/conf/lang.conf" "$work/plugin/"
cat >"$work/plugin/tirov.conf" <<'CONF'
[system]
lang=en_US
trusted=file:///.*
file_permission=all
[log]
type=file
level=info
file=@{dlldir}/tirov.log
CONF

use_alsa_file_devices "$build" "$work" "$root/tests/fixtures/speech16.raw"
trap stop_demo_server EXIT
start_demo_server "$build" "$work"
python3 "$root/docs/test/extract_examples.py" "$root/docs/tirovAPI.md" "$demo_server" \
    >"$work/examples.html"
cd "$work"
status=0
# As page tests do: the first uncaught page error ends the run, and so does a time limit within
# the test's (CMakeLists.txt).
"${browser[@]}" --time-limit 240 --exit-on-page-error \
    --module "$work/plugin/libtirov.so" "$work/examples.html" || status=$?
exit "$status"
