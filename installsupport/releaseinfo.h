// Release information: the release constants compiled into both programs and
// the readers of release facts that lie outside them (relinfo.xml, the media
// marker, the release root variable).
#pragma once

#include "text.h"

// Every name that carries the release is composed from these values.
constexpr wchar_t kReleaseNumber[] = L"182";
constexpr wchar_t kReleaseTag[] = L"v182";
constexpr wchar_t kDottedRelease[] = L"18.2";
constexpr wchar_t kFixedShortcutRevision[] = L"18.1";
constexpr wchar_t kReleaseRootPrefix[] = L"KTR_ROOT";

// KTR_ROOT182: "KTR_ROOT" followed by the release number.
OwnedString ReleaseRootVariableName();

// The relinfo.xml readers, by one query and then one fill. Called with null
// (or with the address of a null pointer) a reader returns the characters to
// allocate, terminator included; called with the address of a buffer of that
// many characters it fills it and returns the number for what the file
// holds then. A missing file, key or quote, an empty value, a file larger
// than kInstallationFileLimit and UTF-16 that cannot be decoded give 1 and
// an empty string.
//
// The readers take no buffer size, so a fill can only be bound by what a
// query reported: each reader remembers, per thread, the size of its last
// query until a fill spends it, and a fill writes at most that many
// characters, terminator included (the value cut there, never inside a
// surrogate pair); a fill with no query left to spend writes only the
// terminator. What holds, then, is this: a caller that makes its query and
// its fill of one reader back to back on one thread, with no other call of
// that reader on that thread between them, and allocates what the query
// reported, is never written past, however the file changes between the
// two calls. What does not hold: the remembered size is the thread's, not
// the caller's. A query that no fill followed stays for the thread's next
// fill of that reader, whoever makes it, and two callers whose pairs
// interleave on one thread bound each other's fills; a buffer smaller than
// that size is then written past. No remembered size can prevent it. A
// caller that cannot keep its pair together uses the one-read forms below,
// as both programs do.
int ReadStartMenuFolderName(wchar_t** buffer);
int ReadShortcutRevision(wchar_t** buffer);
int ReadLocalShortcutRevision(wchar_t** buffer);

// The same values from one read of the file, as the programs take them:
// the size and the text come from the same bytes. When the global file is
// there but cannot be read (a folder in its place, a file larger than
// kInstallationFileLimit, one that does not open or cannot be read whole),
// *whyUnreadable receives a sentence that names the file and the reason, and
// the name is empty; it stays null for a file that was read or is missing.
OwnedString QueryStartMenuFolderName(OwnedString* whyUnreadable = nullptr);
OwnedString QueryShortcutRevision();
OwnedString QueryLocalShortcutRevision();

// The global ones for an install root already found (a run's, RunContext).
OwnedString QueryStartMenuFolderName(const wchar_t* installRoot, OwnedString* whyUnreadable);
OwnedString QueryShortcutRevision(const wchar_t* installRoot);

// Size-query convention: too small a size returns the size needed.
int GetReleaseNumber(wchar_t* buffer, int size);
int GetReleaseTag(wchar_t* buffer, int size);

// The first word (at most 9 characters) of <directory>\182-1.dvd.
int ReadDvdMarker(const wchar_t* directory, wchar_t* buffer, int size);

// The value of KTR_ROOT182 in this process; 0 when it is not set.
int ReadReleaseRoot(wchar_t* buffer, int size);
