// The walk down a chain of folders: each opened without following a link
// and read from its handle (fileentries.h), checked, and held while the
// caller saves, deletes or removes in the chain. The start-menu location
// walks its chain below the Programs folder by it (WalkStartMenuChain),
// and CreateFolderChain makes a chain of folders over it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "fileentries.h"

// How a walk down a chain of folders ended.
enum class ChainEnd {
  kWhole,     // every folder of the chain is there (made, with `create`)
  kMissing,   // a folder is not there, or could not be made
  kFile,      // a file stands where a folder should
  kLink,      // a link, which is never followed
  kUnopened,  // a folder that does not open or cannot be read
  kRefused,   // the caller's check refused a folder
};

// A folder a walk passed, held from its check until the walk is dropped:
// open with the right to list it and without its deletion shared, so that
// on Windows nothing can rename or replace it while the caller saves or
// deletes in it. (Not with the right to delete it: Wine lists a folder by
// opening it without sharing deletion, which such a holder would refuse.)
struct HeldFolder {
  FileEntry entry;    // its handle holds the folder (unless `held` is false)
  bool held = false;  // false: it stayed in use beyond the in-use bound, and was only checked
  bool made = false;  // made by this walk
  Attempts attempts;  // how the hold was had
  std::wstring path;  // the chain's path up to it
};

struct ChainWalk {
  ChainEnd end = ChainEnd::kWhole;
  std::wstring where;                // the folder the walk stopped at
  FileEntry entry;                   // what stood there
  DWORD createError = ERROR_SUCCESS; // why a missing folder could not be made
  std::wstring refusal;              // the check's reason (kRefused)
  std::vector<std::wstring> finals;  // the final path of each folder passed, the base first
  std::vector<HeldFolder> held;      // the same folders, held until the walk is dropped
};

// What a walk's check is asked about: the base, a missing folder before
// the walk makes it (its entry is kMissing and holds the final path it
// would have), or a folder that is there (found, or just made).
enum class ChainStep { kBase, kToMake, kThere };
using ChainCheck = std::function<std::wstring(ChainStep step, const std::wstring& path, const FileEntry& entry)>;

// Walks the folders of `path` below its first `baseLength` characters (an
// existing folder, taken as it resolves) from the top down, in a loop: each
// is opened by OpenEntry and held (HeldFolder; tried again while in use)
// and, when it is a folder, handed to `check`, whose non-empty answer
// refuses it and ends the walk. With `create` a missing folder is first
// asked about (kToMake), then made, traced "folder create <path>: ok",
// "exists" or "failed (error N)"; one that is there is traced "exists".
// When the walk then ends short of the whole chain (refused, or stopped by
// a link, a file or a folder it could not make), the folders it made are
// removed again, the deepest first, each traced "folder remove <path>:
// <outcome> (made by this walk for a chain that is not used)": a refused
// chain leaves nothing behind.
ChainWalk WalkFolderChain(const std::wstring& path, size_t baseLength, bool create, const ChainCheck& check);

// The path as Windows resolves it (GetFullPathNameW: the current folder,
// a forward slash as a separator, "." and ".." taken away); empty when it
// cannot be resolved.
std::wstring FullPathName(const std::wstring& path);

// CreateFolderChain's walk: the path as Windows resolves it (FullPathName),
// every folder below its root made when missing, from the top down, in a
// loop, never through a link or past a file; a walk that ends short is
// traced "folder create <folder>: refused, <why>" or "failed, <why>".
ChainWalk MakeFolderChain(const std::wstring& path);

// Creates the folder and every missing parent, from the top down, never
// through a link or past a file: each folder is opened without following a
// link and checked from its handle; a chain that stops is traced with the
// reason (MakeFolderChain). Always 0.
int CreateFolderChain(const wchar_t* path);

// Why the walk ended short of the whole chain, for the trace; empty for
// kWhole.
std::wstring ChainProblem(const ChainWalk& walk);
