#include "startmenunames.h"

#include "strings.h"

#include <cwchar>

namespace {

bool IsDotOrBlank(wchar_t c) { return c == L'.' || c == L' '; }

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 name devices, with any
// extension and in any letter case: "NUL.txt" opens the null device, not a
// folder of that name.
bool IsDeviceName(const wchar_t* component, size_t length) {
  size_t base = 0;
  while (base < length && component[base] != L'.') ++base;
  while (base > 0 && component[base - 1] == L' ') --base;
  if (base == 3) {
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL"}) {
      if (_wcsnicmp(component, device, 3) == 0) return true;
    }
  }
  if (base == 4 && component[3] >= L'1' && component[3] <= L'9') {
    return _wcsnicmp(component, L"COM", 3) == 0 || _wcsnicmp(component, L"LPT", 3) == 0;
  }
  return false;
}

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
  while (*c == L'\\') ++c;
  while (*c != L'\0') {
    const wchar_t* component = c;
    while (*c != L'\\' && *c != L'\0') {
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
    while (*c == L'\\') ++c;
  }
  *resolved = result;
  return nullptr;
}

const wchar_t* ShortcutRevisionProblem(const wchar_t* revision) {
  for (const wchar_t* c = revision; *c != L'\0'; ++c) {
    if (*c == L'\\') return L"it would leave the start-menu folder";
    if (IsForbiddenNameCharacter(*c)) return L"it holds a character that file names may not hold";
  }
  return nullptr;
}
