/*
 * Checks two readers of text: one copies a registry value into a fixed buffer, the other loads a
 * string from the executable's own string table and repairs its encoding. Put stores registry
 * values with exact byte counts under one test key, which the test deletes at its end. Loaded
 * makes the two calls a string needs, first for the size and then for the text.
 */
#include "registrytext.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include "registrytext_test.h"

namespace {

const wchar_t kKey[] = L"Software\\KtrTest\\Strings";

void Put(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(key);
}

TEST(ReadRegistryString, FitsIn260Bytes) {
  // With its terminator the first text is 130 characters, 260 bytes, and just fits; one letter
  // more makes 262 bytes, and the destination ends up empty.
  std::wstring fits(129, L'a');
  std::wstring tooLong(130, L'b');
  Put(L"Fits", REG_SZ, fits.c_str(), 260);
  Put(L"TooLong", REG_SZ, tooLong.c_str(), 262);
  // Neither a string type nor a stored terminator is required: these four bytes come back as "xy",
  // terminated.
  Put(L"NoTerminator", REG_BINARY, L"xy", 4);
  wchar_t destination[131];

  ReadRegistryString(HKEY_CURRENT_USER, kKey, destination, L"Fits");
  EXPECT_EQ(destination, fits);
  ReadRegistryString(HKEY_CURRENT_USER, kKey, destination, L"TooLong");
  EXPECT_STREQ(destination, L"");
  ReadRegistryString(HKEY_CURRENT_USER, kKey, destination, L"NoTerminator");
  EXPECT_STREQ(destination, L"xy");
  // The mark tells two failures apart: a missing value empties the destination, a missing key
  // leaves it untouched.
  wcscpy(destination, L"keep");
  ReadRegistryString(HKEY_CURRENT_USER, kKey, destination, L"Missing");
  EXPECT_STREQ(destination, L"");
  wcscpy(destination, L"keep");
  ReadRegistryString(HKEY_CURRENT_USER, L"Software\\KtrTest\\NoSuchKey", destination, L"Fits");
  EXPECT_STREQ(destination, L"keep");
  ktr::DeleteKeyTree(HKEY_CURRENT_USER, L"Software\\KtrTest\\Strings");
}

std::wstring Loaded(int offset) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  int needed = LoadResourceStringUtf8(kTextBase, module, offset, nullptr, 0);
  std::wstring text(static_cast<size_t>(needed), L'#');
  int result = LoadResourceStringUtf8(kTextBase, module, offset, &text[0], needed);
  EXPECT_EQ(result, needed);
  // The size can exceed the text and its terminator, as the 4 for "OK" shows, so the text is cut
  // at its terminator.
  text.resize(wcslen(text.c_str()));
  return text;
}

TEST(LoadResourceStringUtf8, RepairsTextsStoredAsCodePage1252) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  EXPECT_EQ(LoadResourceStringUtf8(kTextBase, module, kTwoLetters, nullptr, 0), 4);
  EXPECT_EQ(Loaded(kTwoLetters), L"OK");
  EXPECT_EQ(Loaded(kPlainAscii), L"Plain text, unchanged.");
  // In UTF-8 the accented letter is the two bytes C3 A9, which code page 1252 reads as two
  // characters; the loader has to join them again.
  EXPECT_EQ(Loaded(kAccented), L"Caf\u00e9");
  EXPECT_EQ(Loaded(kJapanese), L"\u65e5\u672c\u8a9e");
  EXPECT_NE(Loaded(kLoneLatin1), L"\u00e9") << "a lone code page 1252 letter is not valid UTF-8";
  EXPECT_EQ(Loaded(kLong).size(), 4159u) << "the string-table buffer holds 4159 characters";
  EXPECT_EQ(Loaded(kMissing), L"");
  wchar_t small[2];
  EXPECT_EQ(LoadResourceStringUtf8(kTextBase, module, kPlainAscii, small, 2), 1);
}

}  // namespace
