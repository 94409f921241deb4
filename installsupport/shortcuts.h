// Start-menu shortcuts: the Programs folder that fits the user's rights, the
// product's .lnk file named after a revision text, its deletion under the
// same rule, and the removal of a start-menu folder that holds no files.
// These are the routines the library offers, each a thin wrapper: a name is
// checked once into a location (startmenulocation.h), and the work is done
// there (startmenu.h, folderremoval.h). The shell routines run in the
// caller's COM apartment (ComInitialization in handles.h); without one no
// shortcut is saved and no folder removed.
#pragma once

#include <windows.h>

#include "startmenulocation.h"

// The all-users Programs folder for an administrator, the user's own
// otherwise; asked afresh on every call. Size-query convention; a folder
// that cannot be looked up counts as the empty text (1 to a query, 0 and
// the terminator to a fill).
int GetProgramsFolder(wchar_t* buffer, int size);

// Writes the .lnk through the shell link object, creating its folder chain
// (CreateFolderChain: never through a link), never over a link or a file
// with another name. 0, or the failing code when the persist interface is
// not available.
int CreateShortcutFile(const wchar_t* path, const wchar_t* target, const wchar_t* arguments,
                       const wchar_t* workingDirectory, const wchar_t* description,
                       const wchar_t* iconFile, int iconIndex, int showCommand);

// Creates Programs + folder + "\" + name + " " + revision + ".lnk", whose
// target is the quoted targetDirectory + targetFile. `folder` is empty or
// begins with a backslash; every rule of a start-menu location applies
// (startmenulocation.h), and a refusal is traced. Always 0.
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
// blank and revision only when the revision is not empty. The same rules as
// creation refuse; a read-only shortcut goes too. Traced "ok", "absent", or
// "failed (error N)". Always 0.
int DeleteStartMenuShortcut(const wchar_t* folder, const wchar_t* name, const wchar_t* revision);
// The global and local variants read their revision once; when it is empty
// they also delete "name .lnk", the file their creation twins make.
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

// Removes the folder when the shell lists no file in it (never through a
// link). E_FAIL for a missing path, the failing COM code when the shell
// cannot list it, 80 when a file is still there, else 0.
int RemoveFolderIfEmpty(const wchar_t* path);

// Programs + "\" + name (as Windows resolves it), removed when it holds no
// files; then, only when this call removed it, each parent of a nested name
// ("Vendor\Product": Vendor) that is left empty, stopping below the Programs
// folder. Never the Programs folder or a Startup folder, nothing through a
// link, and the same names refused as at creation. Always 0.
int RemoveProgramsFolderIfEmpty(const wchar_t* name);

// The same for Programs + relative path (which begins with a backslash).
// Always 0.
int RemoveProgramsPathIfEmpty(const wchar_t* relativePath);
