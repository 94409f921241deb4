// Registry reading and user-visible text: a registry string of at most 129
// characters, an information box, the system's text for an error number,
// and dialog and window texts from a module's string table, whose texts are
// stored as UTF-8 bytes taken one by one as code page 1252 characters.
#pragma once

#include <windows.h>

// Copies the value's text into destination (room for 131 characters). A key
// that does not open leaves it unchanged; a value that is missing or longer
// than 260 bytes empties it. The text is always terminated.
void ReadRegistryString(HKEY root, const wchar_t* subkey, wchar_t* destination, const wchar_t* valueName);

// MessageBoxW with the caption "INFORMATION"; its result.
int ShowInformation(const wchar_t* text);

// Shows the system's text for the error number, or a short text naming the
// number when the system has none.
void ShowSystemErrorText(int error);

int SetDialogItemText(const wchar_t* text, HWND dialog, int item);

// Loads string base + offset and repairs it (code page 1252 back to bytes,
// decoded as UTF-8). Returns the characters of the repaired text with its
// terminator, plus 1 (size 0 only counts); 1 when the destination is too small.
int LoadResourceStringUtf8(int base, HINSTANCE module, int offset, wchar_t* destination, int size);

void SetDialogItemResourceText(int base, HINSTANCE module, HWND dialog, int item, int offset);
void SetWindowResourceText(int base, HINSTANCE module, HWND window, int offset);
