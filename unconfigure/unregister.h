// The unregistration sequence: undoes, in one fixed order, what configure
// registered for an installation.
#pragma once

#include "product.h"

// The whole sequence for the installation at the install root.
void UnregisterAll(const wchar_t* installRoot);

// The two cache removals and three key deletions of one API version.
void UnregisterApiVersion(const wchar_t* installRoot, const ApiVersion& version,
                          const wchar_t* versionText);

// "<Windows folder>\system32\regsvr32.exe" "<root>\krmx\ThumbnailHandler.dll" /s /u
void UnregisterThumbnailHandler(const wchar_t* installRoot);

// "<InstallPath>\RegAsm.exe" "<root>\krmx\KorvanePreviewHandler.dll" /unregister /silent
void UnregisterPreviewHandler(const wchar_t* installRoot);
