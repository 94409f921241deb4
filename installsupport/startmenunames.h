// Start-menu name rules: what a folder name from relinfo.xml and a shortcut
// revision may be, and the folder below the Programs folder that a folder
// name resolves to, as text. The start-menu location (startmenulocation.h)
// applies them with the rules that need the file system.
#pragma once

#include <string>

// The longest path Windows accepts at all (in its \\?\ form); a name longer
// than this can never be part of one.
constexpr size_t kLongestPath = 32767;

// The shell parses no folder path of this many characters or more, so a
// start-menu folder that long could be made but never found again to be
// removed: such names are refused at creation and at removal alike.
constexpr size_t kShellPathLimit = 260;

// Resolves a start-menu folder name the way Windows resolves the path that
// Programs + "\" + name becomes: a forward slash separates as a backslash
// does, runs of separators collapse (leading and trailing ones included),
// and a component's single trailing dot is dropped.
// On success returns null and sets *resolved to "" (the name names the
// Programs folder itself) or to "\" followed by the resolved components.
// Refused, with the reason returned: a name longer than a path can hold, a
// character that folder names may not hold, a ".." component, a component of
// dots or blanks only, a component that still ends in a dot or a blank once
// its single trailing dot is dropped, a device name (CON, PRN, AUX, NUL,
// COM0 to COM9, LPT0 to LPT9, COM and LPT with a superscript 1 to 3, CONIN$,
// CONOUT$, with any extension), and a first component naming the Startup
// folder ("StartUp" in any letter case).
const wchar_t* ResolveStartMenuFolderName(const wchar_t* name, std::wstring* resolved);

// Why a revision may not become part of the shortcut's file name (a
// separator, a character file names may not hold), or null when it may.
const wchar_t* ShortcutRevisionProblem(const wchar_t* revision);
