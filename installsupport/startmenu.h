// What the start-menu code does with the shortcut at a checked location
// (startmenulocation.h): the shortcut saved, the shortcut deleted; the
// folder's removal afterwards is folderremoval.h's. Each returns what it
// came to and traces it; the routines of shortcuts.h and the two drivers
// are built on these.
#pragma once

#include <string>
#include <vector>

#include "shellobjects.h"
#include "startmenulocation.h"

// Saves a shortcut file at `path` in a folder that is there, whose final
// path (FileEntry::finalPath) is `folderFinal`: never over a link or a file
// with another name, and a missing file is first made new (an exclusive
// creation follows no link, so a link that leads nowhere is refused, not
// written through). Traced "shortcut save <path> -> <target>: ok" or
// "failed (hr N)", "shortcut <path>: no shell link object", or the refusal.
// *save says how the shell's part went (kSaved when it was not reached).
StartMenuResult SaveShortcutChecked(const std::wstring& path, const std::wstring& folderFinal,
                                    const ShortcutProperties& properties, SaveOutcome* save);

// Makes the location's folder chain below the Programs folder and saves the
// shortcut that NameShortcut named.
StartMenuResult CreateShortcutAt(const StartMenuLocation& location, const ShortcutProperties& properties);

// CreateStartMenuShortcut at a located folder: the shortcut named by the
// creation rule, its target the quoted targetDirectory + targetFile, icon
// index 0.
StartMenuResult CreateStartMenuShortcutAt(StartMenuLocation location, const wchar_t* targetDirectory,
                                          const wchar_t* targetFile, const wchar_t* arguments,
                                          const wchar_t* iconFile, const wchar_t* workingDirectory,
                                          const wchar_t* name, const wchar_t* description, int showCommand,
                                          const wchar_t* revision);

// Deletes the location's shortcut: the file that was checked, through its
// own handle, also when read-only, tried again while in use. kPending when
// another process still holds it open (with deletion shared), so that the
// folder removal knows to wait for it. Traced "shortcut delete <path>: ok"
// (", pending" added), "absent" when neither it nor its folder is there, or
// "failed (error N)".
StartMenuResult DeleteShortcutAt(const StartMenuLocation& location);

// The shortcut of a revision read from release information, in the
// location's folder: the deletion rule names "name revision.lnk" or, for an
// empty revision, "name.lnk", while the creation twin made "name .lnk", so
// that one is deleted too.
std::vector<StartMenuResult> DeleteShortcutOfReadRevision(const StartMenuLocation& location, const wchar_t* name,
                                                          const wchar_t* revision);
