// configure's driver: the fixed sequence of stages that runs once after the
// files of an installation are laid down, and its exit code.
#pragma once

#include <windows.h>

#include "runcontext.h"

// 0 when the release key's three values were handed to reg.exe, else 1.
constexpr int kConfigureSucceeded = 0;
constexpr int kConfigureReleaseKeyFailed = 1;

// The body of the entry point; none of its arguments is examined.
int ConfigureMain(HINSTANCE instance, HINSTANCE previous, const wchar_t* commandLine, int showCommand);

// The product's shortcut "KRMX <revision>.lnk" (the global revision) in the
// run's start-menu location, its target Korvane.exe in the product folder;
// why not, when the run has no start-menu location.
Outcome MakeStartMenuEntry(const RunContext& context);

// The same in the start-menu folder of that name, for that install root:
// what it came to.
StartMenuResult MakeStartMenuEntry(const wchar_t* installRoot, const wchar_t* folderName);

// The same, with the result the design gives it: always 0.
int CreateStartMenuEntry(const wchar_t* installRoot, const wchar_t* folderName);
