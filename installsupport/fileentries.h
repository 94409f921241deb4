// What stands at a path, seen without following a link, and the removal of
// exactly what was seen. The start-menu code and CreateFolderChain check
// every folder and file they make, write, delete or remove through these, so
// that what is checked is what is used; the one policy for entries that
// another process holds for a moment lives here too.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "handles.h"

enum class EntryKind {
  kMissing,   // nothing there (error 2 or 3)
  kFolder,
  kFile,
  kLink,      // a reparse point, a path that resolves elsewhere, or a link that loops
  kUnopened,  // there, but it does not open or cannot be read (error says why)
};

// Which file it is, whatever name it was reached by.
struct FileIdentity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool known = false;
};

bool SameIdentity(const FileIdentity& a, const FileIdentity& b);

struct FileEntry {
  EntryKind kind = EntryKind::kMissing;
  UniqueHandle handle;      // open on the entry itself (kFolder, kFile)
  DWORD attributes = 0;     // read from the handle
  DWORD links = 0;          // the number of names the file has (hard links)
  FileIdentity identity;
  std::wstring finalPath;   // where the system resolved it to, long names, no \\?\ prefix
  std::wstring listedName;  // the entry's own (long) name in its folder
  DWORD error = ERROR_SUCCESS;
};

// Every sharing granted, and all but deletion: a folder held open without
// sharing its deletion can be neither renamed nor replaced on Windows (a
// rename opens the folder with the right to delete it), as long as the
// holder's handle has a right that sharing counts (reading, writing or
// deleting; the attributes alone do not count).
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareAllButDeletion = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens the path with `access` and `share`, never following a link: with
// FILE_FLAG_OPEN_REPARSE_POINT a link opens as itself on Windows, and its
// attributes from the handle say so. Wine follows a link even then, so the
// entry is also a kLink when its folder lists it as a reparse point or
// when its final path is not its folder's final path (`parentFinal`)
// joined with its listed name. An empty parentFinal takes the path as a
// base to trust (a folder the shell named). Without `folders` a folder at
// the path does not open (error 5), as with DeleteFileW.
FileEntry OpenEntry(const std::wstring& path, DWORD access, const std::wstring& parentFinal, bool folders,
                    DWORD share = kShareAll);

// The entry that `handle` (opened without following a link) is open on, by
// the same rules.
FileEntry EntryOfHandle(UniqueHandle handle, const std::wstring& path, const std::wstring& parentFinal);

// Reads the entry from the handle it holds: its attributes, its number of
// names, its identity and final path, and whether it is a folder or a
// file; kUnopened, with the error, when the system cannot say. It asks
// nothing about links: OpenEntry and EntryOfHandle do, and
// OpenFolderFollowed and the base of a folder-chain walk, which take a
// folder as it resolves, go without.
void ReadFromHandle(FileEntry* entry);

// Whole paths, in any letter case, as the file system compares names.
bool SamePath(const std::wstring& a, const std::wstring& b);

// The folder as the system resolves it, links followed, for comparing its
// identity with another entry's: the shell's special folders.
FileEntry OpenFolderFollowed(const std::wstring& path);

// Why an opened entry is not a plain one, for the trace: "<path> is a link
// (reparse point), which is never followed", "<path> leads to <final>: it
// is a link, ..." or "<path> is a link that loops, ..." for a kLink;
// "<path> opens as <final>, which its folder does not list under that name"
// or "<path> does not open (error N)" for a kUnopened; empty otherwise.
// Every path in it is cut as the trace cuts names (ShownForTrace).
std::wstring EntryProblem(const std::wstring& path, const FileEntry& entry);

// A folder path and a name joined with one backslash (a root keeps its own).
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// Another process may hold a start-menu file or folder for a moment without
// sharing its deletion (error 32): Wine's menu builder reads every shortcut
// just saved and walks each folder of its path, and on Windows the shell,
// the search indexer and virus scanners do alike. Such an attempt is tried
// again, up to kTriesWhileInUse times kPauseWhileInUseMs apart (about a
// second in all); any other error ends it at once.
constexpr int kTriesWhileInUse = 20;
constexpr DWORD kPauseWhileInUseMs = 50;

struct Attempts {
  DWORD error = ERROR_SUCCESS;  // the last attempt's
  int tries = 0;
};

// Runs `attempt` (which returns ERROR_SUCCESS or the error it met) by that
// policy.
Attempts TryWhileInUse(const std::function<DWORD()>& attempt);

// " after N tries, in use" when it took more than one try, else empty.
std::wstring TriesText(const Attempts& attempts);

// Deletes the opened entry itself (its handle must carry DELETE): the file
// or empty folder that was checked, not whatever its path names by now.
// A read-only file loses the attribute first and gets it back when the
// deletion fails, and also when the file has another name (a hard link):
// the attribute belongs to the file, which that name keeps. The deletion
// takes effect when the handle closes, so the entry's handle is closed
// here. ERROR_SUCCESS or the system's error; whether the entry went is
// for SeenAfterDeletion to tell.
DWORD DeleteOpenedEntry(FileEntry* entry);

// What stands at a path once the deletion of the entry with this identity
// was accepted and its handle closed: the system completes a deletion at
// the last close, and may then not complete it (on Wine, an entry below a
// folder mounted over, or one the host will not let go). Asked by opening
// the path without sharing anything: nothing there (or another file) is
// kGone; an entry that cannot be opened because its deletion is pending
// (Windows, error 5) or because another process holds it (error 32: Wine
// lets a pending entry open) is kPending; the same entry, opened with no
// one else holding it, is kStillThere.
enum class AfterDeletion { kGone, kPending, kStillThere };
AfterDeletion SeenAfterDeletion(const std::wstring& path, const FileIdentity& identity, bool folder);
