#!/bin/sh
# Both programs are 32-bit PE files for the GUI subsystem that import only
# DLLs of the system (no MinGW runtime beside them), with their sections
# aligned to pages in the file as in memory (Wine then maps the image from
# the file instead of copying it, which every start of a child, a fork under
# Wine, pays for), and hardened as far as the toolchain can: ASLR with the
# relocations that make it work, DEP, terminal-server awareness and a stack
# protector (its failure handler, which only a protected function pulls in
# from the static runtime, is in the image).
set -u
status=0
for exe in "$@"; do
  name=$(basename "$exe")
  problems=0
  problem() { echo "$name: $*"; problems=1; }
  headers=$(i686-w64-mingw32-objdump -p "$exe")
  echo "$headers" | grep -q "^Magic[[:space:]]*010b" || problem "not PE32"
  echo "$headers" | grep -q "^Subsystem[[:space:]]*00000002" || problem "not the GUI subsystem"
  echo "$headers" | grep -q "^FileAlignment[[:space:]]*00001000" ||
    problem "file alignment is not 4096:" $(echo "$headers" | grep "^FileAlignment")
  echo "$headers" | grep -q "^SectionAlignment[[:space:]]*00001000" ||
    problem "section alignment is not 4096:" $(echo "$headers" | grep "^SectionAlignment")
  for dll in $(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    case $(echo "$dll" | tr 'A-Z' 'a-z') in
      kernel32.dll|user32.dll|advapi32.dll|shell32.dll|shlwapi.dll|ole32.dll|oleaut32.dll|msvcrt.dll) ;;
      *) problem "imports $dll, which is not a system DLL" ;;
    esac
  done
  flags=$(echo "$headers" | sed -n 's/^DllCharacteristics[[:space:]]*//p' | head -n 1)
  for flag in 0040:DYNAMIC_BASE 0100:NX_COMPAT 8000:TERMINAL_SERVER_AWARE; do
    [ $(( 0x${flags:-0} & 0x${flag%%:*} )) -ne 0 ] || problem "DllCharacteristics ${flags:-?} lack ${flag#*:}"
  done
  characteristics=$(echo "$headers" | sed -n 's/^Characteristics[[:space:]]*0x//p' | head -n 1)
  relocations=$(echo "$headers" | awk '/Base Relocation Directory/ { print $3 }')
  [ $(( 0x${characteristics:-1} & 0x0001 )) -eq 0 ] && [ -n "$relocations" ] && [ $(( 0x$relocations )) -ne 0 ] ||
    problem "has no relocations, so ASLR cannot move it"
  grep -a -q "stack smashing detected" "$exe" || problem "has no stack protector"
  [ $problems = 0 ] && echo "$name: PE32, GUI subsystem, file and section alignment 4096, system DLLs only," \
    "ASLR with relocations, DEP, terminal-server aware, stack protector"
  [ $problems = 0 ] || status=1
done
exit $status
