#include "product.h"

#include "trace.h"

#include <cstring>
#include <cwchar>

OwnedString VersionTextFromBytes(const char* bytes) {
  const char* start = bytes;
  while (*start == '\r') ++start;
  const char* end = std::strchr(start, '\r');
  size_t length = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
  // An empty file or one of carriage returns only has no first line.
  if (length == 0) return ConcatStrings({kDefaultVersionText});
  OwnedString text = AllocateString(length + 1);
  int converted = MultiByteToWideChar(CP_UTF8, 0, start, static_cast<int>(length), text.get(),
                                      static_cast<int>(length));
  text[converted] = L'\0';
  if (converted == 0) return ConcatStrings({kDefaultVersionText});
  // The text is the third part of 45 per-version key names; with a
  // backslash it would name nested keys that unconfigure cannot find whole.
  if (std::wcschr(text.get(), L'\\') != nullptr) {
    if (TraceEnabled()) TraceEvent(L"version text holds a backslash: taken as unreadable");
    return ConcatStrings({kDefaultVersionText});
  }
  return text;
}

OwnedString ReadVersionText(const wchar_t* productFolder) {
  OwnedString path = ConcatStrings({productFolder, L"\\version.txt"});
  InstallationFile file;
  if (!ReadInstallationFile(path.get(), &file)) return ConcatStrings({kDefaultVersionText});
  return VersionTextFromBytes(file.text);
}
