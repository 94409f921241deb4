// The unregistration sequence: undoes, in one fixed order, what configure
// registered for an installation.
#pragma once

#include "runcontext.h"

// The whole sequence for the run's installation.
Outcome UnregisterAll(const RunContext& context);
void UnregisterAll(const wchar_t* installRoot);

// The two cache removals and three key deletions of one API version.
void UnregisterApiVersion(const RunContext& context, const ApiVersion& version, Steps* steps);

// "<Windows folder>\system32\regsvr32.exe" "<root>\krmx\ThumbnailHandler.dll" /s /u
Outcome UnregisterThumbnailHandler(const RunContext& context);
void UnregisterThumbnailHandler(const wchar_t* installRoot);

// "<InstallPath>\RegAsm.exe" "<root>\krmx\KorvanePreviewHandler.dll" /unregister /silent
Outcome UnregisterPreviewHandler(const RunContext& context);
void UnregisterPreviewHandler(const wchar_t* installRoot);
