#!/bin/sh
# krmx-wixl-fixup.sh PACKAGE.msi
#
# Run once after wixl has built a package that includes Krmx.wxi. wixl 0.101
# (Debian 12) writes a CustomAction with Execute="rollback" as an ordinary
# action, without the rollback bits (type 2130 instead of 3410); this sets
# the two rollback actions' types, then checks every type and sequence
# number Krmx.wxi gives, so that a package with any of them wrong fails the
# build instead of an installation. Packages built by WiX's own compiler
# are already right: the script then changes nothing and only checks.
# Needs msitools (msibuild, msiinfo). Exit code 0: the package is right.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 PACKAGE.msi" >&2; exit 2; }
package=$1
[ -f "$package" ] || { echo "$0: $package: no such package" >&2; exit 2; }

# 18 (an installed executable) + 64 (exit code ignored) + 1280 (rollback
# script) + 2048 (no impersonation).
for action in KrmxConfigureRollback KrmxUnconfigureRollback; do
  msibuild "$package" -q "UPDATE \`CustomAction\` SET \`Type\` = 3410 WHERE \`Action\` = '$action'"
done

actions=$(msiinfo export "$package" CustomAction)
sequence=$(msiinfo export "$package" InstallExecuteSequence)
failed=0
expect() {  # table text, action, column number, value
  found=$(printf '%s\n' "$1" | tr -d '\r' | awk -F '\t' -v a="$2" -v c="$3" '$1 == a { print $c }')
  if [ "$found" != "$4" ]; then
    echo "$0: $package: $2 has ${found:-no row} where Krmx.wxi gives $4" >&2
    failed=1
  fi
}
expect "$actions" KrmxUnconfigureRollback 2 3410
expect "$actions" KrmxUnconfigure 2 3154
expect "$actions" KrmxConfigureRollback 2 3410
expect "$actions" KrmxConfigure 2 3090
expect "$sequence" KrmxUnconfigureRollback 3 1510
expect "$sequence" KrmxUnconfigure 3 1511
expect "$sequence" KrmxConfigureRollback 3 6590
expect "$sequence" KrmxConfigure 3 6591
exit $failed
