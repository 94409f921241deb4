// Diagnostic trace. When the environment variable KTR_SETUP_LOG names a
// file, every event is appended to it as one UTF-8 line:
//   <local time> <program>[<process id>] <event>
// When the variable is unset nothing is written. The file must be a trace
// of its own: a regular file, new, empty or already a trace (its first line
// has the form above), with one name, reached by the name given (no link on
// the way); any other file (a device, a folder, a second hard link, a file a
// link leads to, win.ini or relinfo.xml) gets no line, as does a file that
// cannot be opened. Normal operation stays silent either way, and nothing
// the trace meets makes a program fail.
//
// Every line is one event of this program: the characters of an event that
// could end a line or hide what a reader sees (controls, line and paragraph
// separators, bidirectional controls, invisible format characters, unpaired
// surrogate halves) and the escape character itself are written as
// <U+XXXX>, their code in hex: a carriage return as <U+000D>, a line feed as
// <U+000A>, "<" as <U+003C>.
// The module uses nothing of the library but the handle owners, so that
// every other module may trace.
#pragma once

#include <windows.h>

#include <string>

constexpr wchar_t kTraceVariable[] = L"KTR_SETUP_LOG";

// The character that begins an escape; no path can hold it.
constexpr wchar_t kTraceEscape = L'<';

// True when a trace file is named, so callers can skip composing texts.
bool TraceEnabled();

void TraceEvent(const std::wstring& text);

// The text as TraceEvent writes it, escaped as described above.
std::wstring EscapeTraceText(const std::wstring& text);

// A text from the installation in double quotes as the trace shows it:
// whole when it has at most 200 characters, else its first 200 characters
// (never half of a surrogate pair), "..." and its length in characters (a
// pair counts once), so that a huge name makes no huge line.
std::wstring QuotedForTrace(const wchar_t* text);

// The same cut without the quotes, for a path that stands in a sentence of
// an event or a reason: whole up to 200 characters, else its first 200,
// "..." and " (<length> characters)". A path holds at most 32,767
// characters, but a shortcut's path holds its revision, which relinfo.xml
// may make millions of characters long.
std::wstring ShownForTrace(const std::wstring& text);

// "stage <name>": a driver's stage as it starts.
void TraceStage(const wchar_t* stage);

// "<label>: <value>", the value in quotes when asked (texts that may be
// empty or hold blanks at their ends).
void TraceValue(const wchar_t* label, const wchar_t* value, bool quoted = false);

// The start of a run: the program's name and its release number.
void TraceProgramStart(const wchar_t* program, const wchar_t* release);
