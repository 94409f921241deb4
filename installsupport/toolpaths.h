// Where the platform's tools are found: the Windows folder from the
// environment and the .NET Framework 4 folder from its setup keys. Both
// programs start their tools from these.
#pragma once

#include "strings.h"

// True for a path that names its drive or share: "X:\..." (or "X:/...") and
// "\\server\share..." (or "\\?\..."). "\Windows", "Windows" and "C:" are
// relative to the current drive or folder.
bool IsAbsoluteFolder(const wchar_t* path);

// The Windows folder named by the variable (WinDir, SystemRoot, SYSTEMROOT)
// when it is set, absolute and fits the 4160-character buffer the tool lines
// were made for; null otherwise (empty or relative included), so that no
// tool path is formed relative to the current drive or folder.
OwnedString ReadWindowsFolder(const wchar_t* variable);

// The .NET Framework 4 tools folder: InstallPath of the Client setup key, or
// of the Full key when the Client key does not open (64-bit view, full
// access), with a trailing backslash removed. Null when neither key opens or
// the value cannot be read; the Full key is not tried when the Client key
// opens without the value.
OwnedString ReadNetFramework4Folder();
