#!/bin/sh
# The shipped wixl fix-up step on packages built from Krmx.wxi: it gives a
# fresh wixl package its rollback types and passes it, changes nothing on a
# second run, and refuses a package whose actions are placed or typed other
# than the include says (as wixl's After=/Before= would place them), and a
# package without the include.
# wixl_fixup_test.sh SAMPLE-FOLDER (the staged sample, with bin/ holding the programs)
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
fixup=$top/integration/wix/krmx-wixl-fixup.sh
sample=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ktr-fixup.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "FAILED $1"; status=1; }
types() { msiinfo export "$1" CustomAction | tr -d '\r' | awk -F '\t' '$1 ~ /^Krmx/ { print $1 "=" $2 }' | sort | tr '\n' ' '; }

cd "$sample" || exit 2
wixl -I "$top/integration/wix" -D KrmxBin=bin -D ProductVersion=18.2.0 -D ReleaseFiles=install \
  -D FailingRemoval=no -o "$scratch/fresh.msi" "$top/tests/fixtures/sample-msi/KorvaneSuite.wxs" || exit 2

"$fixup" "$scratch/fresh.msi" || fail "a fresh package was refused"
after=$(types "$scratch/fresh.msi")
[ "$after" = "KrmxConfigure=3090 KrmxConfigureRollback=3410 KrmxUnconfigure=3154 KrmxUnconfigureRollback=3410 " ] ||
  fail "types after the step: $after"
"$fixup" "$scratch/fresh.msi" || fail "a second run refused the package"
[ "$(types "$scratch/fresh.msi")" = "$after" ] || fail "a second run changed the types"

cp "$scratch/fresh.msi" "$scratch/moved.msi"
msibuild "$scratch/moved.msi" -q "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 6601 WHERE \`Action\` = 'KrmxConfigure'"
output=$("$fixup" "$scratch/moved.msi" 2>&1) && fail "a package with KrmxConfigure at 6601 passed"
printf '%s\n' "$output" | grep -q "KrmxConfigure has 6601 where Krmx.wxi gives 6591" || fail "no word on the moved action: $output"

cp "$scratch/fresh.msi" "$scratch/retyped.msi"
msibuild "$scratch/retyped.msi" -q "UPDATE \`CustomAction\` SET \`Type\` = 1042 WHERE \`Action\` = 'KrmxUnconfigure'"
"$fixup" "$scratch/retyped.msi" >/dev/null 2>&1 && fail "a package with an impersonated unconfigure passed"

cp "$scratch/fresh.msi" "$scratch/none.msi"
msibuild "$scratch/none.msi" -q "DELETE FROM \`CustomAction\` WHERE \`Action\` = 'KrmxUnconfigure'"
"$fixup" "$scratch/none.msi" >/dev/null 2>&1 && fail "a package without KrmxUnconfigure passed"
"$fixup" "$scratch/missing.msi" >/dev/null 2>&1 && fail "a missing package passed"

[ $status -eq 0 ] && echo "ok: the fix-up step sets the rollback types and checks the include's actions"
exit $status
