#include "strings.h"

#include "fileentries.h"
#include "handles.h"
#include "trace.h"

#include <shlwapi.h>
#include <sys/stat.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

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

bool StripLastComponent(wchar_t* path) {
  PathRemoveBackslashW(path);
  wchar_t* last = std::wcsrchr(path, L'\\');
  if (last == nullptr) return false;
  last[1] = L'\0';
  return true;
}

OwnedString ReadModuleFileName() {
  // GetModuleFileNameW cuts a path that does not fit and says so only by
  // filling the buffer completely, so the buffer grows until it does not.
  DWORD capacity = 520;
  for (;;) {
    OwnedString path = AllocateString(capacity);
    DWORD length = GetModuleFileNameW(nullptr, path.get(), capacity);
    if (length == 0) return AllocateString(1);
    if (length < capacity) return path;
    if (capacity >= 32768 * 2) return path;
    capacity *= 2;
  }
}

int GetInstallRoot(wchar_t* buffer, int size) {
  OwnedString path = ReadModuleFileName();
  int needed = static_cast<int>(std::wcslen(path.get())) + 1;
  if (buffer == nullptr || size < needed) return needed;
  std::wmemcpy(buffer, path.get(), needed);
  for (int level = 0; level < 5; ++level) {
    StripLastComponent(buffer);
    PathRemoveBackslashW(buffer);
  }
  return 0;
}

int GetModulePath(wchar_t* buffer, int size) {
  OwnedString path = ReadModuleFileName();
  int needed = static_cast<int>(std::wcslen(path.get())) + 1;
  if (buffer == nullptr || size < needed) return needed;
  std::wmemcpy(buffer, path.get(), needed);
  return 0;
}

OwnedString QueryInstallRoot() {
  int size = GetInstallRoot(nullptr, 0);
  OwnedString root = AllocateString(size);
  GetInstallRoot(root.get(), size);
  return root;
}

bool IsForbiddenNameCharacter(wchar_t c) {
  return c < 0x20 || std::wcschr(L"<>:\"/|?*", c) != nullptr;
}

bool PathExists(const wchar_t* path) {
  struct _stat64 info;
  return _wstat64(path, &info) == 0;
}

int CreateFolderIfMissing(const wchar_t* path) {
  if (PathExists(path)) return 1;
  return CreateDirectoryW(path, nullptr) ? 1 : 0;
}

int CreateFolderChain(const wchar_t* path) {
  MakeFolderChain(path);
  return 0;
}

namespace {

// Reads a whole file within a bound on its size, taken once from the open
// file, so that a file that grows while it is read is still read only as far
// as the size that was checked. The count of bytes read goes to *length; an
// error number that says why the file was not read whole goes to *error.
FileReadOutcome ReadWholeFileWithin(const wchar_t* path, unsigned long long limit, OwnedBytes* holder,
                                    size_t* length, DWORD* error) {
  UniqueHandle file = AdoptHandle(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    *error = GetLastError();
    if (*error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND) return FileReadOutcome::kMissing;
    // A folder does not open as a file; naming it says more than its error.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return FileReadOutcome::kFolder;
    }
    return FileReadOutcome::kNotOpened;
  }

  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) {
    *error = GetLastError();
    return FileReadOutcome::kReadFailed;
  }
  if (static_cast<unsigned long long>(size.QuadPart) > limit) {
    if (TraceEnabled()) TraceEvent(std::wstring(L"file refused, too large to read whole: ") + path);
    return FileReadOutcome::kTooLarge;
  }
  DWORD remaining = static_cast<DWORD>(size.QuadPart);

  holder->reset(new char[remaining + 1]);
  char* block = holder->get();
  DWORD done = 0;
  FileReadOutcome outcome = FileReadOutcome::kRead;
  while (remaining > 0) {
    DWORD read = 0;
    // A read that succeeds with no bytes (the file shrank) would otherwise
    // repeat for ever; it counts as a short read.
    BOOL readOk = ReadFile(file.get(), block + done, remaining, &read, nullptr);
    if (readOk != TRUE || read == 0) {
      *error = readOk != TRUE ? GetLastError() : ERROR_HANDLE_EOF;
      outcome = FileReadOutcome::kReadFailed;
      break;
    }
    done += read;
    remaining -= read;
  }
  block[done] = '\0';
  *length = done;
  return outcome;
}

}  // namespace

int ReadWholeFile(const wchar_t* path, OwnedBytes* holder) {
  // The whole size is taken, so that a file of 4 GB or more is refused
  // instead of being read as its low 32 bits.
  size_t length = 0;
  DWORD error = 0;
  return ReadWholeFileWithin(path, 0xFFFFFFFEull, holder, &length, &error) == FileReadOutcome::kRead ? 1 : 0;
}

bool ReadInstallationFile(const wchar_t* path, InstallationFile* file) {
  size_t length = 0;
  file->outcome = ReadWholeFileWithin(path, kInstallationFileLimit, &file->block, &length, &file->error);
  if (file->outcome != FileReadOutcome::kRead) return false;
  // A byte-order mark is how some editors begin a UTF-8 file; it is not
  // part of the text.
  const char* text = file->block.get();
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    length -= 3;
  }
  file->text = text;
  file->length = length;
  return true;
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
