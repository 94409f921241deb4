#include "startmenunames.h"

#include "paths.h"

#include <cwchar>

namespace {

bool IsDotOrBlank(wchar_t c) { return c == L'.' || c == L' '; }

// CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 (the superscript digits
// one to three included, which Windows takes as 1 to 3), CONIN$ and CONOUT$
// name devices, with any extension and in any letter case: "NUL.txt" opens
// the null device, not a folder of that name.
bool IsDeviceName(const wchar_t* component, size_t length) {
  size_t base = 0;
  while (base < length && component[base] != L'.') ++base;
  while (base > 0 && component[base - 1] == L' ') --base;
  if (base == 3) {
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL"}) {
      if (_wcsnicmp(component, device, 3) == 0) return true;
    }
  }
  if (base == 4 && std::wcschr(L"0123456789\u00B9\u00B2\u00B3", component[3]) != nullptr) {
    return _wcsnicmp(component, L"COM", 3) == 0 || _wcsnicmp(component, L"LPT", 3) == 0;
  }
  for (const wchar_t* device : {L"CONIN$", L"CONOUT$"}) {
    size_t deviceLength = std::wcslen(device);
    if (base == deviceLength && _wcsnicmp(component, device, deviceLength) == 0) return true;
  }
  return false;
}

// Windows takes a forward slash in a path as a backslash.
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// One component as Windows resolves it: the last component of a path loses
// every trailing dot and blank, a component followed by a backslash only its
// single trailing dot. Sets *length to what is left, or returns the reason
// the component cannot be made and found again under one name.
const wchar_t* ResolveComponent(const wchar_t* component, size_t* length, bool last) {
  size_t kept = *length;
  if (kept == 2 && component[0] == L'.' && component[1] == L'.') return L"it would leave the Programs folder";
  size_t dotsAndBlanks = 0;
  while (dotsAndBlanks < kept && IsDotOrBlank(component[dotsAndBlanks])) ++dotsAndBlanks;
  if (dotsAndBlanks == kept) return L"a component of dots or blanks only names no folder of its own";
  if (last) {
    while (IsDotOrBlank(component[kept - 1])) --kept;
  } else {
    if (component[kept - 1] == L'.') --kept;
    // Made inside a path with the dot or blank, such a folder could never
    // be named again as the last component of the path that removes it.
    if (IsDotOrBlank(component[kept - 1])) {
      return L"a component before a backslash ends in a blank or in more than one dot, which Windows keeps "
             L"there but drops at the end of a path";
    }
  }
  if (IsDeviceName(component, kept)) return L"a component names a device";
  *length = kept;
  return nullptr;
}

}  // namespace

const wchar_t* ResolveStartMenuFolderName(const wchar_t* name, std::wstring* resolved) {
  resolved->clear();
  if (std::wcslen(name) > kLongestPath) return L"it is longer than a path can hold";
  std::wstring result;
  const wchar_t* c = name;
  while (IsSeparator(*c)) ++c;
  while (*c != L'\0') {
    const wchar_t* component = c;
    while (!IsSeparator(*c) && *c != L'\0') {
      if (IsForbiddenNameCharacter(*c)) return L"it holds a character that folder names may not hold";
      ++c;
    }
    size_t length = static_cast<size_t>(c - component);
    if (const wchar_t* problem = ResolveComponent(component, &length, *c == L'\0')) return problem;
    // A shortcut there would start the application at every logon, and
    // removing the emptied folder would take the Startup folder.
    if (result.empty() && length == 7 && _wcsnicmp(component, L"StartUp", 7) == 0) {
      return L"it names the Startup folder";
    }
    result.append(L"\\").append(component, length);
    while (IsSeparator(*c)) ++c;
  }
  *resolved = result;
  return nullptr;
}

const wchar_t* ShortcutRevisionProblem(const wchar_t* revision) {
  for (const wchar_t* c = revision; *c != L'\0'; ++c) {
    if (IsSeparator(*c)) return L"it would leave the start-menu folder";
    if (IsForbiddenNameCharacter(*c)) return L"it holds a character that file names may not hold";
  }
  return nullptr;
}
