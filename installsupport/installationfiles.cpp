#include "installationfiles.h"

#include "handles.h"
#include "trace.h"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <cwchar>
#include <string>
#include <utility>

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

namespace {

// The UTF-16 after a byte-order mark (little-endian FF FE, big-endian
// FE FF), as UTF-8 in a new block; false when it holds half a code unit or
// half of a surrogate pair, which are no text.
bool Utf16ToUtf8(const char* bytes, size_t length, bool bigEndian, OwnedBytes* block, size_t* converted) {
  if (length % 2 != 0) return false;
  std::wstring units(length / 2, L'\0');
  for (size_t at = 0; at < units.size(); ++at) {
    unsigned char first = static_cast<unsigned char>(bytes[2 * at]);
    unsigned char second = static_cast<unsigned char>(bytes[2 * at + 1]);
    units[at] = static_cast<wchar_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  for (size_t at = 0; at < units.size(); ++at) {
    if (IS_HIGH_SURROGATE(units[at]) && at + 1 < units.size() && IS_LOW_SURROGATE(units[at + 1])) {
      ++at;
    } else if (IS_HIGH_SURROGATE(units[at]) || IS_LOW_SURROGATE(units[at])) {
      return false;
    }
  }
  int size = units.empty() ? 0
                           : WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()), nullptr, 0,
                                                 nullptr, nullptr);
  block->reset(new char[static_cast<size_t>(size) + 1]);
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()), block->get(), size, nullptr, nullptr);
  }
  (*block)[size] = '\0';
  *converted = static_cast<size_t>(size);
  return true;
}

}  // namespace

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
  // Notepad's "Unicode" and Windows PowerShell's ">" save UTF-16 with a
  // byte-order mark (neither byte begins UTF-8 text): it is read as the text
  // it holds, in UTF-8 like every other file, so that one search and one
  // conversion serve both.
  bool little = length >= 2 && std::memcmp(text, "\xFF\xFE", 2) == 0;
  bool big = length >= 2 && std::memcmp(text, "\xFE\xFF", 2) == 0;
  if (little || big) {
    OwnedBytes converted;
    if (!Utf16ToUtf8(text + 2, length - 2, big, &converted, &length)) {
      file->block.reset();
      file->outcome = FileReadOutcome::kNotDecoded;
      return false;
    }
    file->block = std::move(converted);
    text = file->block.get();
  }
  file->text = text;
  file->length = length;
  return true;
}

std::wstring ReadFirstWord(const wchar_t* path, size_t maxCharacters) {
  bool utf16 = false;
  {
    UniqueFile probe(_wfopen(path, L"rb"));
    if (!probe) return std::wstring();
    unsigned char mark[2] = {};
    utf16 = fread(mark, 1, 2, probe.get()) == 2 && ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF));
  }
  if (!utf16) {
    // 8-bit text in text mode, each byte one character, as it has always
    // been read. The bound cuts a longer word instead of running past it.
    std::wstring word(maxCharacters + 1, L'\0');
    std::wstring format = L"%" + std::to_wstring(maxCharacters) + L"ls";
    UniqueFile file(_wfopen(path, L"r"));
    if (!file || fwscanf(file.get(), format.c_str(), &word[0]) != 1) return std::wstring();
    word.resize(std::wcslen(word.c_str()));
    return word;
  }
  InstallationFile file;
  if (!ReadInstallationFile(path, &file)) return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, file.text, static_cast<int>(file.length), nullptr, 0);
  std::wstring text(static_cast<size_t>(size), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, file.text, static_cast<int>(file.length), &text[0], size);
  size_t begin = 0;
  while (begin < text.size() && std::iswspace(text[begin])) ++begin;
  size_t end = begin;
  while (end < text.size() && end - begin < maxCharacters && text[end] != L'\0' && !std::iswspace(text[end])) ++end;
  return text.substr(begin, end - begin);
}
