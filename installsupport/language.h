// Display-language selection: the user's language (0 English, 1 German,
// 2 French, 3 Japanese) from the per-user language file, the common one
// below a root folder, or the user's default locale.
#pragma once

// The language index of the user's default locale; 0 when it is not
// installed or in no table.
int DetectLanguageIndex();

// "en-us", "de", "fr" or "ja". Returns the code's size with its terminator
// (6 or 3), 0 for an index outside 0 to 3; fills the buffer when it is
// large enough, and empties it first when size is greater than 1.
int LanguageCodeFromIndex(int index, wchar_t* buffer, int size);

// The value after the first "=" of the file's first word (at most 49
// characters; a longer word is cut). Returns the value's size with its
// terminator, 0 when the file gives no value.
int ReadLanguageFile(const wchar_t* path, wchar_t** buffer, int size);

// Writes "lang=<code>" into %APPDATA%\Velto\v182\languagesettings.txt when
// the flag is set. Nothing is written when APPDATA is not set.
void WriteLanguageSetting(int index, bool write);

// The index of a code; an unknown code takes the locale's index, which is
// written to the user file when the flag is set.
int LanguageIndexFromCode(const wchar_t* code, bool write);

// The language code from the user file, else the common file below root,
// else the locale. Size-query convention: 0 when copied; null or the
// address of a null pointer asks for the size.
int ResolveLanguageCode(const wchar_t* root, wchar_t** buffer, int size);

// The language index that ResolveLanguageCode's code gives.
int ResolveLanguageIndex(bool write, const wchar_t* root);

// The index that a locale identifier gives by the four tables.
int LanguageIndexFromLocale(unsigned long lcid);
