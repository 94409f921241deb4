#!/bin/sh
# The install root of an executable whose path is longer than the 520
# characters a first module-path buffer holds: the whole path is read, so
# the root is the path less its last five components. CreateProcessW cannot
# start a program at such a path, so the probe is started by the Wine loader.
# It runs in a copy of the test prefix, as every test does.
set -u
. "$(dirname "$0")/../../cmake/wine-env.sh"
copy=$(ktr_copy_prefix "$(realpath -m "${KTR_WINE_PREFIX:?}")") || exit 2
ktr_wine_env "$copy"
sample=${KTR_SAMPLE_DIR:?}
dir="$WINEPREFIX/drive_c/KtrLongPath"
for letter in a b c d e f; do dir="$dir/$(printf "$letter%.0s" $(seq 1 100))"; done
mkdir -p "$dir"
cp "$sample/rootprobe.exe" "$dir/"
windows=$(printf '%s' "$dir" | sed "s#^$WINEPREFIX/drive_c#C:#; s#/#\\\\#g")
ktr_server_start
wine "$windows\\rootprobe.exe" </dev/null >/dev/null 2>&1
ktr_server_stop
root=$(sed -n 1p "$dir/rootprobe.exe.txt" | tr -d '\r')
path=$(sed -n 2p "$dir/rootprobe.exe.txt" | tr -d '\r')
ktr_remove_copy "$copy" || exit 2
expected_path="$windows\\rootprobe.exe"
expected_root=$(printf '%s' "$windows" | sed 's#\\[^\\]*\\[^\\]*\\[^\\]*\\[^\\]*$##')
status=0
[ "$path" = "$expected_path" ] || { echo "module path: got ${#path} characters, expected ${#expected_path}"; status=1; }
[ "$root" = "$expected_root" ] || { echo "install root: got '$root', expected '$expected_root'"; status=1; }
[ $status = 0 ] && echo "long module path (${#path} characters) read whole; install root ${#root} characters"
exit $status
