#!/bin/sh
# The shipped wixl fix-up step on packages built from Krmx.wxi: it gives a
# fresh wixl package its rollback types and the programs' file versions and
# languages (from their version resources, without their file hashes) and
# passes it, changes nothing on a second run, and refuses a package whose
# actions are placed, typed or conditioned other than the include says (as
# wixl's After=/Before= would place them, or a preprocessor that ate the $
# of a component's action state), one without the launch condition, and a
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
programs() { msiinfo export "$1" File | tr -d '\r' | awk -F '\t' '$1 ~ /^Krmx/ { print $1 "=" $5 "/" $6 }' | sort | tr '\n' ' '; }
hashes() { msiinfo export "$1" MsiFileHash | tr -d '\r' | awk -F '\t' '$1 ~ /^Krmx/' | wc -l; }

cd "$sample" || exit 2
wixl -I "$top/integration/wix" -D KrmxBin=bin-18.2.0.67 -D ProductCode='*' -D ProductVersion=18.2.0 \
  -D ReleaseFiles=install -D Features=one -D FailingRemoval=no -o "$scratch/fresh.msi" \
  "$top/tests/fixtures/sample-msi/KorvaneSuite.wxs" || exit 2
[ "$(programs "$scratch/fresh.msi")" = "KrmxConfigureExe=/ KrmxUnconfigureExe=/ " ] ||
  fail "wixl wrote file versions after all: $(programs "$scratch/fresh.msi")"
[ "$(hashes "$scratch/fresh.msi")" -eq 2 ] || fail "wixl wrote no file hashes for the programs"

"$fixup" "$scratch/fresh.msi" || fail "a fresh package was refused"
after=$(types "$scratch/fresh.msi")
[ "$after" = "KrmxConfigure=3090 KrmxConfigureRollback=3410 KrmxUnconfigure=3154 KrmxUnconfigureRollback=3410 " ] ||
  fail "types after the step: $after"
versions=$(programs "$scratch/fresh.msi")
[ "$versions" = "KrmxConfigureExe=18.2.0.67/1033 KrmxUnconfigureExe=18.2.0.67/1033 " ] ||
  fail "file versions after the step: $versions"
[ "$(hashes "$scratch/fresh.msi")" -eq 0 ] || fail "the versioned programs kept their file hashes"
"$fixup" "$scratch/fresh.msi" || fail "a second run refused the package"
[ "$(types "$scratch/fresh.msi")" = "$after" ] || fail "a second run changed the types"
[ "$(programs "$scratch/fresh.msi")" = "$versions" ] || fail "a second run changed the file versions"

cp "$scratch/fresh.msi" "$scratch/moved.msi"
msibuild "$scratch/moved.msi" -q "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 6601 WHERE \`Action\` = 'KrmxConfigure'"
output=$("$fixup" "$scratch/moved.msi" 2>&1) && fail "a package with KrmxConfigure at 6601 passed"
printf '%s\n' "$output" | grep -q "KrmxConfigure has 6601 where Krmx.wxi gives 6591" || fail "no word on the moved action: $output"

cp "$scratch/fresh.msi" "$scratch/retyped.msi"
msibuild "$scratch/retyped.msi" -q "UPDATE \`CustomAction\` SET \`Type\` = 1042 WHERE \`Action\` = 'KrmxUnconfigure'"
"$fixup" "$scratch/retyped.msi" >/dev/null 2>&1 && fail "a package with an impersonated unconfigure passed"

# The rollback of configure without its guard, as the condition of a first
# installation only once was without NOT Installed: a failed repair would
# unconfigure a product that stays installed.
cp "$scratch/fresh.msi" "$scratch/unguarded.msi"
msibuild "$scratch/unguarded.msi" -q "UPDATE \`InstallExecuteSequence\` SET \`Condition\` = '\$KrmxSetupPrograms=3' WHERE \`Action\` = 'KrmxConfigureRollback'"
output=$("$fixup" "$scratch/unguarded.msi" 2>&1) && fail "a package whose configure rollback runs in a repair passed"
printf '%s\n' "$output" | grep -q 'KrmxConfigureRollback has \$KrmxSetupPrograms=3 where Krmx.wxi gives' ||
  fail "no word on the changed condition: $output"

# What wixl makes of a lone $ before a name: nothing.
cp "$scratch/fresh.msi" "$scratch/eaten.msi"
msibuild "$scratch/eaten.msi" -q "UPDATE \`InstallExecuteSequence\` SET \`Condition\` = 'KrmxSetupPrograms=3' WHERE \`Action\` = 'KrmxConfigure'"
"$fixup" "$scratch/eaten.msi" >/dev/null 2>&1 && fail "a package whose configure reads a property, not the component, passed"

cp "$scratch/fresh.msi" "$scratch/per-user.msi"
msibuild "$scratch/per-user.msi" -q "DELETE FROM \`LaunchCondition\`"
"$fixup" "$scratch/per-user.msi" >/dev/null 2>&1 && fail "a package that takes a per-user installation passed"

cp "$scratch/fresh.msi" "$scratch/none.msi"
msibuild "$scratch/none.msi" -q "DELETE FROM \`CustomAction\` WHERE \`Action\` = 'KrmxUnconfigure'"
"$fixup" "$scratch/none.msi" >/dev/null 2>&1 && fail "a package without KrmxUnconfigure passed"
"$fixup" "$scratch/missing.msi" >/dev/null 2>&1 && fail "a missing package passed"

[ $status -eq 0 ] && echo "ok: the fix-up step sets the rollback types and the programs' versions and checks the include's actions"
exit $status
