#include "product.h"

#include <cstring>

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
  return text;
}

OwnedString ReadVersionText(const wchar_t* productFolder) {
  OwnedString path = ConcatStrings({productFolder, L"\\version.txt"});
  OwnedBytes bytes;
  if (!ReadWholeFile(path.get(), &bytes)) return ConcatStrings({kDefaultVersionText});
  return VersionTextFromBytes(bytes.get());
}
