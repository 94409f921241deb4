// Snapshots of what the two programs may change: registry values in both
// views, the environment stores, the Programs folders, the fonts folder and
// the installation's add-in and configuration folders.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace demo {

struct Value {
  DWORD type = 0;
  std::vector<BYTE> data;
  bool operator==(const Value& other) const { return type == other.type && data == other.data; }
  bool operator!=(const Value& other) const { return !(*this == other); }
};

// "<key as shown>\n<value name>" -> value. Keys are shown as the programs
// name them (HKEY_CLASSES_ROOT\..., HKEY_LOCAL_MACHINE\...), with the
// 32-bit view marked.
using RegistrySnapshot = std::map<std::wstring, Value>;
RegistrySnapshot SnapshotRegistry();

// Full path -> size, for the watched folders.
using FileSnapshot = std::map<std::wstring, ULONGLONG>;
FileSnapshot SnapshotFiles(const std::vector<std::wstring>& folders);

// Whether text begins with prefix, letter case ignored (as Windows compares
// key and file names).
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix);

// True for an entry ("<key>\n<value name>") in the places the two programs
// (and the stand-in thumbnail handler) own: their registrations, the font
// values under configure's names and the release root variable.
bool IsProgramsEntry(const std::wstring& entry);

// The two environment stores' keys, as the snapshots name them.
constexpr wchar_t kMachineEnvironmentKey[] =
    L"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr wchar_t kUserEnvironmentKey[] = L"HKEY_CURRENT_USER\\Environment";

std::wstring TypeName(DWORD type);
std::wstring DataText(const Value& value);

}  // namespace demo
