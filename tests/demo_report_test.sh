#!/bin/sh
# The demo's report in a copy of the test prefix: both verdicts ok and
# nothing marked as remaining, for the sample installation (a nested
# start-menu folder name), for release information without a shortcut
# revision, and under an installer engine when the packages were built; and
# the JSON report holds everything the text says (demo_report_check.py).
#   demo_report_test.sh DEMO.EXE [ENGINE]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../cmake/wine-env.sh"
demo=$1
engine=${2:-}
base=$(realpath -m "${KTR_WINE_PREFIX:?}")
status=0
run_case() {
  what=$1
  shift
  copy=$(ktr_copy_prefix "$base") || exit 2
  ktr_wine_env "$copy"
  ktr_server_start
  wine "$demo" --json 'C:\KtrTest\report.json' "$@" </dev/null >"$copy.report" 2>&1
  rc=$?
  ktr_server_stop
  json="$copy/drive_c/KtrTest/report.json"
  if [ $rc -ne 0 ] || ! grep -q '^configure:   ok' "$copy.report" || ! grep -q '^unconfigure: ok' "$copy.report" ||
     grep -q 'REMAINS' "$copy.report" || ! grep -q 'Folders removed: [1-9]' "$copy.report" ||
     ! grep -q '"keptByDesign":\[{"key":' "$json"; then
    echo "FAILED for $what (exit $rc):"
    cat "$copy.report"
    status=1
  elif ! python3 "$here/demo_report_check.py" "$copy.report" "$json" "$here/../README.md"; then
    echo "FAILED for $what: the JSON and the text differ"
    status=1
  else
    echo "ok for $what: $(head -2 "$copy.report" | tr '\n' ' ')"
  fi
  ktr_remove_copy "$copy" || status=2
  rm -f "$copy.report"
}
run_case "the sample"
run_case empty-revision.xml --relinfo "Z:$(printf '%s' "$here/fixtures/relinfo/empty-revision.xml" | tr / '\\')"
[ -z "$engine" ] || run_case "the sample under $engine" --installer "$engine"
exit $status
