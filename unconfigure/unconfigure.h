// unconfigure's driver: run before an installation's files are removed.
#pragma once

#include <windows.h>

#include <vector>

#include "runcontext.h"

// The body of the entry point. Always 0.
int UnconfigureMain(HINSTANCE instance, HINSTANCE previous, const wchar_t* commandLine, int showCommand);

// Sets *installFlag to 1 when any argument, upper-cased in a to z, is
// exactly "-INSTALL". Never clears it; an unsplittable line leaves it alone.
void ScanForInstallSwitch(int* installFlag, const wchar_t* commandLine);

// Deletes the product's shortcut "KRMX <revision>.lnk" (with an empty
// revision "KRMX.lnk" and "KRMX .lnk") from the located start-menu folder:
// what each deletion came to, for the folder's removal. Without a revision
// given, the global one is read.
std::vector<StartMenuResult> DeleteStartMenuEntry(const StartMenuLocation& location, const wchar_t* revision);
std::vector<StartMenuResult> DeleteStartMenuEntry(const StartMenuLocation& location);

// The shortcut's deletion and then its folder's removal at the run's
// start-menu location; why not, when the run has none.
Outcome RemoveStartMenuEntry(const RunContext& context);

// The shortcut's deletion from the folder of that name, with the result the
// design gives it: always 0.
int RemoveStartMenuEntry(const wchar_t* folderName);
