#include "releaseinfo.h"
#include "installationfiles.h"
#include "paths.h"
#include "releaseinfo_internal.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

OwnedString ReleaseRootVariableName() {
  return ConcatStrings({kReleaseRootPrefix, kReleaseNumber});
}

namespace {

constexpr char kFolderNameKey[] = "startMenuFolderName";
constexpr char kRevisionKey[] = "startMenuShortcutAppendRevision";

// The global file lies below the install root, the local one beside the
// running executable.
OwnedString GlobalReleaseFile(const wchar_t* installRoot) {
  return ConcatStrings({installRoot, L"\\commonfiles\\globalsettings\\relinfo.xml"});
}

OwnedString GlobalReleaseFile() {
  OwnedString root = QueryInstallRoot();
  return GlobalReleaseFile(root.get());
}

OwnedString LocalReleaseFile() {
  OwnedString folder = ReadModuleFileName();
  StripLastComponent(folder.get());
  return ConcatStrings({folder.get(), L"relinfo.xml"});
}

// Where the key's value lies in the bytes: from the first occurrence of the
// key, the bytes between the next two double quotes. False when the key or
// either quote is missing. The whole byte range is searched, so a NUL byte
// before the key hides nothing.
bool FindKeyValue(const char* bytes, size_t length, const char* key, const char** value, size_t* count) {
  std::string_view text(bytes, length);
  size_t found = text.find(key);
  if (found == std::string_view::npos) return false;
  size_t open = text.find('"', found);
  if (open == std::string_view::npos) return false;
  size_t close = text.find('"', open + 1);
  if (close == std::string_view::npos) return false;
  *value = bytes + open + 1;
  *count = close - (open + 1);
  return true;
}

// The value's bytes converted from UTF-8; their count is always enough room.
OwnedString ConvertValue(const char* value, size_t count) {
  OwnedString text = AllocateString(count + 1);
  int converted = count == 0 ? 0
                             : MultiByteToWideChar(CP_UTF8, 0, value, static_cast<int>(count), text.get(),
                                                   static_cast<int>(count));
  text[converted] = L'\0';
  return text;
}

// The size each reader last reported to a query on this thread, until a
// fill spends it. The readers take no buffer size, so this is the only bound
// a fill can hold the file's current contents to; it is per thread because
// each thread makes its own pair of calls, and per reader because a
// caller may ask all three before it fills any.
enum Reader { kFolderNameReader, kRevisionReader, kLocalRevisionReader, kReaderCount };
thread_local int lastQueriedSize[kReaderCount] = {};

int ReadKeyFromFile(Reader reader, const wchar_t* path, const char* key, wchar_t** buffer) {
  // The address of a null pointer holds no buffer to fill: it asks, as null does.
  wchar_t* target = buffer != nullptr ? *buffer : nullptr;
  // Every buffer holds at least its terminator; without a query of its own
  // since the last fill, that is all a fill may assume.
  int capacity = lastQueriedSize[reader] >= 1 ? lastQueriedSize[reader] : 1;
  if (target != nullptr) {
    target[0] = L'\0';
    lastQueriedSize[reader] = 0;
  }
  InstallationFile file;
  int size = 1;
  if (ReadInstallationFile(path, &file)) size = ReadKeyFromBytes(file.text, file.length, key, target, capacity);
  if (target == nullptr) lastQueriedSize[reader] = size;
  return size;
}

// Why a relinfo.xml that is there could not be read, for the trace; null
// when it was read or is not there.
OwnedString WhyUnreadable(const wchar_t* path, const InstallationFile& file) {
  std::wstring reason;
  switch (file.outcome) {
    case FileReadOutcome::kRead:
    case FileReadOutcome::kMissing:
      return nullptr;
    case FileReadOutcome::kFolder:
      reason = L"it is a folder";
      break;
    case FileReadOutcome::kTooLarge:
      reason = L"it is larger than " + std::to_wstring(kInstallationFileLimit) + L" bytes";
      break;
    case FileReadOutcome::kNotOpened:
      reason = L"it does not open (error " + std::to_wstring(file.error) + L")";
      break;
    case FileReadOutcome::kReadFailed:
      reason = L"it could not be read whole (error " + std::to_wstring(file.error) + L")";
      break;
    case FileReadOutcome::kNotDecoded:
      reason = L"its UTF-16 cannot be decoded";
      break;
  }
  return ConcatStrings({path, L" is there but cannot be read: ", reason.c_str()});
}

OwnedString QueryKeyFromFile(const wchar_t* path, const char* key, OwnedString* whyUnreadable) {
  InstallationFile file;
  bool read = ReadInstallationFile(path, &file);
  if (whyUnreadable != nullptr) *whyUnreadable = WhyUnreadable(path, file);
  if (!read) return AllocateString(1);
  return ValueOfKey(file.text, file.length, key);
}

int CopyBySizeQuery(const wchar_t* text, wchar_t* buffer, int size) {
  int needed = static_cast<int>(std::wcslen(text)) + 1;
  if (buffer == nullptr || size < needed) return needed;
  std::wmemcpy(buffer, text, needed);
  return 0;
}

}  // namespace

