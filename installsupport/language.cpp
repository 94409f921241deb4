#include "language.h"

#include "handles.h"
#include "installationfiles.h"
#include "paths.h"
#include "releaseinfo.h"
#include "text.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr unsigned long kEnglishLocales[] = {1033, 2057, 3081, 10249, 4105, 9225, 15369, 16393, 14345,
                                             6153, 8201, 17417, 5129, 13321, 18441, 7177, 11273, 12297};
constexpr unsigned long kGermanLocales[] = {1031, 3079, 5127, 4103, 2055};
constexpr unsigned long kFrenchLocales[] = {1036, 2060, 11276, 3084, 9228, 12300, 15372, 5132,
                                            13324, 6156, 14348, 58380, 8204, 10252, 4108, 7180};
constexpr unsigned long kJapaneseLocales[] = {1041};

// The position is the language index, so the order must match what LanguageIndexFromLocale
// returns. The longest code takes 6 characters with its terminator, which is the size of the local
// array in WriteLanguageSetting.
constexpr const wchar_t* kCodes[] = {L"en-us", L"de", L"fr", L"ja"};

template <size_t N>
bool InTable(const unsigned long (&table)[N], unsigned long lcid) {
  for (unsigned long entry : table) {
    if (entry == lcid) return true;
  }
  return false;
}

// %APPDATA%\Velto\v182\languagesettings.txt, or null without APPDATA.
OwnedString UserLanguageFile() {
  OwnedString appData = GetEnvironmentString(L"APPDATA");
  if (!appData) return nullptr;
  return ConcatStrings({appData.get(), L"\\Velto\\", kReleaseTag, L"\\languagesettings.txt"});
}

OwnedString CommonLanguageFile(const wchar_t* root) {
  return ConcatStrings({root, L"\\commonfiles\\Language", L"\\languagesettings.txt"});
}

// The two-call read of a language file's value into a new string.
OwnedString ReadLanguageValue(const wchar_t* path) {
  int needed = ReadLanguageFile(path, nullptr, 0);
  OwnedString value = AllocateString(needed > 0 ? needed : 1);
  // The readers take the address of a pointer but write only through it, so the string stays owned
  // by its holder.
  wchar_t* target = value.get();
  ReadLanguageFile(path, &target, needed);
  return value;
}

// The address of a null pointer asks, as null does.
int CopyCode(const wchar_t* code, wchar_t** buffer, int size) {
  int needed = static_cast<int>(std::wcslen(code)) + 1;
  if (buffer == nullptr || *buffer == nullptr || size < needed) return needed;
  std::wmemcpy(*buffer, code, needed);
  return 0;
}

}  // namespace

// A locale in no table gives 0, the same as an English one, so a caller cannot tell the two apart.
int LanguageIndexFromLocale(unsigned long lcid) {
  if (InTable(kEnglishLocales, lcid)) return 0;
  if (InTable(kGermanLocales, lcid)) return 1;
  if (InTable(kFrenchLocales, lcid)) return 2;
  if (InTable(kJapaneseLocales, lcid)) return 3;
  return 0;
}

int DetectLanguageIndex() {
  LCID lcid = GetUserDefaultLCID();
  if (!IsValidLocale(lcid, LCID_INSTALLED)) return 0;
  return LanguageIndexFromLocale(lcid);
}

int LanguageCodeFromIndex(int index, wchar_t* buffer, int size) {
  if (size > 1 && buffer != nullptr) buffer[0] = L'\0';
  // Keeps the read of kCodes in range; 0 cannot be mistaken for a size, since even an empty string
  // needs 1.
  if (index < 0 || index > 3) return 0;
  int needed = static_cast<int>(std::wcslen(kCodes[index])) + 1;
  if (buffer != nullptr && size >= needed) std::wmemcpy(buffer, kCodes[index], needed);
  // The size comes back whether or not the code was copied, unlike CopyCode, where 0 means copied.
  return needed;
}

int ReadLanguageFile(const wchar_t* path, wchar_t** buffer, int size) {
  if (buffer != nullptr && *buffer != nullptr && size > 0) (*buffer)[0] = L'\0';
  // The word buffer holds 49 characters and a terminator; a longer word is
  // cut.
  std::wstring word = ReadFirstWord(path, 49);
  if (word.empty()) return 0;
  const wchar_t* equals = std::wcschr(word.c_str(), L'=');
  if (equals == nullptr) return 0;
  // "lang=de" gives "de" and 3. "lang=" gives an empty value and 1, which differs from the 0 for a
  // word without "=".
  const wchar_t* value = equals + 1;
  int needed = static_cast<int>(std::wcslen(value)) + 1;
  if (buffer != nullptr && *buffer != nullptr && size >= needed) std::wmemcpy(*buffer, value, needed);
  return needed;
}

void WriteLanguageSetting(int index, bool write) {
  if (!write) return;
  wchar_t code[6] = L"";
  LanguageCodeFromIndex(index, code, 6);
  OwnedString line = ConcatStrings({L"lang=", code});
  OwnedString path = UserLanguageFile();
  if (!path) return;

  OwnedString appData = GetEnvironmentString(L"APPDATA");
  CreateFolderIfMissing(appData.get());
  OwnedString velto = ConcatStrings({appData.get(), L"\\Velto"});
  CreateFolderIfMissing(velto.get());
  OwnedString release = ConcatStrings({velto.get(), L"\\", kReleaseTag});
  CreateFolderIfMissing(release.get());

  UniqueFile file(_wfopen(path.get(), L"w"));
  // A setting that could not be written is read as missing next time, and
  // the locale decides again.
  if (file) (void)fwprintf(file.get(), L"%ls", line.get());
}

int LanguageIndexFromCode(const wchar_t* code, bool write) {
  for (int index = 0; index < 4; ++index) {
    // The match is exact and regards case, so "DE" or "en" counts as unknown and falls to the
    // locale.
    if (std::wcscmp(code, kCodes[index]) == 0) return index;
  }
  int detected = DetectLanguageIndex();
  WriteLanguageSetting(detected, write);
  return detected;
}

int ResolveLanguageCode(const wchar_t* root, wchar_t** buffer, int size) {
  if (buffer != nullptr && *buffer != nullptr && size > 1) (*buffer)[0] = L'\0';
  OwnedString userFile = UserLanguageFile();
  OwnedString commonFile = CommonLanguageFile(root);
  // A file that exists decides, even when it gives no value.
  const wchar_t* source = nullptr;
  if (userFile && PathExists(userFile.get())) {
    source = userFile.get();
  } else if (PathExists(commonFile.get())) {
    source = commonFile.get();
  }
  if (source != nullptr) {
    // The value is passed on without a check against kCodes: "lang=it" yields "it", and it is
    // LanguageIndexFromCode that replaces it.
    OwnedString value = ReadLanguageValue(source);
    return CopyCode(value.get(), buffer, size);
  }
  int index = DetectLanguageIndex();
  return CopyCode(kCodes[index >= 1 && index <= 3 ? index : 0], buffer, size);
}

// A code taken from the locale is always one of kCodes, so the flag leads to a write only when a
// language file gave a value that is not.
int ResolveLanguageIndex(bool write, const wchar_t* root) {
  int needed = ResolveLanguageCode(root, nullptr, 0);
  OwnedString code = AllocateString(needed > 0 ? needed : 1);
  wchar_t* target = code.get();
  ResolveLanguageCode(root, &target, needed);
  return LanguageIndexFromCode(code.get(), write);
}
