// The registry tool's command line, the part that the writer of configure
// and the deleter of unconfigure share: every value either program writes or
// deletes is handed to reg.exe of the system folder, with the 64-bit view
// forced, so that the 64-bit application finds it although both programs
// run as 32-bit processes.
#pragma once

#include "text.h"

#include <initializer_list>

// One line, its pieces joined with nothing between them:
//
//   | piece                    | text                                          |
//   |--------------------------|-----------------------------------------------|
//   | the tool, quoted         | "<Windows folder>\system32\reg.exe"           |
//   | the verb                 | a blank, then the verb (ADD, DELETE)          |
//   | the key, quoted, escaped | a blank, then "<key>"                         |
//   | the rest                 | the caller's pieces, in order (nulls skipped) |
//   | the view                 | " /reg:64"                                    |
//
// The Windows folder is the system's own (SystemWindowsFolder), a 32-bit
// process's system32 being the 32-bit reg.exe, which /reg:64 points at the
// 64-bit view. The key is escaped by the argv rules that reg.exe splits its
// command line by, so that a key holding a quote (a version text from the
// installation) cannot end its argument early. The rest (switches, value
// names, data) is inserted as the callers compose it: a name with blanks and
// string data carry their own quotes. Null when the system reports no
// Windows folder.
OwnedString ComposeRegistryToolLine(const wchar_t* verb, const wchar_t* key,
                                    std::initializer_list<const wchar_t*> rest);
