// Process launching and control. Every tool that either program runs is
// started by LaunchHiddenDetached: hidden, in a new process group, its
// handles closed at once, never waited for.
#pragma once

#include <windows.h>

#include <string>

#include "outcome.h"

// The longest command line Windows starts a process with: 32,767
// characters with the terminator. Every launcher below refuses a longer one
// before CreateProcessW, as Windows does (error 206,
// ERROR_FILENAME_EXCED_RANGE): it counts as not created. The two shell
// launchers, whose line the shell composes, refuse a file and parameters
// that alone (the file quoted, a blank, the parameters) exceed it.
constexpr size_t kLongestCommandLine = 32766;

// -1 when the process was not created; otherwise the result of closing the
// child's process handle (normally 1). The command line must be writable.
int LaunchHiddenDetached(wchar_t* commandLine);

// The same as what it came to: kDone when the process was created, else
// kFailed with the error (206 for a line longer than Windows takes).
Outcome StartDetached(std::wstring commandLine);

// As above without a new process group, after waiting for the child.
int LaunchHiddenAndWait(wchar_t* commandLine);

// ShellExecuteExW with the file's default verb, waiting for the process
// without a limit. 0 when the shell cannot launch the file or the line is
// too long (above).
int ShellRunAndWait(const wchar_t* file, const wchar_t* parameters, WORD showCommand);

// ShellExecuteExW with the verb "open", not waiting. 0 as above.
int ShellOpen(const wchar_t* file, const wchar_t* parameters, WORD showCommand);

// Starts the program and, unless noWait is exactly 1, polls it once a second
// for at most 30 polls, ending it after the 30th. Always 0.
int RunWithTimeout(const wchar_t* application, wchar_t* commandLine, WORD showCommand, int noWait);

// Ends every other process whose executable name holds namePart
// (case-sensitive). 1 when every match that could be opened was ended;
// 0 when one could not be ended, the list cannot be taken, or namePart is
// empty (which would match every process).
int TerminateProcessesByName(const wchar_t* namePart);

// Escapes a text for use between double quotes on a command line split by
// the CommandLineToArgvW rules: a quote becomes backslash-quote, and
// backslashes directly before a quote or before the closing quote are
// doubled. Texts without quotes and without trailing backslashes are
// returned unchanged.
std::wstring EscapeQuotedArgument(const wchar_t* text);
