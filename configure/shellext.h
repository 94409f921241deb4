// Shell-extension registration: the native thumbnail handler through
// regsvr32.exe and the .NET preview handler through the .NET Framework 4
// RegAsm.exe, each started hidden and detached.
#pragma once

#include "runcontext.h"

// "<Windows folder>\system32\regsvr32.exe" "<root>\krmx\ThumbnailHandler.dll" /s
Outcome RegisterThumbnailHandler(const RunContext& context);
void RegisterThumbnailHandler(const wchar_t* installRoot);

// "<InstallPath>\RegAsm.exe" "<root>\krmx\KorvanePreviewHandler.dll" /codebase /silent
Outcome RegisterPreviewHandler(const RunContext& context);
void RegisterPreviewHandler(const wchar_t* installRoot);
