#!/bin/sh
# Both programs are 32-bit PE files for the GUI subsystem that import only
# DLLs of the system (no MinGW runtime beside them), with their sections
# aligned to pages in the file as in memory: Wine then maps the image from
# the file instead of copying it, which every start of a child (a fork
# under Wine) pays for.
set -u
status=0
for exe in "$@"; do
  name=$(basename "$exe")
  headers=$(i686-w64-mingw32-objdump -p "$exe")
  echo "$headers" | grep -q "^Magic[[:space:]]*010b" || { echo "$name: not PE32"; status=1; }
  echo "$headers" | grep -q "^Subsystem[[:space:]]*00000002" || { echo "$name: not the GUI subsystem"; status=1; }
  echo "$headers" | grep -q "^FileAlignment[[:space:]]*00001000" ||
    { echo "$name: file alignment is not 4096:" $(echo "$headers" | grep "^FileAlignment"); status=1; }
  echo "$headers" | grep -q "^SectionAlignment[[:space:]]*00001000" ||
    { echo "$name: section alignment is not 4096:" $(echo "$headers" | grep "^SectionAlignment"); status=1; }
  for dll in $(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    case $(echo "$dll" | tr 'A-Z' 'a-z') in
      kernel32.dll|user32.dll|advapi32.dll|shell32.dll|shlwapi.dll|ole32.dll|oleaut32.dll|msvcrt.dll) ;;
      *) echo "$name imports $dll, which is not a system DLL"; status=1 ;;
    esac
  done
  [ $status = 0 ] && echo "$name: PE32, GUI subsystem, file and section alignment 4096, system DLLs only"
done
exit $status
