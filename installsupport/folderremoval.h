// The removal of a folder once the shell lists no file in it: a start-menu
// location's folder and the parents it leaves empty, each held from its
// check until it is removed (RemoveFolderAt), and any folder that
// RemoveFolderIfEmpty names. Each returns what it came to and traces it;
// the routines of shortcuts.h and unconfigure's driver are built on these.
#pragma once

#include <string>
#include <vector>

#include "startmenulocation.h"

// Removes the location's folder when the shell lists no file in it. When
// one of `deletions` (this run's own) is still pending there, the removal
// waits for it within the in-use bound first. Only when it removed the
// named folder does it go on to each parent that is left empty, stopping
// below the Programs folder. Never a Programs or Startup folder, nothing
// through a link, and an empty name removes nothing. Every outcome is
// traced, a failure of the shell's listing included.
StartMenuResult RemoveFolderAt(const StartMenuLocation& location, const std::vector<StartMenuResult>& deletions);

// RemoveFolderIfEmpty's removal of any folder: the shell's listing, then the
// folder itself (never through a link), tried again while in use.
StartMenuResult RemoveFolderTheShellListsEmpty(const std::wstring& path);