int ReadKeyFromBytes(const char* bytes, size_t length, const char* key, wchar_t* buffer, int capacity) {
  if (buffer != nullptr && capacity >= 1) buffer[0] = L'\0';
  const char* value = nullptr;
  size_t count = 0;
  if (!FindKeyValue(bytes, length, key, &value, &count)) return 1;
  if (buffer != nullptr && capacity >= 1) {
    OwnedString text = ConvertValue(value, count);
    size_t characters = std::wcslen(text.get());
    if (characters > static_cast<size_t>(capacity - 1)) {
      characters = static_cast<size_t>(capacity - 1);
      // A cut between the two halves of a surrogate pair would leave half a
      // character.
      if (characters > 0 && IS_HIGH_SURROGATE(text[characters - 1])) --characters;
    }
    std::wmemcpy(buffer, text.get(), characters);
    buffer[characters] = L'\0';
  }
  // The byte count plus one, which is never less than the characters the
  // value needs; a value too large for an int cannot come from a file within
  // the limit.
  return static_cast<int>(count) + 1;
}

OwnedString ValueOfKey(const char* bytes, size_t length, const char* key) {
  const char* value = nullptr;
  size_t count = 0;
  if (!FindKeyValue(bytes, length, key, &value, &count)) return AllocateString(1);
  return ConvertValue(value, count);
}

int ReadStartMenuFolderName(wchar_t** buffer) {
  OwnedString path = GlobalReleaseFile();
  return ReadKeyFromFile(kFolderNameReader, path.get(), kFolderNameKey, buffer);
}

int ReadShortcutRevision(wchar_t** buffer) {
  OwnedString path = GlobalReleaseFile();
  return ReadKeyFromFile(kRevisionReader, path.get(), kRevisionKey, buffer);
}

int ReadLocalShortcutRevision(wchar_t** buffer) {
  OwnedString path = LocalReleaseFile();
  return ReadKeyFromFile(kLocalRevisionReader, path.get(), kRevisionKey, buffer);
}

OwnedString QueryStartMenuFolderName(OwnedString* whyUnreadable) {
  OwnedString root = QueryInstallRoot();
  return QueryStartMenuFolderName(root.get(), whyUnreadable);
}

OwnedString QueryStartMenuFolderName(const wchar_t* installRoot, OwnedString* whyUnreadable) {
  OwnedString path = GlobalReleaseFile(installRoot);
  return QueryKeyFromFile(path.get(), kFolderNameKey, whyUnreadable);
}

OwnedString QueryShortcutRevision() {
  OwnedString root = QueryInstallRoot();
  return QueryShortcutRevision(root.get());
}

OwnedString QueryShortcutRevision(const wchar_t* installRoot) {
  OwnedString path = GlobalReleaseFile(installRoot);
  return QueryKeyFromFile(path.get(), kRevisionKey, nullptr);
}

OwnedString QueryLocalShortcutRevision() {
  OwnedString path = LocalReleaseFile();
  return QueryKeyFromFile(path.get(), kRevisionKey, nullptr);
}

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

  // The word holds at most 9 characters; a longer one is cut to 9.
  std::wstring word = ReadFirstWord(path.get(), 9);
  return CopyBySizeQuery(word.c_str(), buffer, size);
}

int ReadReleaseRoot(wchar_t* buffer, int size) {
  OwnedString name = ReleaseRootVariableName();
  int needed = static_cast<int>(GetEnvironmentVariableW(name.get(), nullptr, 0));
  // Not set: nothing to copy, but the caller's buffer is left holding an
  // empty text rather than whatever it held before.
  if (needed == 0) {
    if (buffer != nullptr && size >= 1) buffer[0] = L'\0';
    return 0;
  }
  if (buffer == nullptr || size < needed) return needed;
  GetEnvironmentVariableW(name.get(), buffer, static_cast<DWORD>(size));
  return 0;
}
