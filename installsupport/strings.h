// Strings, paths and the install root: the bottom layer that every other
// module composes its paths and command lines with.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <memory>
#include <string>

// An owned wide string: a heap block holding a NUL-terminated UTF-16 text.
// Whoever holds it owns it; FreeString releases it and leaves the holder null.
using OwnedString = std::unique_ptr<wchar_t[]>;

// The raw bytes of a file followed by one zero byte (ReadWholeFile).
using OwnedBytes = std::unique_ptr<char[]>;

// Allocates a zero-filled string of `characters` characters (at least one),
// the form a caller allocates after a size query.
OwnedString AllocateString(size_t characters);

// Joins the pieces in order with nothing between them; null pieces are
// skipped. Never adds a separator: every backslash, blank and quote of a
// composition belongs to a piece.
OwnedString ConcatStrings(std::initializer_list<const wchar_t*> pieces);

// Releases the string and sets the holder to null; a null holder is left alone.
void FreeString(OwnedString* holder);

// Removes one trailing backslash (a root keeps its own), then cuts the path
// directly after its last backslash. False when the path holds no backslash.
bool StripLastComponent(wchar_t* path);

// The executable's full path with its last five components removed, by the
// size-query convention: a null buffer or too small a size returns the length
// of the full path plus one, a call with room fills the buffer and returns 0.
int GetInstallRoot(wchar_t* buffer, int size);

// The executable's full path, by the size-query convention.
int GetModulePath(wchar_t* buffer, int size);

// True when _wstat succeeds on the path.
bool PathExists(const wchar_t* path);

// True for a character that Windows refuses in a file or folder name: the
// controls and < > : " / | ? *. The backslash, which separates components,
// is left to the callers' own rules.
bool IsForbiddenNameCharacter(wchar_t c);

// Nonzero when the folder exists afterwards (it existed or was created).
int CreateFolderIfMissing(const wchar_t* path);

// Creates the folder and every missing parent, from the top down, never
// through a link or past a file: each folder is opened without following a
// link and checked from its handle (fileentries.h); a chain that stops is
// traced with the reason. Always 0.
int CreateFolderChain(const wchar_t* path);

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

// Copies source into destination with a to z upper-cased and every other
// character unchanged. The destination holds at least the source's length + 1.
void AsciiUpperCopy(const wchar_t* source, wchar_t* destination);

// The two-call forms that the drivers use.
OwnedString ReadModuleFileName();
OwnedString QueryInstallRoot();

// A copy of a text, or null for null.
OwnedString CopyString(const wchar_t* text);

// The value of an environment variable, or null when it is not set.
OwnedString GetEnvironmentString(const wchar_t* name);
