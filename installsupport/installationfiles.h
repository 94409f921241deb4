// Reading files whole: any file as its raw bytes (ReadWholeFile), and the
// installation's own small text files (relinfo.xml, version.txt, the media
// marker) as their readers search them. It uses nothing of the library but
// the handle owners and the trace, which sit below every module.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>

// The raw bytes of a file followed by one zero byte (ReadWholeFile).
using OwnedBytes = std::unique_ptr<char[]>;

// Reads the whole file into a new block in the holder, followed by a zero
// byte. 1 when every byte was read; 0 when the file does not open (holder
// untouched), when a read fails or stops short (block already in the holder),
// or when the file is 4 GB or larger.
int ReadWholeFile(const wchar_t* path, OwnedBytes* holder);

// The installation's own text files (relinfo.xml, version.txt) hold a few
// hundred bytes, and a user may be able to write them. One larger than this
// counts as unreadable: 4 MiB is thousands of times any real one and twice
// the largest the tests feed on purpose, while its buffers (4 MiB of bytes,
// 8 MiB of UTF-16) stay far below the 1.6 GB or so at which a 32-bit
// process's allocations begin to fail.
constexpr unsigned long kInstallationFileLimit = 4ul << 20;

// How the read of one of those files ended: read whole, not there (the
// file or its folder), or there but not readable, for the reason named
// (kNotDecoded: UTF-16 that holds half a code unit or half of a pair).
enum class FileReadOutcome { kRead, kMissing, kFolder, kNotOpened, kTooLarge, kReadFailed, kNotDecoded };

// One of those files as its readers search it: its text in UTF-8, followed
// by a zero byte; and how its read ended, with the error number of a file
// that did not open or whose read failed. The text is every byte of the
// file after a leading UTF-8 byte-order mark (NULs included), or, after a
// UTF-16 byte-order mark (little- or big-endian), the UTF-16 it holds
// converted to UTF-8.
struct InstallationFile {
  OwnedBytes block;
  const char* text = nullptr;
  size_t length = 0;
  FileReadOutcome outcome = FileReadOutcome::kMissing;
  DWORD error = 0;
};

// Reads an installation text file. False when it does not open, cannot be
// read whole, is larger than kInstallationFileLimit or is UTF-16 that
// cannot be decoded (file->outcome says which); nothing is allocated for a
// file that is too large.
bool ReadInstallationFile(const wchar_t* path, InstallationFile* file);

// The first word of a small text file (leading white space skipped), cut to
// maxCharacters: read in text mode as 8-bit text, each byte one character,
// unless the file opens with a UTF-16 byte-order mark, when it is read as
// the UTF-16 text it holds (by ReadInstallationFile's rule). Empty when the
// file does not open or holds no word.
std::wstring ReadFirstWord(const wchar_t* path, size_t maxCharacters);
