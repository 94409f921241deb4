// The registry writer: every value configure registers is written by a
// hidden, detached reg.exe child with the 64-bit view forced, so that the
// 64-bit application finds it although configure runs as a 32-bit process.
// It walks the table of registryvalues.h; the line is registrytool.h's.
#pragma once

#include "registryvalues.h"
#include "runcontext.h"
#include "text.h"

// One row of the table as Windows stores it, its facts from the run (and
// the API version of a per-version row): kDone exactly when the tool's
// process was created; kSkipped when the system reports no Windows folder.
Outcome WriteRegistryValue(const RunContext& context, const RegistryValue& row, const ApiVersion* api = nullptr);

// The rows of one group, in table order, each counted into *steps. With
// `chained` each row is written only when the one before it was handed to
// reg.exe (the release key's). True when every row was.
bool WriteRegistryGroup(const RunContext& context, RegistryGroup group, const ApiVersion* api, Steps* steps,
                        bool chained = false);

// The design's writer, whose type, value name and data are written as they
// are to go on the command line (a name with blanks and string data carry
// their own quotes; a null name writes the default value, /ve): the line
// (RegAddLineAsWritten), or null when the system reports no Windows folder.
OwnedString ComposeRegAddLine(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                              const wchar_t* data);

// True exactly when the tool's process was created.
bool RegAddValue(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                 const wchar_t* data);

// RegAddValue with the three pieces joined as the data.
bool RegAddJoined(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                  const wchar_t* piece1, const wchar_t* piece2, const wchar_t* piece3);
