// The unregistration sequence: undoes, in one fixed order, what configure
// registered for an installation.
#pragma once

// The whole sequence for the installation at the install root.
void UnregisterAll(const wchar_t* installRoot);

// The two cache removals and three key deletions of one API version.
void UnregisterApiVersion(const wchar_t* installRoot, const wchar_t* major, const wchar_t* minor,
                          const wchar_t* versionText);

// "<root>\krmx\GACInstall.exe" <arguments>
void LaunchGacInstall(const wchar_t* installRoot, const wchar_t* arguments);

// "<root>\krmx\ngenwrapper.exe" <arguments>, whatever SKIPNGEN says.
void LaunchNgenWrapper(const wchar_t* installRoot, const wchar_t* arguments);

// "<SYSTEMROOT>\system32\regsvr32.exe" "<root>\krmx\ThumbnailHandler.dll" /s /u
void UnregisterThumbnailHandler(const wchar_t* installRoot);

// "<InstallPath>\RegAsm.exe" "<root>\krmx\KorvanePreviewHandler.dll" /unregister /silent
void UnregisterPreviewHandler(const wchar_t* installRoot);
