#!/usr/bin/env bash
# scripts/release from two clones of the tested commit in different folders,
# at different times, in different time zones, locales and umasks: the two
# archives, and the executables in them, are the same bytes. The archive
# holds what it should (the integration files as committed, README.txt, a
# SHA256SUMS that checks), and neither the clone's folder nor the build time
# is in the executables. A work tree with changes is refused. Signed with a
# throwaway certificate, both executables verify against it, and what was
# signed is the unsigned release; a wrong password or a missing certificate
# fails loudly and leaves no archive. Exits 77 (skipped) outside a git clone.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
git -C "$top" rev-parse HEAD >/dev/null 2>&1 || { echo "not a git clone: skipped"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ktr-release.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The test shares the machine with the rest of the suite.
export CMAKE_BUILD_PARALLEL_LEVEL=4
status=0
failed() {
  echo "FAILED: $*"
  status=1
}
ok() { echo "ok $*"; }

first="$scratch/first/krmx"
second="$scratch/second/a folder/further down/krmx-clone"
git clone -q "$top" "$first" || exit 1
echo "testing commit $(git -C "$first" rev-parse HEAD)"

release() {  # release CLONE [ENV...]: runs scripts/release there, output in $out, exit code in $rc
  local clone=$1
  shift
  out=$(cd "$clone" && env "$@" scripts/release 2>&1 </dev/null)
  rc=$?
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

# A change, and a new file, are refused before anything is built.
echo "changed" >>"$first/README.md"
release "$first"
if [ $rc -eq 0 ] || ! grep -q "differs from its commit" <<<"$out" || ! grep -q "README.md" <<<"$out"; then
  failed "a changed file was not refused (exit $rc): $out"
else
  ok "a changed file is refused"
fi
git -C "$first" checkout -q README.md
touch "$first/notes.txt"
release "$first"
if [ $rc -eq 0 ] || ! grep -q "notes.txt" <<<"$out"; then failed "a new file was not refused (exit $rc): $out"; else ok "a new file is refused"; fi
rm "$first/notes.txt"
[ -z "$(archive_of "$first")" ] || failed "a refused release left an archive"

release "$first" LC_ALL=C TZ=UTC
if [ $rc -ne 0 ]; then
  echo "$out"
  failed "the first release failed (exit $rc)"
  exit 1
fi
echo "$out" | sed 's/^/  first: /'
one=$(archive_of "$first")
grep -q "unsigned" <<<"$out" || failed "an unsigned release does not say so"
grep -q "^Archive: $one$" <<<"$out" || failed "the archive's path is not printed"
grep -q "^SHA-256: $(sha256sum "$one" | cut -d' ' -f1)$" <<<"$out" || failed "the archive's SHA-256 is not printed"
cp "$one" "$scratch/unsigned.zip"

# Later, elsewhere, in another time zone, locale and umask.
sleep 3
git clone -q "$first" "$second" || exit 1
out=$(cd "$second" && umask 077 && LC_ALL=C.UTF-8 TZ=Pacific/Chatham scripts/release 2>&1 </dev/null)
rc=$?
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
for exe in configure.exe unconfigure.exe; do
  cmp "$first/build-dist/build/$exe" "$second/build-dist/build/$exe" || failed "$exe differs between the clones"
done

# What the archive holds.
unpacked="$scratch/unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q "$scratch/unsigned.zip") || failed "the archive does not unpack"
expected=$( (cd "$first/integration" && find wix nsis -type f; printf '%s\n' bin/configure.exe bin/unconfigure.exe README.txt SHA256SUMS) |
  LC_ALL=C sort)
entries=$(zipinfo -1 "$scratch/unsigned.zip")
[ "$entries" = "$expected" ] || failed "the archive holds, in this order:
$entries
instead of:
$expected"
for file in $(cd "$first/integration" && find wix nsis -type f); do
  cmp -s "$first/integration/$file" "$unpacked/$file" || failed "$file is not the committed integration/$file"
done
[ -x "$unpacked/wix/krmx-wixl-fixup.sh" ] || failed "the fix-up script lost its executable mode"
(cd "$unpacked" && sha256sum --quiet -c SHA256SUMS) || failed "SHA256SUMS does not check"
[ "$(wc -l <"$unpacked/SHA256SUMS")" -eq $(($(echo "$expected" | wc -l) - 1)) ] ||
  failed "SHA256SUMS does not list every other file"
version=$(cat "$first/build-dist/build/krmx-version.txt")
commit=$(git -C "$first" rev-parse HEAD)
[ "$version" = "18.2.0.$(git -C "$first" rev-list --count HEAD)" ] || failed "version $version is not 18.2.0 and the count of commits"
[ "$(basename "$one")" = "krmx-configure-unconfigure-$version.zip" ] || failed "the archive's name $(basename "$one") does not carry $version"
for text in "$version" "$commit" "four folders below the install root" KTR_SETUP_LOG "unconfigure always returns 0" \
            "not signed" "README.md"; do
  grep -q "$text" "$unpacked/README.txt" || failed "README.txt does not say $text"
done
grep -q $'\r$' "$unpacked/README.txt" || failed "README.txt has no CRLF line ends"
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

# Signing with a throwaway code-signing certificate.
cert="$scratch/cert"
mkdir -p "$cert" "$scratch/tmp"
password="pass word \$HOME 'q' $(date +%N)"
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=KRMX release test" \
  -addext extendedKeyUsage=codeSigning -keyout "$cert/key.pem" -out "$cert/cert.pem" >/dev/null 2>&1 &&
  openssl pkcs12 -export -inkey "$cert/key.pem" -in "$cert/cert.pem" -out "$cert/sign.p12" \
    -passout file:<(printf '%s' "$password") >/dev/null 2>&1 || { failed "openssl could not make a certificate"; exit 1; }
release "$first" TMPDIR="$scratch/tmp" KRMX_SIGN_CERT="$cert/sign.p12" KRMX_SIGN_PASSWORD="$password"
if [ $rc -ne 0 ]; then
  echo "$out"
  failed "the signed release failed (exit $rc)"
else
  grep -q "signed" <<<"$out" || failed "a signed release does not say so"
  grep -qF "$password" <<<"$out" && failed "the release printed the password"
  grep -rqF "$password" "$first/build-dist" "$first/dist" && failed "the password was written into the build or the archive"
  [ -z "$(ls -A "$scratch/tmp")" ] || failed "the release left its temporary files: $(ls -A "$scratch/tmp")"
  signed="$scratch/signed"
  mkdir -p "$signed"
  (cd "$signed" && unzip -q "$(archive_of "$first")")
  for exe in configure unconfigure; do
    verified=$(osslsigncode verify -CAfile "$cert/cert.pem" -in "$signed/bin/$exe.exe" 2>&1)
    if grep -q "Signature verification: ok" <<<"$verified"; then
      ok "$exe.exe from the signed archive verifies against the certificate"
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
  # with the same certificate, gives the same archive.
  release "$second" KRMX_SIGN_CERT="$cert/sign.p12" KRMX_SIGN_PASSWORD="$password"
  if [ $rc -eq 0 ] && cmp -s "$(archive_of "$first")" "$(archive_of "$second")"; then
    ok "two clones signed with one certificate, without a timestamp, give the same archive"
  else
    failed "the signed archives of the two clones differ (exit $rc)"
  fi
fi

# A wrong password and a missing certificate fail loudly, and leave no
# archive (not even the one of an earlier run).
release "$first" KRMX_SIGN_CERT="$cert/sign.p12" KRMX_SIGN_PASSWORD="not the password"
if [ $rc -eq 0 ] || ! grep -q "signing configure.exe .* failed" <<<"$out" || [ -n "$(archive_of "$first")" ]; then
  failed "a wrong password: exit $rc, archive '$(archive_of "$first")', output: $out"
else
  ok "a wrong password fails and leaves no archive"
fi
cp "$scratch/unsigned.zip" "$first/dist/$(basename "$one")"
release "$first" KRMX_SIGN_CERT="$cert/missing.p12" KRMX_SIGN_PASSWORD="$password"
if [ $rc -eq 0 ] || ! grep -q "missing.p12, which is not a readable file" <<<"$out" || [ -n "$(archive_of "$first")" ]; then
  failed "a missing certificate: exit $rc, archive '$(archive_of "$first")', output: $out"
else
  ok "a missing certificate fails and leaves no archive"
fi
release "$first" KRMX_SIGN_PASSWORD="$password"
[ $rc -ne 0 ] && grep -q "KRMX_SIGN_CERT is not" <<<"$out" || failed "a password without a certificate: exit $rc, output: $out"
exit $status
