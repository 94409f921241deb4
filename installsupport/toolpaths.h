// Where the platform's tools are found: the Windows folder from the
// environment and the .NET Framework 4 folder from its setup keys. Both
// programs start their tools from these.
#pragma once

#include "strings.h"

// The one rule for a folder that tools are started from: true for a path
// that names its drive or share, "X:\..." (or "X:/...") and
// "\\server\share...", also after a "\\?\" or "\\.\" prefix
// ("\\?\C:\...", "\\?\UNC\server\share..."), and holds only characters a
// path can hold (no control character, none of " < > | ? *, no ":" but the
// drive's). "\Windows", "Windows" and "C:" are relative to the current drive
// or folder; a quote would end the quoted tool path of a command line and
// start what follows it.
bool IsUsableFolder(const wchar_t* path);

// The Windows folder named by the variable (WinDir, SystemRoot, SYSTEMROOT)
// when it is set, usable and fits the 4160-character buffer the tool lines
// were made for, with one trailing separator dropped; null otherwise (empty,
// relative or holding a quote included), so that no tool path is formed
// relative to the current drive or folder or from a quote.
OwnedString ReadWindowsFolder(const wchar_t* variable);

// The .NET Framework 4 tools folder: InstallPath of the Client setup key, or
// of the Full key when the Client key does not open (64-bit view, full
// access), usable by the same rule, with one trailing separator dropped.
// Null when neither key opens, the value cannot be read or is not usable;
// the Full key is not tried when the Client key opens without the value.
OwnedString ReadNetFramework4Folder();
