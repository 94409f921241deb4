// Facts about the installed product that both programs derive the same way:
// the API version table and the version text from the product folder.
#pragma once

#include "strings.h"

struct ApiVersion {
  const wchar_t* major;
  const wchar_t* minor;
};

// The API assemblies' (major, minor) versions, in the order both programs
// register and unregister them.
constexpr ApiVersion kApiVersions[] = {
    {L"3", L"4"},  {L"4", L"1"},  {L"5", L"3"},  {L"6", L"2"},  {L"7", L"3"},
    {L"8", L"1"},  {L"9", L"2"},  {L"10", L"1"}, {L"11", L"2"}, {L"12", L"1"},
    {L"13", L"1"}, {L"14", L"1"}, {L"15", L"1"}, {L"16", L"1"}, {L"17", L"1"},
};

// Used when version.txt cannot be read or holds no first line.
constexpr wchar_t kDefaultVersionText[] = L"0000";

// The first line of <product folder>\version.txt: the text before the first
// carriage return (leading ones skipped; a line feed is not a separator),
// converted from UTF-8, after a leading byte-order mark. The default when
// the file cannot be read, is larger than kInstallationFileLimit, holds no
// first line, or holds a backslash (the text becomes part of registry key
// names, where a backslash would name nested keys).
OwnedString ReadVersionText(const wchar_t* productFolder);

// The same rule applied to the bytes of a version file (byte-order mark
// already skipped), NUL-terminated.
OwnedString VersionTextFromBytes(const char* bytes);
