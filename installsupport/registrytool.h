// The registry tool's command line, the one place that composes it: every
// value configure writes and every key or value unconfigure deletes is
// handed to reg.exe of the system folder, with the 64-bit view forced, so
// that the 64-bit application finds it although both programs run as
// 32-bit processes. This module owns all of the line's quoting.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// How Windows stores a value, and the type switch reg.exe takes for it.
enum class ValueType { kString, kExpandableString, kDword };
const wchar_t* TypeName(ValueType type);  // "REG_SZ", "REG_EXPAND_SZ", "REG_DWORD"

// One value as Windows stores it: the key with its root's full name
// (HKEY_CLASSES_ROOT\...), the name (none: the key's default value) and the
// data, text or number by the type.
struct StoredValue {
  std::wstring key;
  std::optional<std::wstring> name;
  ValueType type = ValueType::kString;
  std::wstring text;
  DWORD number = 0;
};

// The write of one value, as reg.exe receives it:
//
//   | piece          | text                                                 |
//   |----------------|------------------------------------------------------|
//   | the tool       | "<Windows folder>\system32\reg.exe"                  |
//   | verb and key   | ADD "<key>"                                          |
//   | the type       | /t REG_SZ, REG_EXPAND_SZ or REG_DWORD                |
//   | overwrite      | /f                                                   |
//   | the value      | /v <name>, or /ve for the key's default value        |
//   | the data       | /d "<text>", or /d 0x<hex> for a number              |
//   | the view       | /reg:64                                              |
//
// reg.exe splits its command line by the argv rules (CommandLineToArgvW):
// the key and every text are put in double quotes, a quote in them becomes
// \" and backslashes before a quote or the closing quote are doubled, so
// that a stored text ending in a backslash stays one argument and a quote
// from the installation (a version text) can add no argument of its own.
// A name is quoted the same way when it holds a blank or a quote or is
// empty, and written bare otherwise. The Windows folder is the system's
// own, whose system32 is, for a 32-bit process, the 32-bit reg.exe that
// /reg:64 points at the 64-bit view.
std::wstring RegAddLine(const std::wstring& windowsFolder, const StoredValue& value);

// The deletion of a key with everything below it (no name) or of one
// value: DELETE "<key>" /f [/v <name>] /reg:64, quoted as above.
std::wstring RegDeleteLine(const std::wstring& windowsFolder, const std::wstring& key,
                           const std::optional<std::wstring>& name);

// The same lines with the type, the value name and the data inserted as the
// caller wrote them for the command line (a name with blanks and string
// data with their own quotes: the design's RegAddValue and
// RegDeleteKeyOrValue take them so); the key is still quoted here. An
// empty name, not null, gives "/v " followed by nothing.
std::wstring RegAddLineAsWritten(const std::wstring& windowsFolder, const wchar_t* key, const wchar_t* typeName,
                                 const wchar_t* valueName, const wchar_t* data);
std::wstring RegDeleteLineAsWritten(const std::wstring& windowsFolder, const wchar_t* key, const wchar_t* valueName);
