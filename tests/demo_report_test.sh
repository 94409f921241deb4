#!/bin/sh
# The demo's report in a copy of the test prefix: both verdicts ok and
# nothing marked as remaining, for the sample installation (a nested
# start-menu folder name) and for release information without a shortcut
# revision; the JSON report names the kept values as objects.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../cmake/wine-env.sh"
demo=$1
base=$(realpath -m "${KTR_WINE_PREFIX:?}")
status=0
for relinfo in "" "$here/fixtures/relinfo/empty-revision.xml"; do
  copy=$(ktr_copy_prefix "$base") || exit 2
  ktr_wine_env "$copy"
  ktr_server_start
  set -- --json 'C:\KtrTest\report.json'
  [ -n "$relinfo" ] && set -- "$@" --relinfo "Z:$(printf '%s' "$relinfo" | tr / '\\')"
  wine "$demo" "$@" </dev/null >"$copy.report" 2>&1
  rc=$?
  ktr_server_stop
  what=${relinfo:+$(basename "$relinfo")}
  what=${what:-the sample}
  if [ $rc -ne 0 ] || ! grep -q '^configure:   ok' "$copy.report" || ! grep -q '^unconfigure: ok' "$copy.report" ||
     grep -q 'REMAINS' "$copy.report" || ! grep -q 'Folders removed: [1-9]' "$copy.report" ||
     ! grep -q '"keptByDesign":\[{"key":' "$copy/drive_c/KtrTest/report.json"; then
    echo "FAILED for $what (exit $rc):"
    cat "$copy.report"
    status=1
  else
    echo "ok for $what: $(head -2 "$copy.report" | tr '\n' ' ')"
  fi
  ktr_remove_copy "$copy" || status=2
  rm -f "$copy.report"
done
exit $status
