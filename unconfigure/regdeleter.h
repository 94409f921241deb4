// The registry deleter: every key or value unconfigure removes is removed by
// a hidden, detached reg.exe child in the 64-bit view, where configure's
// writes landed.
#pragma once

#include "strings.h"

// The reg.exe DELETE line, or null when WinDir is not set, empty or relative
// (ReadWindowsFolder's rule). Without a value
// name the whole key goes.
OwnedString ComposeRegDeleteLine(const wchar_t* key, const wchar_t* valueName);

// Starts the deletion and does not wait; nothing is reported.
void RegDeleteKeyOrValue(const wchar_t* key, const wchar_t* valueName);
