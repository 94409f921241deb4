// Fonts, add-ins and configuration files: the drawing fonts go into the
// Windows fonts folder and are registered, the add-in libraries into the
// suite's add-in folder, the XML files into its configuration folders.
#pragma once

#include "runcontext.h"

// Every copy overwrites. Each font (a row of the table's fonts, its data
// the file name) is copied and then registered, but the last font's value is
// written last, after all copies.
Outcome InstallFontsAndAddins(const RunContext& context);
void InstallFontsAndAddins(const wchar_t* installRoot);
