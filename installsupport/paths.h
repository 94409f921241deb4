// Paths and the install root: cutting a path, the executable's own path and
// the installation it lies in, whether a path exists, the characters a name
// may not hold, and one folder made when missing. With text.h the bottom of
// the library: it uses nothing else of it. A chain of folders is made by
// CreateFolderChain (folderchain.h), which checks each folder it walks.
#pragma once

#include "text.h"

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

// The two-call forms that the drivers use.
OwnedString ReadModuleFileName();
OwnedString QueryInstallRoot();
