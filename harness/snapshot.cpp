#include "snapshot.h"

#include "testsupport.h"

#include <cwchar>

namespace demo {

namespace {

// Wine links some keys to others (the registry views), which would make
// the walk go round; links are not followed.
bool IsLink(HKEY parent, const std::wstring& child, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, child.c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
    return true;
  }
  bool link = RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return link;
}

void WalkKey(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& shown, RegistrySnapshot* out,
             int depth) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return;
  std::vector<wchar_t> name(16384);
  std::vector<BYTE> data(1 << 16);
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataLength = static_cast<DWORD>(data.size());
    DWORD type = 0;
    LONG result = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataLength);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS) continue;
    Value value;
    value.type = type;
    value.data.assign(data.begin(), data.begin() + dataLength);
    (*out)[shown + L"\n" + std::wstring(name.data(), nameLength)] = value;
  }
  if (depth < 24) {
    std::vector<std::wstring> children;
    for (DWORD index = 0;; ++index) {
      DWORD nameLength = static_cast<DWORD>(name.size());
      LONG result = RegEnumKeyExW(key, index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
      if (result == ERROR_NO_MORE_ITEMS) break;
      if (result == ERROR_SUCCESS) children.emplace_back(name.data(), nameLength);
    }
    for (const std::wstring& child : children) {
      // The 64-bit view's Wow6432Node is the 32-bit view, walked on its own.
      // Perflib's values are performance data the system computes on each
      // read, slowly; nothing here writes there.
      if (_wcsicmp(child.c_str(), L"Wow6432Node") == 0 || _wcsicmp(child.c_str(), L"Perflib") == 0 ||
          IsLink(key, child, view)) {
        continue;
      }
      WalkKey(root, path + L"\\" + child, view, shown + L"\\" + child, out, depth + 1);
    }
  }
  RegCloseKey(key);
}

void WalkFolder(const std::wstring& folder, FileSnapshot* out) {
  ktr::ForEachEntry(folder, [&](const WIN32_FIND_DATAW& found) {
    const std::wstring path = folder + L"\\" + found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*out)[path + L"\\"] = 0;
      WalkFolder(path, out);
    } else {
      (*out)[path] = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
  });
}

}  // namespace

RegistrySnapshot SnapshotRegistry() {
  RegistrySnapshot snapshot;
  WalkKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes", KEY_WOW64_64KEY, L"HKEY_CLASSES_ROOT", &snapshot, 0);
  // The rest of HKLM\SOFTWARE, the classes excluded (walked above).
  HKEY software = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ | KEY_WOW64_64KEY, &software) == ERROR_SUCCESS) {
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
      DWORD length = 256;
      if (RegEnumKeyExW(software, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      if (_wcsicmp(name, L"Classes") == 0 || _wcsicmp(name, L"Wow6432Node") == 0) continue;
      WalkKey(HKEY_LOCAL_MACHINE, std::wstring(L"SOFTWARE\\") + name, KEY_WOW64_64KEY,
              std::wstring(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\") + name, &snapshot, 1);
    }
    RegCloseKey(software);
  }
  WalkKey(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_WOW64_32KEY, L"[32-bit view] HKEY_LOCAL_MACHINE\\SOFTWARE", &snapshot, 0);
  WalkKey(HKEY_CURRENT_USER, L"Software\\Classes", 0, L"HKEY_CURRENT_USER\\Software\\Classes", &snapshot, 0);
  WalkKey(HKEY_CURRENT_USER, L"Software\\KtrTest", 0, L"HKEY_CURRENT_USER\\Software\\KtrTest", &snapshot, 0);
  WalkKey(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
          kMachineEnvironmentKey, &snapshot, 0);
  WalkKey(HKEY_CURRENT_USER, L"Environment", 0, kUserEnvironmentKey, &snapshot, 0);
  return snapshot;
}

FileSnapshot SnapshotFiles(const std::vector<std::wstring>& folders) {
  FileSnapshot snapshot;
  for (const std::wstring& folder : folders) WalkFolder(folder, &snapshot);
  return snapshot;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  return _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool IsProgramsEntry(const std::wstring& entry) {
  std::wstring key = entry.substr(0, entry.find(L'\n'));
  std::wstring name = entry.substr(entry.find(L'\n') + 1);
  const wchar_t* ownedKeys[] = {
      L"HKEY_CLASSES_ROOT\\.dwg", L"HKEY_CLASSES_ROOT\\.dxf", L"HKEY_CLASSES_ROOT\\AutoCAD.Drawing.17\\",
      L"HKEY_CLASSES_ROOT\\AutoCADDrawingInterchange.17\\", L"HKEY_CLASSES_ROOT\\.krdoc",
      L"HKEY_CLASSES_ROOT\\.krjournal", L"HKEY_CLASSES_ROOT\\.krscript", L"HKEY_CLASSES_ROOT\\VELTO v182 ",
      L"HKEY_CLASSES_ROOT\\Korvane.", L"HKEY_CLASSES_ROOT\\CLSID\\{E6A586E8-3FFC-43DF-961E-58A3C6BE8A93}",
      L"HKEY_LOCAL_MACHINE\\SOFTWARE\\VELTO, Inc.\\v110\\CAD Integration\\Plugins\\Korvane",
      L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\.NETFramework\\v3.5\\AssemblyFoldersEx\\Korvane.",
      L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\.NETFramework\\v4.0.30319\\AssemblyFoldersEx\\Korvane.",
      L"HKEY_CURRENT_USER\\Software\\KtrTest\\",
  };
  for (const wchar_t* owned : ownedKeys) {
    if (StartsWithNoCase(key, owned)) return true;
  }
  if (StartsWithNoCase(key, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\HTML Help")) {
    return StartsWithNoCase(name, L"IMTC") || StartsWithNoCase(name, L"KorvaneSupport");
  }
  if (StartsWithNoCase(key, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts")) {
    return name == L"Korvane ASME" || name == L"Korvane ISO" || name == L"Vovir7";
  }
  if (key.find(L"Environment") != std::wstring::npos) return name == L"KTR_ROOT182";
  return false;
}

std::wstring TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return L"REG_SZ";
    case REG_EXPAND_SZ: return L"REG_EXPAND_SZ";
    case REG_DWORD: return L"REG_DWORD";
    case REG_MULTI_SZ: return L"REG_MULTI_SZ";
    case REG_BINARY: return L"REG_BINARY";
    case REG_QWORD: return L"REG_QWORD";
    default: return L"type " + std::to_wstring(type);
  }
}

std::wstring DataText(const Value& value) {
  if (value.type == REG_DWORD && value.data.size() >= 4) {
    DWORD number = 0;
    memcpy(&number, value.data.data(), 4);
    wchar_t text[32];
    swprintf(text, 32, L"0x%lx (%lu)", static_cast<unsigned long>(number), static_cast<unsigned long>(number));
    return text;
  }
  if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
    std::wstring text(reinterpret_cast<const wchar_t*>(value.data.data()), value.data.size() / 2);
    size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    return text;
  }
  std::wstring hex;
  for (size_t i = 0; i < value.data.size() && i < 32; ++i) {
    wchar_t byte[4];
    swprintf(byte, 4, L"%02x", value.data[i]);
    hex += byte;
  }
  return hex;
}

}  // namespace demo
