// Release information: the release constants compiled into both programs and
// the readers of release facts that lie outside them (relinfo.xml, the media
// marker, the release root variable).
#pragma once

#include "strings.h"

// Every name that carries the release is composed from these values.
constexpr wchar_t kReleaseNumber[] = L"182";
constexpr wchar_t kReleaseTag[] = L"v182";
constexpr wchar_t kDottedRelease[] = L"18.2";
constexpr wchar_t kFixedShortcutRevision[] = L"18.1";
constexpr wchar_t kReleaseRootPrefix[] = L"KTR_ROOT";

// KTR_ROOT182: "KTR_ROOT" followed by the release number.
OwnedString ReleaseRootVariableName();

// The relinfo.xml readers. Called with null they return the characters to
// allocate; called with the address of a buffer of that many characters they
// fill it and return the number for what the file holds then. A missing
// file, key or quote, an empty value and a file larger than
// kInstallationFileLimit give 1 and an empty string. The fill never writes
// more characters than the last query of the same reader on this thread
// reported, so a file that grows between the two calls gives a value cut to
// the buffer, never a write past it; a fill without a query writes only the
// terminator.
int ReadStartMenuFolderName(wchar_t** buffer);
int ReadShortcutRevision(wchar_t** buffer);
int ReadLocalShortcutRevision(wchar_t** buffer);

// The same values from one read of the file, as the programs take them:
// the size and the text come from the same bytes.
OwnedString QueryStartMenuFolderName();
OwnedString QueryShortcutRevision();
OwnedString QueryLocalShortcutRevision();

// Size-query convention: too small a size returns the size needed.
int GetReleaseNumber(wchar_t* buffer, int size);
int GetReleaseTag(wchar_t* buffer, int size);

// The first word (at most 9 characters) of <directory>\182-1.dvd.
int ReadDvdMarker(const wchar_t* directory, wchar_t* buffer, int size);

// The value of KTR_ROOT182 in this process; 0 when it is not set.
int ReadReleaseRoot(wchar_t* buffer, int size);

// Parses the bytes of a relinfo.xml: the value between the two double
// quotes that follow the first occurrence of the key anywhere in the bytes
// (a NUL byte ends nothing). Returns the value's byte count plus one; with a
// buffer, writes at most capacity - 1 characters of the converted value and
// a terminator.
int ReadKeyFromBytes(const char* bytes, size_t length, const char* key, wchar_t* buffer, int capacity);

// The converted value of the key, or an empty string.
OwnedString ValueOfKey(const char* bytes, size_t length, const char* key);
