// Start-menu shortcuts: the Programs folder that fits the user's rights, the
// product's .lnk file named after a revision text, its deletion under the
// same rule, and the removal of a start-menu folder that holds no files.
#pragma once

#include <windows.h>

#include "strings.h"

// The all-users Programs folder for an administrator, the user's own
// otherwise; asked afresh on every call. Size-query convention; when the
// folder cannot be looked up the buffer is left empty and 1 is returned.
int GetProgramsFolder(wchar_t* buffer, int size);

// The Programs folder, or null when the lookup fails.
OwnedString LookUpProgramsFolder();

// Writes the .lnk through the shell link object, creating its folder chain.
// 0, or the failing code when the persist interface is not available.
int CreateShortcutFile(const wchar_t* path, const wchar_t* target, const wchar_t* arguments,
                       const wchar_t* workingDirectory, const wchar_t* description,
                       const wchar_t* iconFile, int iconIndex, int showCommand);

// Creates Programs + folder + "\" + name + " " + revision + ".lnk", whose
// target is the quoted targetDirectory + targetFile. `folder` is empty or
// begins with a backslash. Always 0.
int CreateStartMenuShortcut(const wchar_t* targetDirectory, const wchar_t* targetFile,
                            const wchar_t* arguments, const wchar_t* iconFile,
                            const wchar_t* workingDirectory, const wchar_t* folder,
                            const wchar_t* name, const wchar_t* description, int showCommand,
                            const wchar_t* revision);

int CreateShortcutFixedRevision(const wchar_t* targetDirectory, const wchar_t* targetFile,
                                const wchar_t* arguments, const wchar_t* iconFile,
                                const wchar_t* workingDirectory, const wchar_t* folder,
                                const wchar_t* name, const wchar_t* description, int showCommand);
int CreateShortcutGlobalRevision(const wchar_t* targetDirectory, const wchar_t* targetFile,
                                 const wchar_t* arguments, const wchar_t* iconFile,
                                 const wchar_t* workingDirectory, const wchar_t* folder,
                                 const wchar_t* name, const wchar_t* description, int showCommand);
int CreateShortcutLocalRevision(const wchar_t* targetDirectory, const wchar_t* targetFile,
                                const wchar_t* arguments, const wchar_t* iconFile,
                                const wchar_t* workingDirectory, const wchar_t* folder,
                                const wchar_t* name, const wchar_t* description, int showCommand);

// Deletes Programs + folder + "\" + name [+ " " + revision] + ".lnk"; the
// blank and revision only when the revision is not empty. Always 0.
int DeleteStartMenuShortcut(const wchar_t* folder, const wchar_t* name, const wchar_t* revision);
int DeleteShortcutGlobalRevision(const wchar_t* folder, const wchar_t* name);
int DeleteShortcutFixedRevision(const wchar_t* folder, const wchar_t* name);
int DeleteShortcutNoRevision(const wchar_t* folder, const wchar_t* name);
int DeleteShortcutLocalRevision(const wchar_t* folder, const wchar_t* name);

// Deletes the file that CreateStartMenuShortcut makes for this folder, name
// and revision (its creation rule keeps the blank before an empty revision,
// where the deletion rule drops it). Always 0.
int DeleteShortcutAsCreated(const wchar_t* folder, const wchar_t* name, const wchar_t* revision);

// Deletes the path as given and in double quotes. 0 when either succeeded,
// else E_FAIL.
int DeleteFilePlainAndQuoted(const wchar_t* path);

// Removes the folder when the shell lists no file in it. E_FAIL for a missing
// path, a failing COM code, 80 when a file is still there, else 0.
int RemoveFolderIfEmpty(const wchar_t* path);

// Programs + "\" + name, removed when it holds no files; then each parent
// of a nested name ("Vendor\Product": Vendor) that is left empty, stopping
// below the Programs folder. Never the Programs folder or a Startup folder.
// Always 0.
int RemoveProgramsFolderIfEmpty(const wchar_t* name);

// The same for Programs + relative path (which begins with a backslash).
// Always 0.
int RemoveProgramsPathIfEmpty(const wchar_t* relativePath);

// A start-menu folder name from relinfo.xml becomes path components below
// the Programs folder. It must stay there and name the folder it reads as:
// no leading backslash, no drive, no empty, "." or ".." component, no
// component ending in a dot or a blank (Windows drops them), no character
// that file names may not hold, not the Startup folder ("StartUp" in any
// letter case as its first component), and no longer than a path can hold.
// Nested components ("Vendor\Product") and the empty name are allowed.
bool IsSafeStartMenuFolderName(const wchar_t* name);

// A revision becomes part of the shortcut's file name: no backslash and no
// character that file names may not hold.
bool IsSafeShortcutRevision(const wchar_t* revision);
