// Start-menu folder names held against Windows' own resolution: for random
// names built from the pieces that have hurt before (device names in any
// case and with extensions, trailing dots and blanks, "." and "..", both
// separators, 8.3 names, look-alike characters, long components), every
// name the rules accept (the name's rules, the shell's path bound and the
// start menu's folder walk, which refuses a folder reached by another of its
// names) is made
// by Windows below a scratch Programs folder under exactly the resolved
// name and listed back so by the file system and the shell; and every name
// they refuse would have resolved elsewhere or failed.
#include "fileentries.h"
#include "folderchain.h"
#include "handles.h"
#include "property.h"
#include "startmenulocation.h"
#include "startmenunames.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <string>
#include <vector>

namespace {

using ktr::property::Property;
using ktr::property::Random;
using ktr::property::Show;

// The folders a Programs folder already holds: one whose name has a blank
// (so the file system gives it an 8.3 short name), and a plain one.
const wchar_t kExistingLong[] = L"Korvane Suite";
const wchar_t kExistingPlain[] = L"Accessories";

std::vector<std::wstring> NamePieces(const std::wstring& shortName) {
  return {
      L"CON",     L"prn",     L"Aux",      L"NUL",      L"COM1",     L"com9",      L"LPT3",     L"COM0",
      L"LPT0",    L"COM\u00B9", L"lpt\u00B2", L"CONIN$",  L"conout$",  L".txt",      L".",        L"..",
      L" ",       L". ",      L" .",       L"\\",       L"/",        L"\\\\",      L"//",       L"a",
      L"Korvane", L"KRMX 2026", L"Tools",  L"StartUp",  L"startup",  shortName,    L"PROGRA~1", L"ABCDEF~2",
      L"\uFF0F",  L"\u2215",  L"\uFF3C",   L"\u2024",   L"\uFF0E",   L"\u00A0",    L"\u3000",   L"\u200B",
      L":",       L"*",       L"?",        L"\"",       L"<",        L">",         L"|",        L"\x01",
      L"\x1F",    L"\u00E9",  L"\u4E2D",   L"\U0001F600", std::wstring(40, L'x'), std::wstring(120, L'y'),
      kExistingPlain,
  };
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The name's components, split at both separators, runs of them as one.
std::vector<std::wstring> RawComponents(const std::wstring& name, std::vector<size_t>* ends) {
  std::vector<std::wstring> components;
  for (size_t at = 0; at < name.size();) {
    while (at < name.size() && IsSeparator(name[at])) ++at;
    size_t begin = at;
    while (at < name.size() && !IsSeparator(name[at])) ++at;
    if (at > begin) {
      components.push_back(name.substr(begin, at - begin));
      if (ends != nullptr) ends->push_back(at);
    }
  }
  return components;
}

std::vector<std::wstring> Split(const std::wstring& path) {
  std::vector<std::wstring> parts;
  for (size_t begin = 0; begin <= path.size();) {
    size_t end = path.find(L'\\', begin);
    if (end == std::wstring::npos) end = path.size();
    if (end > begin) parts.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

std::wstring Join(const std::vector<std::wstring>& parts, size_t count) {
  std::wstring joined;
  for (size_t i = 0; i < count; ++i) joined += L"\\" + parts[i];
  return joined;
}

// Why Windows would not make and find again the folder the name names
// below `programs`, every component in the place the name gives it; empty
// when it would. What Windows does is asked of Windows (its resolution of
// the path and of each folder on the way, made as the last component of a
// path, its creation of them); only what Wine cannot show stands here as
// Windows documents it.
std::string WhyWindowsWouldNot(const std::wstring& programs, const std::wstring& name) {
  if (name.size() > kLongestPath) return "it is longer than any path";
  std::wstring full = FullPathName(programs + L"\\" + name);
  if (full.compare(0, programs.size() + 1, programs + L"\\") != 0) return "it resolves outside the Programs folder";
  std::vector<size_t> ends;
  std::vector<std::wstring> raw = RawComponents(name, &ends);
  std::vector<std::wstring> resolved = Split(full.substr(programs.size()));
  if (resolved.size() != raw.size()) return "a component resolves away";
  for (size_t k = 0; k < raw.size(); ++k) {
    // A folder made on the way, as the last component of its own path.
    std::wstring made = FullPathName(programs + L"\\" + name.substr(0, ends[k]));
    if (made != programs + Join(resolved, k + 1)) return "a folder made on the way is another than the path names";
    std::wstring base = resolved[k].substr(0, resolved[k].find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    // Windows reserves these too; Wine's list of devices lacks them.
    for (const wchar_t* device : {L"COM0", L"LPT0", L"COM\u00B9", L"COM\u00B2", L"COM\u00B3", L"LPT\u00B9",
                                  L"LPT\u00B2", L"LPT\u00B3"}) {
      if (_wcsicmp(base.c_str(), device) == 0) return "a component is a device name Windows reserves";
    }
    // On Windows a colon names a stream of the file; Wine's files have none.
    if (resolved[k].find(L':') != std::wstring::npos) return "a component names a stream";
  }
  if (!resolved.empty() && _wcsicmp(resolved[0].c_str(), L"StartUp") == 0) return "it names the Startup folder";
  // Windows' own creation, top down; each folder it made is removed again.
  std::vector<std::wstring> made;
  std::string failed;
  for (size_t k = 0; k < resolved.size() && failed.empty(); ++k) {
    std::wstring path = programs + Join(resolved, k + 1);
    if (CreateDirectoryW(path.c_str(), nullptr)) {
      made.push_back(path);
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      failed = "Windows does not make it (error " + std::to_string(GetLastError()) + ")";
    } else {
      WIN32_FIND_DATAW found;
      HANDLE find = FindFirstFileW(path.c_str(), &found);
      if (find != INVALID_HANDLE_VALUE) FindClose(find);
      if (find == INVALID_HANDLE_VALUE || resolved[k] != found.cFileName) {
        failed = "an existing folder answers to a component under another name";
      }
    }
  }
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) RemoveDirectoryW(folder->c_str());
  return failed;
}

// The names the shell lists in a folder (folders included, hidden ones too).
std::vector<std::wstring> ShellListing(const std::wstring& folder) {
  std::vector<std::wstring> names;
  PIDLIST_ABSOLUTE parsed = nullptr;
  if (FAILED(SHParseDisplayName(folder.c_str(), nullptr, &parsed, 0, nullptr))) return names;
  UniqueItemList list(parsed);
  IShellFolder* bound = nullptr;
  if (FAILED(SHBindToObject(nullptr, parsed, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&bound)))) {
    return names;
  }
  ComPtr<IShellFolder> shellFolder(bound);
  IEnumIDList* enumerated = nullptr;
  if (shellFolder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
                               &enumerated) != S_OK) {
    return names;
  }
  ComPtr<IEnumIDList> items(enumerated);
  PITEMID_CHILD item = nullptr;
  while (items->Next(1, &item, nullptr) == S_OK) {
    UniqueItemList child(reinterpret_cast<ITEMIDLIST*>(item));
    STRRET name = {};
    wchar_t text[MAX_PATH] = L"";
    if (SUCCEEDED(shellFolder->GetDisplayNameOf(item, SHGDN_INFOLDER | SHGDN_FORPARSING, &name)) &&
        SUCCEEDED(StrRetToBufW(&name, item, text, MAX_PATH))) {
      names.emplace_back(text);
    }
  }
  return names;
}

// What happens to a name below a fresh scratch Programs folder.
std::string CheckName(const std::wstring& programs, const std::wstring& name) {
  std::wstring resolved;
  const wchar_t* problem = ResolveStartMenuFolderName(name.c_str(), &resolved);
  if (problem == nullptr && programs.size() + resolved.size() >= kShellPathLimit) return std::string();
  std::string windows = WhyWindowsWouldNot(programs, name);
  if (problem != nullptr) {
    if (windows.empty()) {
      return "refused (" + ktr::Narrow(problem) + "), but Windows makes and finds it as " +
             Show(FullPathName(programs + L"\\" + name));
    }
    return std::string();
  }
  // The start menu's own walk, as it makes a located folder (the scratch
  // Programs folder holds none of the protected ones).
  StartMenuLocation location;
  location.programs = programs;
  location.relative = resolved;
  location.folder = programs + resolved;
  const std::wstring& folder = location.folder;
  ChainWalk walk = WalkStartMenuChain(location, true);
  if (walk.end != ChainEnd::kWhole) {
    // The walk refuses what the name's rules let through: Windows must say why.
    if (windows.empty()) {
      return "resolved to " + Show(resolved) + ", the walk stops (" + ktr::Narrow(ChainProblem(walk)) +
             "), but Windows makes it";
    }
    return std::string();
  }
  if (!windows.empty()) return "accepted as " + Show(resolved) + ", but " + windows;
  // A path that ends in a separator names the folder before it.
  std::wstring full = FullPathName(programs + L"\\" + name);
  while (full.size() > programs.size() && full.back() == L'\\') full.pop_back();
  if (full != folder) return "resolved to " + Show(resolved) + ", Windows to " + Show(full);
  std::vector<std::wstring> components = Split(resolved);
  for (size_t k = 0; k < components.size(); ++k) {
    std::wstring parent = programs + Join(components, k);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((programs + Join(components, k + 1)).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return "the folder " + Show(components[k]) + " is not there";
    FindClose(find);
    if (components[k] != found.cFileName) {
      return "the folder " + Show(components[k]) + " is listed as " + Show(found.cFileName);
    }
    std::vector<std::wstring> listed = ShellListing(parent);
    bool shown = false;
    for (const std::wstring& entry : listed) shown = shown || entry == components[k];
    if (!shown) return "the shell does not list " + Show(components[k]) + " in " + Show(parent);
  }
  return std::string();
}

TEST(StartMenuNameProperty, AcceptedNamesAreMadeAsResolvedRefusedOnesWouldResolveElsewhere) {
  ComInitialization com;
  const std::wstring base = ktr::ScratchFolder(L"startmenu-property");
  // The 8.3 name the file system gives the existing folder with a blank.
  std::wstring probe = base + L"\\probe";
  CreateDirectoryW(probe.c_str(), nullptr);
  CreateDirectoryW((probe + L"\\" + kExistingLong).c_str(), nullptr);
  wchar_t shortPath[MAX_PATH] = L"";
  GetShortPathNameW((probe + L"\\" + kExistingLong).c_str(), shortPath, MAX_PATH);
  std::wstring shortName = PathFindFileNameW(shortPath);
  ASSERT_NE(shortName, kExistingLong) << "no 8.3 name";
  const std::vector<std::wstring> pieces = NamePieces(shortName);

  Property<std::wstring> property;
  property.name = "start-menu names";
  property.batch = 25;
  property.generate = [&pieces](Random& random) {
    if (random.OneIn(60)) return std::wstring(kLongestPath + 1, L'a');
    return ktr::property::Compose(random, pieces, 1, 7);
  };
  property.show = [](const std::wstring& name) { return Show(name.substr(0, 400)); };
  property.shrink = [](const std::wstring& name) { return ktr::property::SmallerTexts(name); };
  property.check = [&base](const std::vector<std::wstring>& names) {
    std::vector<std::string> answers;
    for (size_t i = 0; i < names.size(); ++i) {
      std::wstring programs = base + L"\\" + std::to_wstring(i);
      CreateDirectoryW(programs.c_str(), nullptr);
      programs += L"\\Programs";
      CreateDirectoryW(programs.c_str(), nullptr);
      CreateDirectoryW((programs + L"\\" + kExistingLong).c_str(), nullptr);
      CreateDirectoryW((programs + L"\\" + kExistingPlain).c_str(), nullptr);
      answers.push_back(CheckName(programs, names[i]));
      ktr::RemoveTree(base + L"\\" + std::to_wstring(i));
    }
    return answers;
  };
  ktr::property::Check(property, 0x6B74725F73746D6Eull, 300);
  ktr::RemoveTree(base);
}

}  // namespace
