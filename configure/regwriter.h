// The registry writer: every value configure registers is written by a
// hidden, detached reg.exe child with the 64-bit view forced, so that the
// 64-bit application finds it although configure runs as a 32-bit process.
#pragma once

#include "text.h"

// The reg.exe ADD line for one value (ComposeRegistryToolLine), or null
// when the system reports no Windows folder. A null value name writes the
// default value.
OwnedString ComposeRegAddLine(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                              const wchar_t* data);

// True exactly when the tool's process was created.
bool RegAddValue(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                 const wchar_t* data);

// RegAddValue with the three pieces joined as the data.
bool RegAddJoined(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                  const wchar_t* piece1, const wchar_t* piece2, const wchar_t* piece3);
