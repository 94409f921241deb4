#!/bin/sh
# The demo's reports in a copy of the test prefix each: for the sample
# installation (a nested start-menu folder name), for release information
# without a shortcut revision with SKIPNGEN=1, as a user who is not an
# administrator, under each installer engine given, and for a start-menu
# folder name holding markup, which the rules refuse. Both verdicts ok and nothing marked as
# remaining; the verdicts name what was not done and, for the user, what
# Windows would refuse; the JSON holds everything the text says, and under
# an engine configure's and unconfigure's folders are those of the direct
# run (demo_report_check.py); and the page, opened from disk by headless
# Chromium without network, shows what the JSON says, fits its window,
# prints whole, turns dark for a dark reader and runs only its own script
# (demo_page_check.py). With KTR_DEMO_SCREENSHOTS=DIR each case's page is
# also saved there as PNGs, light and dark, at 1400 and 800 pixels.
#   demo_report_test.sh DEMO.EXE [ENGINE...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../cmake/wine-env.sh"
demo=$1
shift
engines="$*"
base=$(realpath -m "${KTR_WINE_PREFIX:?}")
command -v chromium >/dev/null || { echo "chromium is not installed: scripts/setup --tests installs it"; exit 1; }
command -v pdftotext >/dev/null || { echo "pdftotext is not installed: scripts/setup --tests installs it"; exit 1; }
status=0
direct=$(mktemp "${TMPDIR:-/tmp}/ktr-demo-direct.XXXXXX.json")

# run_case WHAT HOSTILE VERDICT [DEMO OPTION...]: HOSTILE is text of the
# start-menu folder name the page must show as text (or empty), VERDICT a
# pattern configure's verdict line must match.
run_case() {
  what=$1 hostile=$2 verdict=$3
  shift 3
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
  like=""
  case " $* " in *" --installer "*) like="--like $direct" ;; esac
  shots=""
  [ -z "${KTR_DEMO_SCREENSHOTS:-}" ] || shots="--screenshots $KTR_DEMO_SCREENSHOTS/$(printf '%s' "$what" | tr -c 'A-Za-z0-9.\n-' '-')"
  if [ $rc -ne 0 ] || ! grep -q '^configure:   ok' "$copy.report" || ! grep -q '^unconfigure: ok' "$copy.report" ||
     grep -q 'REMAINS' "$copy.report" || ! grep -q "$folders_removed" "$copy.report" ||
     ! grep -q "^configure:   $verdict" "$copy.report" || ! grep -q '"keptByDesign":\[{"key":' "$json"; then
    echo "FAILED for $what (exit $rc):"
    cat "$copy.report"
    status=1
  elif ! python3 "$here/demo_report_check.py" "$copy.report" "$json" --readme "$here/../README.md" $like; then
    echo "FAILED for $what: the JSON and the text differ"
    status=1
  elif ! timeout 600 python3 "$here/demo_page_check.py" "$page" "$json" ${hostile:+--hostile "$hostile"} $shots; then
    echo "FAILED for $what: the page"
    status=1
  else
    echo "ok for $what: $(head -2 "$copy.report" | cut -c1-160 | tr '\n' ' ')"
  fi
  [ -n "$like" ] || [ -n "$hostile" ] || [ $# -ne 0 ] || cp "$json" "$direct"
  ktr_remove_copy "$copy" || status=2
  rm -f "$copy.report"
}
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
run_case "the sample" "" 'ok - exit code 0, 119 registry values and the release root variable stored'
run_case "empty-revision.xml with SKIPNGEN=1" "" 'ok; not done: native-image generation (SKIPNGEN=1)' --skip-ngen \
  --relinfo "$(windows_path "$here/fixtures/relinfo/empty-revision.xml")"
run_case "the sample as a user" "" 'ok on this platform only: Windows would refuse a user who is not an administrator 119 registry writes' --user
for engine in $engines; do
  run_case "the sample under $engine" "" ok --installer "$engine"
done
run_case "a folder name holding markup" "<script>document.title='pwned'" \
  'ok; not done: the shortcut (refused start-menu folder ".*": it holds a character that folder names may not hold)' \
  --relinfo "$(windows_path "$here/fixtures/relinfo/hostile-name.xml")"
rm -f "$direct"
exit $status
