#!/bin/sh
# The demo's reports in a copy of the test prefix each, for the sample
# installation (a nested start-menu folder name), for release information
# without a shortcut revision, under an installer engine when the packages
# were built, and for a start-menu folder name holding markup: both
# verdicts ok and nothing marked as remaining; the JSON holds everything the
# text says (demo_report_check.py); and the page, opened from disk by
# headless Chromium without network, shows what the JSON says and runs
# nothing of the installation's text (demo_page_check.py).
#   demo_report_test.sh DEMO.EXE [ENGINE]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../cmake/wine-env.sh"
demo=$1
engine=${2:-}
base=$(realpath -m "${KTR_WINE_PREFIX:?}")
browser=$(command -v chromium) || { echo "chromium is not installed: scripts/setup --tests installs it"; exit 1; }
status=0

# The page as the browser rendered it. A profile of its own, nothing in the
# background, every host name unresolvable, and no network at all where a
# network namespace of its own can be had; the page itself allows no fetch.
render() {
  profile=$(mktemp -d "${TMPDIR:-/tmp}/ktr-chromium.XXXXXX")
  set -- --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$profile" --host-resolver-rules="MAP * ~NOTFOUND" \
    --dump-dom "file://$1"
  [ "$(id -u)" -ne 0 ] || set -- --no-sandbox "$@"
  isolate=""
  unshare -n true 2>/dev/null && isolate="unshare -n"
  $isolate timeout 120 "$browser" "$@" 2>"$profile.log"
  rc=$?
  [ $rc -eq 0 ] || { echo "chromium failed (exit $rc):"; tail -20 "$profile.log"; }
  rm -rf "$profile" "$profile.log"
  return $rc
}

run_case() {
  what=$1 hostile=$2
  shift 2
  copy=$(ktr_copy_prefix "$base") || exit 2
  ktr_wine_env "$copy"
  ktr_server_start
  wine "$demo" --json 'C:\KtrTest\report.json' --html 'C:\KtrTest\report.html' "$@" </dev/null >"$copy.report" 2>&1
  rc=$?
  ktr_server_stop
  json="$copy/drive_c/KtrTest/report.json"
  page="$copy/drive_c/KtrTest/report.html"
  folders_removed='Folders removed: [1-9]'
  [ -z "$hostile" ] || folders_removed='Folders removed: 0'  # a refused name makes no folder
  if [ $rc -ne 0 ] || ! grep -q '^configure:   ok' "$copy.report" || ! grep -q '^unconfigure: ok' "$copy.report" ||
     grep -q 'REMAINS' "$copy.report" || ! grep -q "$folders_removed" "$copy.report" ||
     ! grep -q '"keptByDesign":\[{"key":' "$json"; then
    echo "FAILED for $what (exit $rc):"
    cat "$copy.report"
    status=1
  elif ! python3 "$here/demo_report_check.py" "$copy.report" "$json" "$here/../README.md"; then
    echo "FAILED for $what: the JSON and the text differ"
    status=1
  elif ! render "$page" >"$copy.dom" || ! python3 "$here/demo_page_check.py" "$copy.dom" "$json" ${hostile:+--hostile "$hostile"}; then
    echo "FAILED for $what: the page"
    status=1
  else
    echo "ok for $what: $(head -2 "$copy.report" | tr '\n' ' ')"
  fi
  ktr_remove_copy "$copy" || status=2
  rm -f "$copy.report" "$copy.dom"
}
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
run_case "the sample" ""
run_case empty-revision.xml "" --relinfo "$(windows_path "$here/fixtures/relinfo/empty-revision.xml")"
[ -z "$engine" ] || run_case "the sample under $engine" "" --installer "$engine"
run_case "a folder name holding markup" "<script>document.title='pwned'" \
  --relinfo "$(windows_path "$here/fixtures/relinfo/hostile-name.xml")"
exit $status
