// Fonts, add-ins and configuration files: the three drawing fonts go into the
// Windows fonts folder and are registered, the add-in libraries into the
// suite's add-in folder, the XML files into its configuration folders.
#pragma once

// Every copy overwrites; no result is examined. Font 3's value is written
// last, after all copies.
void InstallFontsAndAddins(const wchar_t* installRoot);
