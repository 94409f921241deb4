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

// UTF-16 as UTF-8 in a new block; false when it holds half a code unit or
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

enum class Utf16Guess { kNone, kLittleEndian, kBigEndian };

// UTF-16 without a byte-order mark, by its zero bytes: the text of these
// files is mostly ASCII, whose characters have a zero high byte, so in
// UTF-16 more than half of the code units hold a zero byte, on the side of
// the high byte. A zero byte here and there (a NUL in 8-bit text) is not
// enough, nor are zero bytes on both sides alike.
Utf16Guess GuessUtf16(const char* bytes, size_t length) {
  if (length < 2 || length % 2 != 0) return Utf16Guess::kNone;
  size_t units = length / 2, zeroFirst = 0, zeroSecond = 0;
  for (size_t at = 0; at < length; at += 2) {
    if (bytes[at] == '\0') ++zeroFirst;
    if (bytes[at + 1] == '\0') ++zeroSecond;
  }
  if (zeroSecond > zeroFirst && 2 * zeroSecond > units) return Utf16Guess::kLittleEndian;
  if (zeroFirst > zeroSecond && 2 * zeroFirst > units) return Utf16Guess::kBigEndian;
  return Utf16Guess::kNone;
}

}  // namespace

bool ReadInstallationFile(const wchar_t* path, InstallationFile* file) {
  size_t length = 0;
  file->outcome = ReadWholeFileWithin(path, kInstallationFileLimit, &file->block, &length, &file->error);
  file->form = TextForm::kUnmarked;
  if (file->outcome != FileReadOutcome::kRead) return false;
  // A byte-order mark is how some editors begin a UTF-8 file; it is not
  // part of the text.
  const char* text = file->block.get();
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    length -= 3;
    file->form = TextForm::kUtf8;
  }
  // Notepad's "Unicode" and Windows PowerShell's ">" save UTF-16 with a
  // byte-order mark (neither byte begins UTF-8 text), other tools without
  // one: it is read as the text it holds, in UTF-8 like every other file,
  // so that one search and one conversion serve both.
  bool little = file->form == TextForm::kUnmarked && length >= 2 && std::memcmp(text, "\xFF\xFE", 2) == 0;
  bool big = file->form == TextForm::kUnmarked && length >= 2 && std::memcmp(text, "\xFE\xFF", 2) == 0;
  OwnedBytes converted;
  if (little || big) {
    if (!Utf16ToUtf8(text + 2, length - 2, big, &converted, &length)) {
      file->block.reset();
      file->outcome = FileReadOutcome::kNotDecoded;
      return false;
    }
  } else if (file->form == TextForm::kUnmarked) {
    // Without a mark it is a guess, and a guess that does not decode was
    // no UTF-16: the bytes stay as they are.
    Utf16Guess guess = GuessUtf16(text, length);
    size_t convertedLength = 0;
    if (guess != Utf16Guess::kNone &&
        Utf16ToUtf8(text, length, guess == Utf16Guess::kBigEndian, &converted, &convertedLength)) {
      length = convertedLength;
    } else {
      converted.reset();
    }
  }
  if (converted) {
    file->block = std::move(converted);
    text = file->block.get();
    file->form = TextForm::kUtf16;
  }
  file->text = text;
  file->length = length;
  return true;
}

std::string_view FirstLine(const char* text, size_t length) {
  std::string_view rest(text, length);
  size_t begin = rest.find_first_not_of("\r\n");
  if (begin == std::string_view::npos) return std::string_view();
  size_t end = rest.find_first_of("\r\n", begin);
  return rest.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

std::wstring ReadFirstWord(const wchar_t* path, size_t maxCharacters) {
  InstallationFile file;
  if (!ReadInstallationFile(path, &file)) return std::wstring();
  std::wstring text;
  if (file.form == TextForm::kUnmarked) {
    // 8-bit text, each byte one character, as a text-mode read takes it:
    // Ctrl-Z ends the text there.
    for (size_t at = 0; at < file.length && file.text[at] != '\x1A'; ++at) {
      text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(file.text[at])));
    }
  } else if (file.length > 0) {
    int size = MultiByteToWideChar(CP_UTF8, 0, file.text, static_cast<int>(file.length), nullptr, 0);
    text.assign(static_cast<size_t>(size), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, file.text, static_cast<int>(file.length), &text[0], size);
  }
  size_t begin = 0;
  while (begin < text.size() && std::iswspace(text[begin])) ++begin;
  size_t end = begin;
  while (end < text.size() && end - begin < maxCharacters && text[end] != L'\0' && !std::iswspace(text[end])) ++end;
  return text.substr(begin, end - begin);
}
