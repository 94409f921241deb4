// The registry deleter: every key or value unconfigure removes is removed by
// a hidden, detached reg.exe child in the 64-bit view, where configure's
// writes landed. What it deletes comes from the table of registryvalues.h;
// the line is registrytool.h's.
#pragma once

#include "registryvalues.h"
#include "runcontext.h"
#include "text.h"

// One deletion through reg.exe of the run's Windows folder: kDone when its
// process was created; kSkipped when the system reports no Windows folder.
Outcome DeleteRegistryValue(const RunContext& context, const RegistryDeletion& deletion);

// Each of them in order, counted into *steps.
void DeleteRegistryValues(const RunContext& context, const std::vector<RegistryDeletion>& deletions, Steps* steps);

// The design's deleter, whose value name is written as it is to go on the
// command line (with its own quotes when it holds blanks): the line
// (RegDeleteLineAsWritten), or null when the system reports no Windows
// folder. Without a value name the whole key goes.
OwnedString ComposeRegDeleteLine(const wchar_t* key, const wchar_t* valueName);

// Starts the deletion and does not wait; nothing is reported.
void RegDeleteKeyOrValue(const wchar_t* key, const wchar_t* valueName);
