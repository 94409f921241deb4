// The registry deleter: every key or value unconfigure removes is removed by
// a hidden, detached reg.exe child in the 64-bit view, where configure's
// writes landed.
#pragma once

#include "text.h"

// The reg.exe DELETE line (ComposeRegistryToolLine), or null when the
// system reports no Windows folder. Without a value name the whole key goes.
OwnedString ComposeRegDeleteLine(const wchar_t* key, const wchar_t* valueName);

// Starts the deletion and does not wait; nothing is reported.
void RegDeleteKeyOrValue(const wchar_t* key, const wchar_t* valueName);
