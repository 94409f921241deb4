#!/usr/bin/env bash
# scripts/release as a release engineer runs it. Two clones of the tested
# commit, in different folders (one with quotes, a $(...) and backticks in
# its path, made with core.autocrlf=true), at different times, in different
# time zones, locales, umasks and temporary folders, give the same archive
# byte for byte, also after the first clone was moved and what its first
# release left in it was changed. The first runs without a network (in a
# network namespace of its own, where one can be made) and installs nothing;
# the compilers of each keep their temporary files in the release's private
# folder, not in a TMPDIR (one holding "=" and blanks) of the caller's. The
# archive holds what it should (the integration files as committed, the
# guide as Markdown and as a self-contained HTML page whose links hold and
# which documents every integration file, README.txt pointing into the
# archive, a SHA256SUMS that checks), and neither the build folder nor the
# build time is in the executables.
# Refused before anything is built: a work tree with changes (also through a
# symbolic link to the script), a build number or timestamp bound that is
# not plain decimal, a missing tool (git, zip, cmark-gfm, a compiler: each
# named), an export that attributes of the clone changed, a password longer
# than osslsigncode reads. Signed with a throwaway certificate that names a
# revocation list (which a release must not fetch), both executables verify
# and what was signed is the unsigned release; a file without a password
# signs without one. These fail with their own reason and leave no archive:
# an expired certificate, one not valid yet, one not for code signing (also
# as the signer beside one for code signing), one whose CA is unknown, one
# issued by a certificate that is no CA (osslsigncode's reason), a failing
# timestamp server and one that never answers (bounded), a wrong password,
# one that ends in a line break, a password for a file without one and none
# for a file with one, a missing certificate, and a full disk under zip or
# cp. Every child of every release runs through a stand-in first on PATH
# that records its arguments and environment: the password is in none of
# them, in no file while it is being used, and not in the trace of bash -x.
# A release killed while ninja or zip runs leaves neither running, and no
# temporary files. Exits 77 (skipped) outside a git clone.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
git -C "$top" rev-parse HEAD >/dev/null 2>&1 || { echo "not a git clone: skipped"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ktr-release.XXXXXX")
# alive PID: a stand-in of this test that still runs (neither gone nor a
# zombie, and not another process that took its number since).
alive() { [ -r "/proc/$1/stat" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat")" != Z ] && grep -qF "$standins" "/proc/$1/cmdline"; }
held_pids=()
finish() {
  local pid
  for pid in "${held_pids[@]}"; do alive "$pid" && kill "$pid"; done
  rm -rf "$scratch"
}
trap finish EXIT
# The test shares the machine with the rest of the suite.
export CMAKE_BUILD_PARALLEL_LEVEL=4
status=0
failed() {
  echo "FAILED: $*"
  status=1
}
ok() { echo "ok $*"; }
bash=$(type -P bash)

# Every release's temporary files go here; each must leave it empty.
tmp="$scratch/tmp"
mkdir -p "$tmp"
export TMPDIR="$tmp"
left_nothing() {  # left_nothing FOLDER WHAT
  if [ -n "$(ls -A "$1")" ]; then
    failed "$2 left its temporary files: $(ls -A "$1")"
    rm -rf "${1:?}"/*
  fi
}

# The stand-ins: one for every command on PATH, which records its arguments
# and its environment (NUL-separated, one file each per process) and then
# runs the real command. With KTR_HOLD it holds that command (ninja or zip)
# before it starts, so that a release can be killed while it runs; with
# KTR_SECRETS, osslsigncode's stand-in lists every file of the temporary
# folder and the clone that holds a line of that file while it signs; with
# KTR_FULL, that command finds the disk full: each write past its first
# 16 KB fails (the file size limit, whose signal is ignored, so that the
# write returns an error as on a full disk).
record="$scratch/record"
standins="$scratch/standins"
mkdir -p "$standins"
cat >"$scratch/recorder.sh" <<'EOF'
file=$KTR_RECORD/$$.$RANDOM$RANDOM
printf '%s\0' "$name" "$@" >"$file.args"
mapfile -d '' -t environment </proc/$$/environ
printf '%s\0' "${environment[@]}" >"$file.env"
if [ "$name" = "${KTR_HOLD:-}" ] && [ "${1:-}" != --version ] && [ "${1:-}" != -t ]; then
  echo $$ >"$KTR_RECORD/held"
  read -r -t 600 <>"$KTR_HOLD_FIFO"
fi
if [ "$name" = osslsigncode ] && [ "${1:-}" = sign ] && [ -n "${KTR_SECRETS:-}" ]; then
  "$KTR_GREP" -rlF -f "$KTR_SECRETS" --exclude-dir=.git -- "${TMPDIR:-/tmp}" "$PWD" >"$file.ondisk" 2>/dev/null
fi
if [ "$name" = "${KTR_FULL:-}" ]; then
  trap '' XFSZ
  ulimit -f 16
fi
IFS=:
for dir in $KTR_REAL_PATH; do
  [ -f "$dir/$name" ] && [ -x "$dir/$name" ] && IFS=$' \t\n' && exec "$dir/$name" "$@"
done
echo "$name: not found" >&2
exit 127
EOF
IFS=: read -ra path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
  for command in "$dir"/*; do
    name=${command##*/}
    [ -f "$command" ] && [ -x "$command" ] && [ ! -e "$standins/$name" ] || continue
    printf '#!%s\nname=%q\n. %q\n' "$bash" "$name" "$scratch/recorder.sh" >"$standins/$name"
  done
done
chmod +x "$standins"/*
mkfifo "$scratch/hold"
standin_env=(PATH="$standins" KTR_REAL_PATH="$PATH" KTR_RECORD="$record" KTR_GREP="$(type -P grep)"
             KTR_HOLD_FIFO="$scratch/hold")
fresh_record() { rm -rf "$record" && mkdir "$record"; }
started() {  # started COMMAND [FIRST-ARGUMENT]: the last release started it
  local file fields
  for file in "$record"/*.args; do
    [ -e "$file" ] || continue
    mapfile -d '' -t fields <"$file"
    [ "${fields[0]}" = "$1" ] && { [ $# -eq 1 ] || [ "${fields[1]:-}" = "$2" ]; } && return 0
  done
  return 1
}

# Where a network namespace can be made, the first release runs in one:
# no network at all, not even loopback.
within=()
if unshare -n true 2>/dev/null; then
  netless=(unshare -n)
elif unshare -rn true 2>/dev/null; then
  netless=(unshare -rn)
else
  netless=()
  echo "note: no network namespace can be made here; the first release runs with the network"
fi
release() {  # release CLONE [ENV...]: its scripts/release, started from another folder (through $within); output in $out, exit code in $rc
  local clone=$1
  shift
  fresh_record
  out=$(cd "$scratch" && "${within[@]}" env "${standin_env[@]}" "$@" "$bash" "$clone/scripts/release" 2>&1 </dev/null)
  rc=$?
  left_nothing "$tmp" "a release"
}
archive_of() { ls "$1"/dist/*.zip 2>/dev/null; }
pe_offset() { od -An -t u4 -j 60 -N 4 "$1" | tr -d ' '; }  # e_lfanew
# same_but_checksum_and_padding UNSIGNED-AGAIN RELEASED: the first is the
# second with fewer than 8 zero bytes after it, and another checksum (4
# bytes at e_lfanew + 88).
same_but_checksum_and_padding() {
  local size extra pe file
  size=$(stat -c %s "$2")
  extra=$(( $(stat -c %s "$1") - size ))
  [ $extra -ge 0 ] && [ $extra -lt 8 ] || return 1
  [ "$(tail -c "$extra" "$1" | tr -d '\0' | wc -c)" -eq 0 ] || return 1
  pe=$(pe_offset "$2")
  for file in "$1" "$2"; do
    head -c "$size" "$file" >"$file.cut"
    printf '\0\0\0\0' | dd of="$file.cut" bs=1 seek=$((pe + 88)) conv=notrunc status=none
  done
  cmp -s "$1.cut" "$2.cut"
  local same=$?
  rm -f "$1.cut" "$2.cut"
  return $same
}

first="$scratch/first/krmx"
git clone -q "$top" "$first" || exit 1
echo "testing commit $(git -C "$first" rev-parse HEAD)"

# Refused before anything is built. A changed file, run through a symbolic
# link to the script from another folder: the script finds its own clone.
mkdir -p "$scratch/link/scripts"
ln -s "$first/scripts/release" "$scratch/link/scripts/release"
echo "changed" >>"$first/README.md"
release "$scratch/link"
if [ $rc -eq 0 ] || ! grep -q "differs from its commit" <<<"$out" || ! grep -q "README.md" <<<"$out"; then
  failed "a changed file, through a link to the script, was not refused (exit $rc): $out"
else
  ok "a changed file is refused, also through a link to the script"
fi
git -C "$first" checkout -q README.md
touch "$first/notes.txt"
release "$first"
if [ $rc -eq 0 ] || ! grep -q "notes.txt" <<<"$out"; then failed "a new file was not refused (exit $rc): $out"; else ok "a new file is refused"; fi
rm "$first/notes.txt"
# Build numbers: decimal as written, 0 to 65535 (a leading zero would be
# octal to the resource compiler).
# refused_early WHAT VARIABLE VALUE...: each value of that variable is
# refused, named, before anything is built.
refused_early() {
  local what=$1 variable=$2 value all=yes
  shift 2
  for value in "$@"; do
    release "$first" "$variable=$value"
    if [ $rc -eq 0 ] || ! grep -qF "not '$value'" <<<"$out" || started cmake; then
      failed "the $what '$value' was not refused before the build (exit $rc): $out"
      all=no
    fi
  done
  [ $all = no ] || ok "${what}s that are not plain decimal in range are refused"
}
refused_early "build number" KRMX_BUILD_NUMBER 067 00 65536 -1 +7 0x10 "1 2" 99999999999999999999 7a
refused_early "timestamp bound" KRMX_SIGN_TIMESTAMP_TIMEOUT 0 -5 1.5 2m " 7" 10000 abc
rm -rf "$scratch/cmake-067"
cmake_out=$(cmake -S "$first" -B "$scratch/cmake-067" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$first/cmake/mingw-i686.cmake" \
            -DBUILD_TESTING=OFF -DKRMX_BUILD_NUMBER=067 2>&1 </dev/null)
[ $? -ne 0 ] && grep -q "not '067'" <<<"$cmake_out" || failed "CMake took the build number 067: $cmake_out"
rm -rf "$scratch/cmake-067"
# A missing tool is named as such before anything is built: git too (not a
# "not a git work tree"), the guide's renderer and a compiler.
for tool in zip git cmark-gfm i686-w64-mingw32-g++-posix; do
  rm -rf "$scratch/standins-without"
  cp -a "$standins" "$scratch/standins-without"
  rm "$scratch/standins-without/$tool"
  release "$first" PATH="$scratch/standins-without"
  listed=" $(sed -n 's/^scripts\/release: not found on PATH: \([^(]*\) (.*/\1/p' <<<"$out") "
  if [ $rc -eq 0 ] || [[ "$listed" != *" $tool "* ]] || started cmake; then
    failed "a missing $tool was not named before the build (exit $rc): $out"
  else
    ok "a missing $tool is named before anything is built"
  fi
done
rm -rf "$scratch/standins-without"
# Attributes of the clone itself (.git/info/attributes) that would change
# what the export holds: the export then differs from the commit (line ends
# converted, a file left out), and so may the work tree (git status tells it
# of the files with CRLF in the commit, or not, as the index's times say).
for row in "* text eol=crlf -> differs from its commit\|is not the committed file" \
           "*.cpp text eol=crlf -> is not the committed file" "README.md export-ignore -> the export lacks README.md"; do
  printf '%s\n' "${row%% -> *}" >"$first/.git/info/attributes"
  release "$first"
  if [ $rc -eq 0 ] || ! grep -q "${row#* -> }" <<<"$out" || started cmake; then
    failed "a clone with '${row%% -> *}' in .git/info/attributes was not refused before the build (exit $rc): $out"
  else
    ok "a clone with '${row%% -> *}' in .git/info/attributes is refused"
  fi
done
rm "$first/.git/info/attributes"
release "$first" KRMX_SIGN_CERT="$scratch/any.p12" KRMX_SIGN_PASSWORD="$(head -c 4096 /dev/zero | tr '\0' p)"
[ $rc -ne 0 ] && grep -q "longer than the 4095 bytes" <<<"$out" && ! started cmake ||
  failed "a password longer than osslsigncode reads was not refused (exit $rc): $out"
[ -z "$(archive_of "$first")" ] || failed "a refused release left an archive"

within=("${netless[@]}")
release "$first" LC_ALL=C TZ=UTC
within=()
if [ $rc -ne 0 ]; then
  echo "$out"
  failed "the first release failed (exit $rc)${netless[*]:+, without a network}"
  exit 1
fi
# A release installs nothing and runs no setup: no package manager, no npm,
# nothing written into the clone but dist/.
for command in apt-get apt dpkg dpkg-query sudo npm node; do
  started "$command" && failed "the release started $command"
done
[ ! -e "$first/.cache" ] || failed "the release wrote the clone's .cache/: $(ls -A "$first/.cache")"
# private_tmpdir TMPDIR WHAT: every cmake and ninja the last release started
# had TMPDIR in the release's private folder below TMPDIR, so that the
# compilers below them wrote nothing into the caller's.
private_tmpdir() {
  local file fields value wrong=()
  for file in "$record"/*.args; do
    mapfile -d '' -t fields <"$file"
    case ${fields[0]} in cmake|ninja) ;; *) continue ;; esac
    value=$(tr '\0' '\n' <"${file%.args}.env" | sed -n 's/^TMPDIR=//p')
    [[ "$value" == "$1"/krmx-release.*/tmp ]] || wrong+=("${fields[0]} with TMPDIR=$value")
  done
  [ ${#wrong[@]} -eq 0 ] || failed "$2: ${wrong[*]}, not a folder of the release's own below $1"
}
private_tmpdir "$tmp" "the first release"
echo "$out" | sed 's/^/  first: /'
one=$(archive_of "$first")
grep -q "unsigned" <<<"$out" || failed "an unsigned release does not say so"
grep -q "^Archive: $one$" <<<"$out" || failed "the archive's path is not printed"
grep -q "^SHA-256: $(sha256sum "$one" | cut -d' ' -f1)$" <<<"$out" || failed "the archive's SHA-256 is not printed"
cp "$one" "$scratch/unsigned.zip"

# Whatever a release left in its clone, the next one takes nothing of it:
# each ignored copy of the manifest, the README template or a program is
# changed, and the clone is moved (a build folder there would name a folder
# that is gone).
changed=0
while IFS= read -r -d '' file; do
  case ${file##*/} in
    app.manifest) sed -i 's/uiAccess="false"/uiAccess="true"/' "$first/$file" ;;
    release-README.txt) echo "An extra line." >>"$first/$file" ;;
    configure.exe|unconfigure.exe) printf 'x' >>"$first/$file" ;;
    *) continue ;;
  esac
  changed=$((changed + 1))
