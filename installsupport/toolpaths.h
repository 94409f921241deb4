// Where the platform's tools are found: the system's own Windows folder and
// the .NET Framework 4 folder from its setup keys. Both programs start their
// tools from these.
#pragma once

#include "text.h"

#include <string>

// The Windows folder as the system itself reports it
// (GetSystemWindowsDirectoryW), with one trailing separator dropped (a root
// "C:\" becomes "C:", which "\system32" completes again); null when the
// system reports none. The variables WinDir and SystemRoot are not read: on
// Windows an installer elevated through UAC runs with the user's own
// environment, which any program of that user may set (HKCU\Environment),
// so a folder taken from them would start the user's choice of reg.exe or
// regsvr32.exe with the installer's rights. On every ordinary machine the
// two name the same folder. *error, when given, receives why there is none.
OwnedString SystemWindowsFolder(DWORD* error = nullptr);

// Traces the Windows folder the tools are started from and, for WinDir and
// SystemRoot, a value in the environment that names another folder, which
// is not used; or, for an empty folder, that the system reported none
// (nothing is then started from it), with its error. Once a run, as it
// opens (OpenRun).
void TraceWindowsFolder(const std::wstring& folder, DWORD error);

// Why a folder may not be one that a tool is started from, or null when it
// may: it must be a full path on a local drive, "X:\..." (or "X:/...") or
// its long-path form "\\?\X:\...", and hold only characters a path can hold
// (no control character, none of " < > | ? *, no ":" but the drive's).
// Refused are an empty or relative path ("\Windows", "Windows", "C:"), a
// share ("\\server\share", "\\?\UNC\server\share") or a drive that the
// system reports as a network drive, and a device path ("\\.\...",
// "\\?\GLOBALROOT\..."): an installed framework is none of them. A quote
// would end the quoted tool path of a command line and start what follows.
const wchar_t* ToolFolderProblem(const wchar_t* path);

// The .NET Framework 4 tools folder: InstallPath of the Client setup key, or
// of the Full key when the Client key does not open (64-bit view, full
// access), with one trailing separator dropped, when ToolFolderProblem
// accepts it. Null otherwise; then *whyNot, when given, receives why for the
// trace: "not found" (neither key opens, or the value cannot be read), or
// the value in quotes, "refused: " and the reason. The Full key is not tried
// when the Client key opens without the value.
OwnedString ReadNetFramework4Folder(std::wstring* whyNot = nullptr);
