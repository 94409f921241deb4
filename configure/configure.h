// configure's driver: the fixed sequence that runs once after the files of
// an installation are laid down, and its exit code.
#pragma once

#include <windows.h>

#include "startmenulocation.h"

// 0 when the release key's three values were handed to reg.exe, else 1.
constexpr int kConfigureSucceeded = 0;
constexpr int kConfigureReleaseKeyFailed = 1;

// The body of the entry point; none of its arguments is examined.
int ConfigureMain(HINSTANCE instance, HINSTANCE previous, const wchar_t* commandLine, int showCommand);

// The product's shortcut "KRMX <revision>.lnk" (the global revision) in the
// release information's start-menu folder, its target Korvane.exe in the
// product folder: what it came to.
StartMenuResult MakeStartMenuEntry(const wchar_t* installRoot, const wchar_t* folderName);

// The same, with the result the design gives it: always 0.
int CreateStartMenuEntry(const wchar_t* installRoot, const wchar_t* folderName);
