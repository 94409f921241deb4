// The relinfo.xml parsing behind the release-information readers, apart
// from releaseinfo.h so that the programs see only the readers; the module
// and its tests include it.
#pragma once

#include "text.h"

#include <cstddef>

// Parses the bytes of a relinfo.xml: the value between the two double
// quotes that follow the first occurrence of the key anywhere in the bytes
// (a NUL byte ends nothing). Returns the value's byte count plus one; with a
// buffer, writes at most capacity - 1 characters of the converted value and
// a terminator.
int ReadKeyFromBytes(const char* bytes, size_t length, const char* key, wchar_t* buffer, int capacity);

// The converted value of the key, or an empty string.
OwnedString ValueOfKey(const char* bytes, size_t length, const char* key);
