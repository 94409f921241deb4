// Owned strings: the bottom of the library, on which every other module
// composes its paths, command lines and registry data. It uses nothing of
// the library.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <memory>

// An owned wide string: a heap block holding a NUL-terminated UTF-16 text.
// Whoever holds it owns it; FreeString releases it and leaves the holder null.
using OwnedString = std::unique_ptr<wchar_t[]>;

// Allocates a zero-filled string of `characters` characters (at least one),
// the form a caller allocates after a size query.
OwnedString AllocateString(size_t characters);

// Joins the pieces in order with nothing between them; null pieces are
// skipped. Never adds a separator: every backslash, blank and quote of a
// composition belongs to a piece.
OwnedString ConcatStrings(std::initializer_list<const wchar_t*> pieces);

// Releases the string and sets the holder to null; a null holder is left alone.
void FreeString(OwnedString* holder);

// Copies source into destination with a to z upper-cased and every other
// character unchanged. The destination holds at least the source's length + 1.
void AsciiUpperCopy(const wchar_t* source, wchar_t* destination);

// A copy of a text, or null for null.
OwnedString CopyString(const wchar_t* text);

// The value of an environment variable, or null when it is not set.
OwnedString GetEnvironmentString(const wchar_t* name);
