// Reading files whole: any file as its raw bytes (ReadWholeFile), and the
// installation's own small text files (relinfo.xml, version.txt, the media
// marker) as their readers search them. It uses nothing of the library but
// the handle owners and the trace, which sit below every module.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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
constexpr unsigned long kInstallationFileLimit = 4UL << 20;

// How the read of one of those files ended: read whole, not there (the
// file or its folder), or there but not readable, for the reason named
// (kNotDecoded: UTF-16 with a byte-order mark that holds half a code unit
// or half of a pair).
enum class FileReadOutcome { kRead, kMissing, kFolder, kNotOpened, kTooLarge, kReadFailed, kNotDecoded };

// What the file's bytes were: no mark and no UTF-16 (UTF-8, or 8-bit text
// to the readers that take each byte as a character), UTF-8 after its
// byte-order mark, or UTF-16 (little- or big-endian, with or without a
// byte-order mark).
enum class TextForm { kUnmarked, kUtf8, kUtf16 };

// One of those files as its readers search it: its text in UTF-8, followed
// by a zero byte; and how its read ended, with the error number of a file
// that did not open or whose read failed. The text is every byte of the
// file after a leading UTF-8 byte-order mark (NULs included), or, for
// UTF-16, the text it holds converted to UTF-8. UTF-16 is what follows a
// UTF-16 byte-order mark, and also a file without one whose zero bytes show
// it, as Windows' own text readers tell it: an even number of bytes, a zero
// byte in more than half of its code units, in the high byte of the
// little-endian reading (or of the big-endian one) more often than in the
// other, and the text decodes. This is how a file of these, whose text is
// mostly ASCII, reads in UTF-16; 8-bit text and UTF-8 hold no zero bytes
// to speak of.
struct InstallationFile {
  OwnedBytes block;
  const char* text = nullptr;
  size_t length = 0;
  FileReadOutcome outcome = FileReadOutcome::kMissing;
  DWORD error = 0;
  TextForm form = TextForm::kUnmarked;
};

// Reads an installation text file. False when it does not open, cannot be
// read whole, is larger than kInstallationFileLimit or is UTF-16 with a
// byte-order mark that cannot be decoded (file->outcome says which);
// nothing is allocated for a file that is too large.
bool ReadInstallationFile(const wchar_t* path, InstallationFile* file);

// The first line of a text: line ends (carriage returns and line feeds)
// before it skipped, then everything up to the next carriage return or line
// feed, or to the end. Empty when the text holds nothing but line ends.
// Windows' editors end a line with both, a Linux build or Git with LF line
// ends with a line feed alone, a classic Mac editor with a carriage return.
std::string_view FirstLine(const char* text, size_t length);

// The first word of a small text file (leading white space skipped), cut to
// maxCharacters, from ReadInstallationFile's reading of it: a file without
// a mark and not UTF-16 is 8-bit text, each byte one character, ending at a
// NUL or Ctrl-Z as a text-mode read ends there; UTF-8 after its mark and
// UTF-16 are the text they hold. The word ends at white space (a line end
// included) or a NUL. Empty when the file cannot be read or holds no word.
std::wstring ReadFirstWord(const wchar_t* path, size_t maxCharacters);
