#!/bin/sh
# krmx-wixl-fixup.sh PACKAGE.msi
#
# Run once after wixl has built a package that includes Krmx.wxi. wixl 0.101
# (Debian 12) writes a CustomAction with Execute="rollback" as an ordinary
# action, without the rollback bits (type 2130 instead of 3410), and records
# no file version: every file is unversioned to Windows Installer, so a
# package carrying an older build of the programs would replace newer ones.
# This sets the two rollback actions' types, writes the programs' file
# versions and languages from their version resources into the File table
# (and drops their file hashes, which Windows Installer keeps for
# unversioned files only), then checks every type, sequence number and
# condition Krmx.wxi gives and its launch condition, so that a package with
# any of them wrong fails the build instead of an installation. Packages
# built by WiX's own compiler are already right: the script then changes
# nothing and only checks. Needs msitools (msibuild, msiinfo, msiextract),
# od and awk. Exit code 0: the package is right.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 PACKAGE.msi" >&2; exit 2; }
package=$1
[ -f "$package" ] || { echo "$0: $package: no such package" >&2; exit 2; }

# 18 (an installed executable) + 64 (exit code ignored) + 1280 (rollback
# script) + 2048 (no impersonation).
for action in KrmxConfigureRollback KrmxUnconfigureRollback; do
  msibuild "$package" -q "UPDATE \`CustomAction\` SET \`Type\` = 3410 WHERE \`Action\` = '$action'"
done

# The file version (a.b.c.d) and language of a program's version resource:
# its fixed part (signature 0xFEEF04BD) follows the UTF-16 key
# "VS_VERSION_INFO" on the next 4-byte boundary, and the language is the
# first word of the value of the key "Translation". Exit code 1 when the
# file has no version resource.
file_version() {
  od -An -v -tx1 "$1" | awk '
    function byte(h) { return index("0123456789abcdef", substr(h, 1, 1)) * 16 + index("0123456789abcdef", substr(h, 2, 1)) - 17 }
    BEGIN {
      key = "560053005f00560045005200530049004f004e005f0049004e0046004f000000"
      translation = "5400720061006e0073006c006100740069006f006e000000"
      fixedAt = -1; languageAt = -1; n = 0
    }
    {
      for (i = 1; i <= NF; i++) {
        if (fixedAt < 0) {
          window = window $i
          if (length(window) > 64) window = substr(window, 3)
          if (window == key) { fixedAt = n + 1; fixedAt += (4 - fixedAt % 4) % 4 }
        } else if (n >= fixedAt && n < fixedAt + 16) {
          fixed[n - fixedAt] = byte($i)
        } else if (languageAt < 0) {
          window = window $i
          if (length(window) > 64) window = substr(window, 3)
          if (substr(window, 17) == translation) { languageAt = n + 1; languageAt += (4 - languageAt % 4) % 4 }
        } else if (n >= languageAt && n < languageAt + 2) {
          language[n - languageAt] = byte($i)
          if (n == languageAt + 1) exit
        }
        n++
      }
    }
    END {
      if (languageAt < 0 || fixed[0] != 189 || fixed[1] != 4 || fixed[2] != 239 || fixed[3] != 254) exit 1
      printf "%d.%d.%d.%d %d\n", fixed[10] + fixed[11] * 256, fixed[8] + fixed[9] * 256,
             fixed[14] + fixed[15] * 256, fixed[12] + fixed[13] * 256, language[0] + language[1] * 256
    }'
}

row() {  # table text, first column's value: that row's columns, tab-separated
  printf '%s\n' "$1" | tr -d '\r' | awk -F '\t' -v a="$2" '$1 == a'
}

failed=0
files=$(msiinfo export "$package" File)
extracted=
for file in KrmxConfigureExe KrmxUnconfigureExe; do
  found=$(row "$files" "$file")
  [ -n "$found" ] || { echo "$0: $package: no File row $file" >&2; failed=1; continue; }
  [ -z "$(printf '%s\n' "$found" | cut -f5)" ] || continue
  # Unversioned: take the version from the program in the package's own
  # cabinet, the file of that long name and size.
  if [ -z "$extracted" ]; then
    extracted=$(mktemp -d "${TMPDIR:-/tmp}/krmx-fixup.XXXXXX")
    trap 'rm -rf "$extracted"' EXIT
    msiextract -C "$extracted" "$package" >/dev/null
  fi
  name=$(printf '%s\n' "$found" | cut -f3 | sed 's/.*|//')
  size=$(printf '%s\n' "$found" | cut -f4)
  versions=$(find "$extracted" -type f -name "$name" -size "${size}c" | while IFS= read -r program; do
               file_version "$program" || echo none
             done | sort -u)
  case $versions in
    "" | none | *"
"*)
      echo "$0: $package: $file: no single version resource among the package's $name files of $size bytes (${versions:-none found})" >&2
      failed=1
      continue ;;
  esac
  msibuild "$package" -q "UPDATE \`File\` SET \`Version\` = '${versions% *}', \`Language\` = '${versions#* }' WHERE \`File\` = '$file'"
  if msiinfo tables "$package" | tr -d '\r' | grep -qx MsiFileHash; then
    msibuild "$package" -q "DELETE FROM \`MsiFileHash\` WHERE \`File_\` = '$file'"
  fi
done

actions=$(msiinfo export "$package" CustomAction)
sequence=$(msiinfo export "$package" InstallExecuteSequence)
files=$(msiinfo export "$package" File)
expect() {  # table text, first column's value, column number, value
  found=$(row "$1" "$2" | cut -f"$3")
  if [ "$found" != "$4" ]; then
    echo "$0: $package: $2 has ${found:-no row} where Krmx.wxi gives $4" >&2
    failed=1
  fi
}
removed='?KrmxSetupPrograms=3 AND ($KrmxSetupPrograms=2 OR ($KrmxSetupPrograms=3 AND (REINSTALLMODE~><"v" OR PATCH OR MSIPATCHREMOVE)))'
added='$KrmxSetupPrograms=3 AND (?KrmxSetupPrograms<>3 OR REINSTALLMODE~><"v" OR PATCH OR MSIPATCHREMOVE)'
expect "$actions" KrmxUnconfigureRollback 2 3410
expect "$actions" KrmxUnconfigure 2 3154
expect "$actions" KrmxConfigureRollback 2 3410
expect "$actions" KrmxConfigure 2 3090
expect "$sequence" KrmxUnconfigureRollback 3 1510
expect "$sequence" KrmxUnconfigure 3 1511
expect "$sequence" KrmxConfigureRollback 3 6590
expect "$sequence" KrmxConfigure 3 6591
expect "$sequence" KrmxUnconfigureRollback 2 "$removed"
expect "$sequence" KrmxUnconfigure 2 "$removed"
expect "$sequence" KrmxConfigureRollback 2 "$added"
expect "$sequence" KrmxConfigure 2 '$KrmxSetupPrograms=3'
expect "$(msiinfo export "$package" LaunchCondition)" 'Installed OR ALLUSERS=1' 1 'Installed OR ALLUSERS=1'
expect "$sequence" LaunchConditions 1 LaunchConditions
for file in KrmxConfigureExe KrmxUnconfigureExe; do
  version=$(row "$files" "$file" | cut -f5)
  case $version in
    *.*) ;;
    *) echo "$0: $package: $file has no file version" >&2; failed=1 ;;
  esac
done
exit $failed