done < <(git -C "$first" ls-files -z --others --ignored --exclude-standard)
echo "  changed $changed copies the first release left in its clone"
mv "$scratch/first" "$scratch/moved"
first="$scratch/moved/krmx"
one="$first/dist/$(basename "$one")"

# Later, elsewhere, in another time zone, locale, umask and temporary folder,
# from a clone made with core.autocrlf=true in a folder whose name a shell
# would act on, and with the build number given.
sleep 3
second="$scratch/second/a 'quoted' folder/"'$(touch $KTR_MARK) `touch $KTR_MARK`'" ü/krmx-clone"
git clone -q -c core.autocrlf=true "$first" "$second" || exit 1
tmp2="$scratch/tmp two=2/ünï"
mkdir -p "$tmp2"
fresh_record
out=$(cd "$scratch" && umask 077 && env "${standin_env[@]}" LC_ALL=C.UTF-8 TZ=Pacific/Chatham TMPDIR="$tmp2" \
      KTR_MARK="$scratch/marker" KRMX_BUILD_NUMBER="$(git -C "$first" rev-list --count HEAD)" \
      "$bash" "$second/scripts/release" 2>&1 </dev/null)
rc=$?
left_nothing "$tmp2" "the second release"
private_tmpdir "$tmp2" "the second release"
[ ! -e "$scratch/marker" ] || failed "the clone's folder name was run as a command"
[ $rc -eq 0 ] || { echo "$out"; failed "the second release failed (exit $rc)"; exit 1; }
two=$(archive_of "$second")
if [ "$(basename "$one")" != "$(basename "$two")" ]; then
  failed "the two archives are named differently: $(basename "$one") and $(basename "$two")"
