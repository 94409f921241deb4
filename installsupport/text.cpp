#include "text.h"

#include <cwchar>

OwnedString AllocateString(size_t characters) {
  if (characters == 0) characters = 1;
  OwnedString text(new wchar_t[characters]);
  std::wmemset(text.get(), L'\0', characters);
  return text;
}

OwnedString ConcatStrings(std::initializer_list<const wchar_t*> pieces) {
  size_t total = 0;
  for (const wchar_t* piece : pieces) {
    if (piece != nullptr) total += std::wcslen(piece);
  }
  OwnedString joined(new wchar_t[total + 1]);
  wchar_t* end = joined.get();
  for (const wchar_t* piece : pieces) {
    if (piece == nullptr) continue;
    size_t length = std::wcslen(piece);
    std::wmemcpy(end, piece, length);
    end += length;
  }
  *end = L'\0';
  return joined;
}

void FreeString(OwnedString* holder) {
  if (holder != nullptr) holder->reset();
}

void AsciiUpperCopy(const wchar_t* source, wchar_t* destination) {
  for (; *source != L'\0'; ++source, ++destination) {
    wchar_t c = *source;
    *destination = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
  }
  *destination = L'\0';
}

OwnedString CopyString(const wchar_t* text) {
  if (text == nullptr) return nullptr;
  return ConcatStrings({text});
}

OwnedString GetEnvironmentString(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return nullptr;
  OwnedString value = AllocateString(size);
  DWORD length = GetEnvironmentVariableW(name, value.get(), size);
  if (length >= size) return nullptr;  // changed between the two calls
  return value;
}
