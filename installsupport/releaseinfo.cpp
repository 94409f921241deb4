#include "releaseinfo.h"

#include "handles.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

OwnedString ReleaseRootVariableName() {
  return ConcatStrings({kReleaseRootPrefix, kReleaseNumber});
}

namespace {

constexpr char kFolderNameKey[] = "startMenuFolderName";
constexpr char kRevisionKey[] = "startMenuShortcutAppendRevision";

// The global file lies below the install root, the local one beside the
// running executable.
OwnedString GlobalReleaseFile() {
  OwnedString root = QueryInstallRoot();
  return ConcatStrings({root.get(), L"\\commonfiles\\globalsettings\\relinfo.xml"});
}

OwnedString LocalReleaseFile() {
  OwnedString folder = ReadModuleFileName();
  StripLastComponent(folder.get());
  return ConcatStrings({folder.get(), L"relinfo.xml"});
}

int ReadKeyFromFile(const wchar_t* path, const char* key, wchar_t** buffer) {
  if (buffer != nullptr) (*buffer)[0] = L'\0';
  OwnedBytes bytes;
  if (!ReadWholeFile(path, &bytes)) return 1;
  return ReadKeyFromBytes(bytes.get(), key, buffer);
}

OwnedString QueryReader(int (*reader)(wchar_t**)) {
  OwnedString value = AllocateString(reader(nullptr));
  wchar_t* target = value.get();
  reader(&target);
  return value;
}

int CopyBySizeQuery(const wchar_t* text, wchar_t* buffer, int size) {
  int needed = static_cast<int>(std::wcslen(text)) + 1;
  if (buffer == nullptr || size < needed) return needed;
  std::wmemcpy(buffer, text, needed);
  return 0;
}

}  // namespace

int ReadKeyFromBytes(const char* bytes, const char* key, wchar_t** buffer) {
  if (buffer != nullptr) (*buffer)[0] = L'\0';
  const char* found = std::strstr(bytes, key);
  if (found == nullptr) return 1;
  const char* open = std::strchr(found, '"');
  if (open == nullptr) return 1;
  const char* close = std::strchr(open + 1, '"');
  if (close == nullptr) return 1;
  int count = static_cast<int>(close - (open + 1));
  if (buffer != nullptr) {
    int converted = count == 0 ? 0
                               : MultiByteToWideChar(CP_UTF8, 0, open + 1, count, *buffer, count);
    (*buffer)[converted] = L'\0';
  }
  return count + 1;
}

int ReadStartMenuFolderName(wchar_t** buffer) {
  OwnedString path = GlobalReleaseFile();
  return ReadKeyFromFile(path.get(), kFolderNameKey, buffer);
}

int ReadShortcutRevision(wchar_t** buffer) {
  OwnedString path = GlobalReleaseFile();
  return ReadKeyFromFile(path.get(), kRevisionKey, buffer);
}

int ReadLocalShortcutRevision(wchar_t** buffer) {
  OwnedString path = LocalReleaseFile();
  return ReadKeyFromFile(path.get(), kRevisionKey, buffer);
}

OwnedString QueryStartMenuFolderName() { return QueryReader(ReadStartMenuFolderName); }
OwnedString QueryShortcutRevision() { return QueryReader(ReadShortcutRevision); }
OwnedString QueryLocalShortcutRevision() { return QueryReader(ReadLocalShortcutRevision); }

int GetReleaseNumber(wchar_t* buffer, int size) {
  OwnedString number = ConcatStrings({kReleaseNumber});
  return CopyBySizeQuery(number.get(), buffer, size);
}

int GetReleaseTag(wchar_t* buffer, int size) {
  OwnedString tag = ConcatStrings({L"v", kReleaseNumber});
  return CopyBySizeQuery(tag.get(), buffer, size);
}

int ReadDvdMarker(const wchar_t* directory, wchar_t* buffer, int size) {
  OwnedString number = AllocateString(GetReleaseNumber(nullptr, 0));
  GetReleaseNumber(number.get(), GetReleaseNumber(nullptr, 0));
  OwnedString path = ConcatStrings({directory, L"\\", number.get(), L"-1.dvd"});

  // The word holds at most 9 characters; the bound keeps a longer one from
  // running past the buffer (it is cut to 9).
  wchar_t word[10] = L"";
  UniqueFile file(_wfopen(path.get(), L"r"));
  if (file && fwscanf(file.get(), L"%9ls", word) != 1) word[0] = L'\0';
  return CopyBySizeQuery(word, buffer, size);
}

int ReadReleaseRoot(wchar_t* buffer, int size) {
  OwnedString name = ReleaseRootVariableName();
  int needed = static_cast<int>(GetEnvironmentVariableW(name.get(), nullptr, 0));
  if (buffer == nullptr || size < needed) return needed;
  GetEnvironmentVariableW(name.get(), buffer, static_cast<DWORD>(size));
  return 0;
}