elif cmp "$one" "$two"; then
  ok "two clones give the same archive, byte for byte: $(basename "$one")"
else
  failed "the two archives differ"
  diff <(zipinfo -v "$one") <(zipinfo -v "$two") | head -40
fi

# What the archive holds.
unpacked="$scratch/unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q "$scratch/unsigned.zip") || failed "the archive does not unpack"
integration_files=$(cd "$first/integration" && find . -type f | sed 's|^\./||')
entries=$(zipinfo -1 "$scratch/unsigned.zip")
# The guide's pages, each an HTML file with its Markdown beside it.
pages=$(grep '\.html$' <<<"$entries")
[ -n "$pages" ] || failed "the archive holds no guide"
expected=$(printf '%s\n' "$integration_files" bin/configure.exe bin/unconfigure.exe README.txt SHA256SUMS \
           $pages $(sed 's/\.html$/.md/' <<<"$pages") | LC_ALL=C sort)
[ "$entries" = "$expected" ] || failed "the archive holds, in this order:
$entries
instead of:
$expected"
while IFS= read -r file; do
  cmp -s "$first/integration/$file" "$unpacked/$file" || failed "$file is not the committed integration/$file"
done <<<"$integration_files"
[ -x "$unpacked/wix/krmx-wixl-fixup.sh" ] || failed "the fix-up script lost its executable mode"
(cd "$unpacked" && sha256sum --quiet -c SHA256SUMS) || failed "SHA256SUMS does not check"
[ "$(wc -l <"$unpacked/SHA256SUMS")" -eq $(($(echo "$expected" | wc -l) - 1)) ] ||
  failed "SHA256SUMS does not list every other file"
commit=$(git -C "$first" rev-parse HEAD)
version="18.2.0.$(git -C "$first" rev-list --count HEAD)"
[ "$(basename "$one")" = "krmx-configure-unconfigure-$version.zip" ] || failed "the archive's name $(basename "$one") does not carry $version"
for text in "$version" "$commit" "four folders below the install root" KTR_SETUP_LOG "unconfigure always returns 0" \
            "not signed" $(tr / '\\' <<<"$pages"); do
  grep -qF "$text" "$unpacked/README.txt" || failed "README.txt does not say $text"
done
! grep -qiE 'repository|README\.md' "$unpacked/README.txt" || failed "README.txt sends the reader out of the archive: $(grep -iE 'repository|README\.md' "$unpacked/README.txt")"

# The guide. Its Markdown is the committed file; its page is the same text
# rendered (as many headings, tables and code blocks), fetches nothing, and
# every link on it reaches a file of the archive and an anchor there. Every
# integration file is documented in it.
markdown_count() {  # markdown_count heading|table|code FILE
  awk -v what="$1" '
    /^ *(```|~~~)/ { fence = !fence; if (what == "code" && fence) n++; next }
    fence { next }
    what == "heading" && /^##?#?#?#?#? / { n++ }
    what == "table" && /^ *\|? *:?---*:? *(\| *:?---*:? *)*\|? *$/ && /\|/ { n++ }
    END { print n + 0 }' "$2"
}
anchors_of() { grep -o ' id="[^"]*"' "$1" | sed 's/^ id="//; s/"$//'; }
guide_markdown=
guide_text=
for page in $pages; do
  markdown="$unpacked/${page%.html}.md"
  html="$unpacked/$page"
  cmp -s <(git -C "$first" show "HEAD:${page%.html}.md" 2>/dev/null) "$markdown" ||
    failed "${page%.html}.md is not the committed file"
  head -1 "$html" | grep -qx '<!DOCTYPE html>' && grep -q '<meta charset="utf-8">' "$html" ||
    failed "$page is no HTML page in UTF-8"
  ! grep -qiE '<(script|link|img|iframe|object)|src=|@import|url\(' "$html" ||
    failed "$page fetches something: $(grep -iE '<(script|link|img|iframe|object)|src=|@import|url\(' "$html" | head -3)"
  for row in "heading|<h[1-6] id=" "table|<table>" "code|<pre>"; do
    [ "$(grep -c "${row#*|}" "$html")" -eq "$(markdown_count "${row%%|*}" "$markdown")" ] ||
      failed "$page has $(grep -c "${row#*|}" "$html") ${row%%|*}s where ${page%.html}.md has $(markdown_count "${row%%|*}" "$markdown")"
  done
  while IFS= read -r url; do
    case $url in
      *:*) continue ;;
      '#'*) target=$html fragment=${url#\#} ;;
      *'#'*) target=$(dirname "$html")/${url%%#*} fragment=${url#*#} ;;
      *) target=$(dirname "$html")/$url fragment= ;;
    esac
    if [ ! -f "$target" ]; then
      failed "$page links to $url, which the archive does not hold"
    elif [[ "$target" == *.md ]]; then
      failed "$page links to the Markdown $url, not to its page"
    elif [ -n "$fragment" ] && ! anchors_of "$target" | grep -qxF -- "$fragment"; then
      failed "$page links to $url, whose anchor is not there"
    fi
  done < <(grep -o 'href="[^"]*"' "$html" | sed 's/^href="//; s/"$//')
  guide_markdown+=$(cat "$markdown")
  guide_text+=$(sed 's/<[^>]*>//g' "$html")
done
while IFS= read -r file; do
  grep -qF -- "${file##*/}" <<<"$guide_markdown" && grep -qF -- "${file##*/}" <<<"$guide_text" ||
    failed "the guide the archive carries does not document ${file##*/}"
done <<<"$integration_files"
grep -q $'\r$' "$unpacked/README.txt" || failed "README.txt has no CRLF line ends"
! grep -q $'\r\r' "$unpacked/README.txt" || failed "README.txt has doubled CRs"
"$top/tests/executables_check.sh" "$unpacked/bin/configure.exe" "$unpacked/bin/unconfigure.exe" ||
  failed "the released executables fail the executables check"
epoch=$(git -C "$first" log -1 --format=%ct HEAD)
for exe in configure unconfigure; do
  file="$unpacked/bin/$exe.exe"
  grep -q "18.2.0" <(strings -a -el "$file") && grep -q "$version" <(strings -a -el "$file") ||
    failed "$exe.exe carries no version resource of $version"
  if strings -a "$file" | grep -q "ktr-release\." || strings -a -el "$file" | grep -q "ktr-release\."; then
    failed "$exe.exe holds the path of the folder it was built in"
  fi
  # The PE header's time stamp (4 bytes at e_lfanew + 8) is the commit time.
  pe=$(pe_offset "$file")
  stamp=$(od -An -t u4 -j $((pe + 8)) -N 4 "$file" | tr -d ' ')
  [ "$stamp" = "$epoch" ] || failed "$exe.exe's time stamp is $stamp, not the commit time $epoch"
done
[ $status -eq 0 ] && ok "the archive holds the programs, the integration files, README.txt and a SHA256SUMS that checks"

# Throwaway certificates: a code-signing certificate issued by a test CA (the
# PKCS#12 file holds it alone, so the CA is given in KRMX_SIGN_CAFILE), which
# names a revocation list as a real CA's do (on a loopback port where nothing
# answers: a release that fetched it would fail), and others that must not
# sign: an expired one, one not valid before 2090, one for TLS servers (also
# as the one with the key beside the code-signing one), and one issued by a
# certificate that is no CA. The same key, too, in a file with no password
# and in one whose password ends in a line break.
cert="$scratch/cert"
mkdir -p "$cert/ca"
password=$'pass word $HOME \'q\' "dq" '"$RANDOM$RANDOM"$'\nsecond line '"$RANDOM$RANDOM"
printf '%s\n' "$password" >"$scratch/secrets"
touch "$cert/ca/index.txt"
echo 01 >"$cert/ca/serial"
cat >"$cert/ca.cnf" <<EOF
[ ca ]
default_ca = expired
[ expired ]
database = $cert/ca/index.txt
serial = $cert/ca/serial
new_certs_dir = $cert/ca
default_md = sha256
policy = any
x509_extensions = signing
[ any ]
commonName = supplied
[ signing ]
extendedKeyUsage = codeSigning
EOF
p12() {  # p12 NAME: NAME.key and NAME.pem into NAME.p12, with the password
  KTR_P12_PASSWORD=$password openssl pkcs12 -export -inkey "$cert/$1.key" -in "$cert/$1.pem" -out "$cert/$1.p12" \
    -passout env:KTR_P12_PASSWORD
}
{
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=KRMX test CA" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=keyCertSign -keyout "$cert/ca.key" -out "$cert/ca.pem" &&
  openssl req -newkey rsa:2048 -nodes -subj "/CN=KRMX release test" -keyout "$cert/sign.key" -out "$cert/sign.csr" &&
  openssl x509 -req -in "$cert/sign.csr" -CA "$cert/ca.pem" -CAkey "$cert/ca.key" -days 20 -out "$cert/sign.pem" \
    -extfile <(printf 'extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n%s\n' \
               'crlDistributionPoints=URI:http://127.0.0.1:0/krmx-test-ca.crl') &&
  p12 sign &&
  openssl pkcs12 -export -inkey "$cert/sign.key" -in "$cert/sign.pem" -out "$cert/nopassword.p12" -passout pass: &&
  KTR_P12_PASSWORD=$password$'\n' openssl pkcs12 -export -inkey "$cert/sign.key" -in "$cert/sign.pem" \
    -out "$cert/linebreak.p12" -passout env:KTR_P12_PASSWORD &&
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=KRMX TLS server" -addext extendedKeyUsage=serverAuth \
    -keyout "$cert/server.key" -out "$cert/server.pem" &&
  p12 server &&
  KTR_P12_PASSWORD=$password openssl pkcs12 -export -inkey "$cert/server.key" -in "$cert/server.pem" \
    -certfile "$cert/sign.pem" -out "$cert/two-leaves.p12" -passout env:KTR_P12_PASSWORD &&
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=KRMX no CA" -addext basicConstraints=critical,CA:FALSE \
    -keyout "$cert/noca.key" -out "$cert/noca.pem" &&
  openssl x509 -req -in "$cert/sign.csr" -CA "$cert/noca.pem" -CAkey "$cert/noca.key" -days 20 -out "$cert/byleaf.pem" \
    -extfile <(printf 'extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n') &&
  cp "$cert/sign.key" "$cert/byleaf.key" &&
  p12 byleaf &&
  openssl req -newkey rsa:2048 -nodes -subj "/CN=KRMX not yet valid" -keyout "$cert/future.key" -out "$cert/future.csr" &&
  openssl ca -config "$cert/ca.cnf" -selfsign -keyfile "$cert/future.key" -in "$cert/future.csr" -out "$cert/future.pem" \
    -startdate 20900101000000Z -enddate 20910101000000Z -batch -notext &&
  p12 future &&
  openssl req -newkey rsa:2048 -nodes -subj "/CN=KRMX expired" -keyout "$cert/expired.key" -out "$cert/expired.csr" &&
  openssl ca -config "$cert/ca.cnf" -selfsign -keyfile "$cert/expired.key" -in "$cert/expired.csr" -out "$cert/expired.pem" \
    -startdate 20200101000000Z -enddate 20210101000000Z -batch -notext &&
  p12 expired
} >"$cert/log" 2>&1 || { cat "$cert/log"; failed "openssl could not make the certificates"; exit 1; }
signing=(KRMX_SIGN_CERT="$cert/sign.p12" KRMX_SIGN_CAFILE="$cert/ca.pem" KRMX_SIGN_PASSWORD="$password"
         KTR_SECRETS="$scratch/secrets")
# password_kept WHAT: the password was in no child's arguments or
# environment, in no file while osslsigncode signed, and not in the output.
password_kept() {
  local found ondisk kept=yes
  started osslsigncode sign || { failed "$1: osslsigncode sign was not seen"; return; }
  found=$(grep -rlF -f "$scratch/secrets" --include='*.args' --include='*.env' "$record")
  if [ -n "$found" ]; then
    failed "$1: the password reached these children: $(for file in $found; do tr '\0' ' ' <"${file%.*}.args" | cut -c1-200; echo; done)"
    kept=no
  fi
  ondisk=$(cat "$record"/*.ondisk 2>/dev/null)
  [ -z "$ondisk" ] || { failed "$1: these files held the password while it signed: $ondisk"; kept=no; }
  ! grep -qF -f "$scratch/secrets" <<<"$out" || { failed "$1: the password was printed"; kept=no; }
  [ $kept = no ] || ok "$1: the password was in no child's arguments or environment, in no file and not in the output"
}

release "$first" "${signing[@]}"
if [ $rc -ne 0 ]; then
  echo "$out"
  failed "the signed release failed (exit $rc)"
else
  grep -q "signed" <<<"$out" || failed "a signed release does not say so"
  password_kept "signed"
  grep -rqF -f "$scratch/secrets" "$first/dist" && failed "the password was written into the archive"
  signed="$scratch/signed"
  mkdir -p "$signed"
  (cd "$signed" && unzip -q "$(archive_of "$first")")
  for exe in configure unconfigure; do
    verified=$(osslsigncode verify -CAfile "$cert/ca.pem" -ignore-crl -in "$signed/bin/$exe.exe" 2>&1)
    if grep -q "Signature verification: ok" <<<"$verified"; then
      ok "$exe.exe from the signed archive verifies against the CA"
    else
      failed "$exe.exe does not verify: $verified"
    fi
    # What was signed is the reproducible build: without its signature the
    # program is the unsigned release's, but for the header's checksum and
    # the zeros that pad the file to 8 bytes before a signature.
    osslsigncode remove-signature -in "$signed/bin/$exe.exe" -out "$scratch/$exe.removed.exe" >/dev/null 2>&1
    same_but_checksum_and_padding "$scratch/$exe.removed.exe" "$unpacked/bin/$exe.exe" ||
      failed "$exe.exe without its signature is not the unsigned release's"
  done
  grep -q "Authenticode-signed" "$signed/README.txt" || failed "the signed archive's README.txt does not say it is signed"
  (cd "$signed" && sha256sum --quiet -c SHA256SUMS) || failed "the signed archive's SHA256SUMS does not check"
  # Without a timestamp the signature is fixed too: the second clone, signed
  # with the same certificate (and traced with bash -x), gives the same archive.
  fresh_record
  out=$(cd "$scratch" && env "${standin_env[@]}" "${signing[@]}" "$bash" -x "$second/scripts/release" 2>&1 </dev/null)
  rc=$?
  left_nothing "$tmp" "the traced release"
  password_kept "signed under bash -x"
  if [ $rc -eq 0 ] && cmp -s "$(archive_of "$first")" "$(archive_of "$second")"; then
    ok "two clones signed with one certificate, without a timestamp, give the same archive"
  else
    failed "the signed archives of the two clones differ (exit $rc)"
  fi
fi

refused() {  # refused WHAT PATTERN [ENV...]
  local what=$1 pattern=$2
  shift 2
  cp "$scratch/unsigned.zip" "$first/dist/$(basename "$one")"
  release "$first" "$@"
  if [ $rc -eq 0 ] || ! grep -q -- "$pattern" <<<"$out" || [ -n "$(archive_of "$first")" ] ||
     [ "$(tail -1 <<<"$out")" != "scripts/release: no archive was written (dist/$(basename "$one") is not there)" ]; then
    failed "$what: exit $rc, archive '$(archive_of "$first")', output: $out"
  else
    ok "$what fails and says so, and leaves no archive"
  fi
}
# A file without a password signs without one (osslsigncode reads no empty
# password).
release "$first" KRMX_SIGN_CERT="$cert/nopassword.p12" KRMX_SIGN_CAFILE="$cert/ca.pem"
rm -rf "$scratch/nopassword"
mkdir "$scratch/nopassword"
if [ $rc -ne 0 ] || ! (cd "$scratch/nopassword" && unzip -q "$(archive_of "$first")"); then
  failed "a file without a password did not sign (exit $rc): $out"
elif ! osslsigncode verify -CAfile "$cert/ca.pem" -ignore-crl -in "$scratch/nopassword/bin/configure.exe" 2>&1 |
     grep -q "Signature verification: ok"; then
  failed "configure.exe signed with a file without a password does not verify"
else
  ok "a file without a password signs without one"
fi

# A timestamp server that takes the connection and never answers: a
# listener of this test on loopback, which holds every connection until the
# test closes its input (or for five minutes at most).
cat >"$scratch/silent.py" <<'EOF'
import os, select, socket, sys, time
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
with open(sys.argv[1] + ".new", "w") as port:
    port.write(str(server.getsockname()[1]))
os.rename(sys.argv[1] + ".new", sys.argv[1])
held = []
end = time.monotonic() + 300
while time.monotonic() < end:
    ready, _, _ = select.select([server, sys.stdin], [], [], 1)
    if sys.stdin in ready and not os.read(sys.stdin.fileno(), 1):
        break
    if server in ready:
        held.append(server.accept()[0])
EOF
exec {silent}> >(exec python3 "$scratch/silent.py" "$scratch/silent.port")
for _ in $(seq 300); do  # up to 30 seconds for the listener to be there
  [ -s "$scratch/silent.port" ] && break
  sleep 0.1
done
silent_url="http://127.0.0.1:$(cat "$scratch/silent.port" 2>/dev/null)/"

# Each of these fails with its own reason and leaves no archive, not even
# the one of an earlier run; the release's last word says so.
refused "an expired certificate" "KRMX expired in .* expired on Jan  1 00:00:00 2021" \
  KRMX_SIGN_CERT="$cert/expired.p12" KRMX_SIGN_PASSWORD="$password"
refused "a certificate not valid yet" "KRMX not yet valid in .* is not valid before Jan  1 00:00:00 2090" \
  KRMX_SIGN_CERT="$cert/future.p12" KRMX_SIGN_PASSWORD="$password"
refused "a certificate for TLS servers" "KRMX TLS server is not for code signing" \
  KRMX_SIGN_CERT="$cert/server.p12" KRMX_SIGN_PASSWORD="$password"
refused "a signer's certificate for TLS servers beside one for code signing" "KRMX TLS server is not for code signing" \
  KRMX_SIGN_CERT="$cert/two-leaves.p12" KRMX_SIGN_CAFILE="$cert/ca.pem" KRMX_SIGN_PASSWORD="$password"
refused "a certificate whose CA is not given" "does not verify.*set KRMX_SIGN_CAFILE" \
  KRMX_SIGN_CERT="$cert/sign.p12" KRMX_SIGN_PASSWORD="$password"
refused "a certificate issued by one that is no CA" "does not verify: osslsigncode says: .*invalid CA certificate" \
  KRMX_SIGN_CERT="$cert/byleaf.p12" KRMX_SIGN_CAFILE="$cert/noca.pem" KRMX_SIGN_PASSWORD="$password"
! grep -q "set KRMX_SIGN_CAFILE" <<<"$out" || failed "a CA that is no CA is taken for a missing one: $out"
refused "a timestamp server that fails" "timestamp server http://127.0.0.1:0/ gave no timestamp" \
  "${signing[@]}" KRMX_SIGN_TIMESTAMP_URL=http://127.0.0.1:0/
! grep -qi "wrong password" <<<"$out" || failed "a failed timestamp server is blamed on the password: $out"
refused "a timestamp server that never answers" "timestamp server $silent_url did not answer within 2 seconds" \
  "${signing[@]}" KRMX_SIGN_TIMESTAMP_URL="$silent_url" KRMX_SIGN_TIMESTAMP_TIMEOUT=2
exec {silent}>&-
refused "a wrong password" "signing configure.exe .* failed.*wrong password" \
  KRMX_SIGN_CERT="$cert/sign.p12" KRMX_SIGN_PASSWORD="not the password"
refused "a password that ends in a line break" "KRMX_SIGN_PASSWORD ends in a line feed, which osslsigncode drops" \
  KRMX_SIGN_CERT="$cert/linebreak.p12" KRMX_SIGN_PASSWORD="$password"$'\n'
refused "a password for a file without one" "nopassword.p12 has no password, and KRMX_SIGN_PASSWORD holds one" \
  KRMX_SIGN_CERT="$cert/nopassword.p12" KRMX_SIGN_PASSWORD="$password"
refused "no password for a file with one" "sign.p12 does not open without a password" \
  KRMX_SIGN_CERT="$cert/sign.p12"
refused "a missing certificate" "missing.p12, which is not a readable file" \
  KRMX_SIGN_CERT="$cert/missing.p12" KRMX_SIGN_PASSWORD="$password"
refused "a password without a certificate" "KRMX_SIGN_CERT is not" KRMX_SIGN_PASSWORD="$password"
for command in zip cp; do
  refused "a full disk under $command" "no archive was written" KTR_FULL=$command
done

# A release killed (TERM) while ninja or zip runs ends it, and leaves no
# temporary files and no archive. The stand-in holds the command before it
# starts, so the kill always finds it running.
for command in ninja zip; do
  fresh_record
  (cd "$scratch" && exec env "${standin_env[@]}" KTR_HOLD=$command "$bash" "$first/scripts/release") \
    >"$scratch/killed.log" 2>&1 </dev/null &
  pid=$!
  for _ in $(seq 600); do  # up to 5 minutes for the release to reach the command
    [ -s "$record/held" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.5
  done
  held=$(cat "$record/held" 2>/dev/null)
  if [ -z "$held" ]; then
    failed "the release never started $command: $(cat "$scratch/killed.log")"
    kill $pid 2>/dev/null
    wait $pid
    continue
  fi
  held_pids+=("$held")
  kill -TERM $pid
  for _ in $(seq 120); do  # up to a minute for the release to end
    kill -0 $pid 2>/dev/null || break
    sleep 0.5
  done
  kill -0 $pid 2>/dev/null && { failed "the release did not end on TERM"; kill -KILL $pid; }
  wait $pid
  for _ in $(seq 60); do  # up to 30 seconds for what it started to end
    alive "$held" || break
    sleep 0.5
  done
  if alive "$held"; then
    failed "$command ($held) still runs after its release was killed"
    kill "$held"
  else
    ok "a release killed while $command runs ends it"
  fi
  left_nothing "$tmp" "a killed release"
  [ -z "$(archive_of "$first")" ] || failed "a killed release left an archive"
done
exit $status
