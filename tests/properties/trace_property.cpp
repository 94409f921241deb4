// The trace: for random event texts (line ends of every kind, controls,
// separators, bidirectional and invisible characters, lone surrogate
// halves, the escape character, texts that look like escapes or like a
// whole trace line), every event is written as exactly one line, nothing in
// it can end that line or read as another event, the file is valid UTF-8,
// and the escaping reads back to the very text; a long text is shortened
// for the trace without cutting a character in two.
#include "property.h"
#include "testsupport.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

using ktr::property::Property;
using ktr::property::Random;
using ktr::property::Show;

const std::vector<std::wstring> kEventPieces = {
    L"\r",       L"\n",      L"\r\n",     L"\x0B",     L"\x0C",     L"\x1C",     L"\x1E",    L"\x85",
    L"\u2028",   L"\u2029",  std::wstring(1, L'\0'), L"<", L">", L"<U+000A>", L"<U+", L"U+0041>",
    L"\xD83D",   L"\xDE00",  L"\U0001F600", L"\uFEFF", L"\u202E",   L"\u200B",   L"\u2066",  L"\u00AD",
    L"\u061C",   L"\t",      L"a",        L"path C:\\x y\\", L"\u00E9", L"\u4E2D", L"] ",   L"\x7F",
    L"\x9B",     L"\uFFFF",  L"\uFFFE",   L"2026-01-05 01:02:03.456 configure[77] start created: x",
};

// The characters after which a reader of the file sees a new line: the
// ends of lines of every convention, and the separators that text tools
// split lines at.
bool EndsALine(wchar_t c) {
  return c == L'\n' || c == L'\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
         c == 0x2028 || c == 0x2029;
}

bool IsLoneHalf(const std::wstring& text, size_t at) {
  wchar_t c = text[at];
  if (IS_HIGH_SURROGATE(c)) return at + 1 >= text.size() || !IS_LOW_SURROGATE(text[at + 1]);
  if (IS_LOW_SURROGATE(c)) return at == 0 || !IS_HIGH_SURROGATE(text[at - 1]);
  return false;
}

// Characters as the trace counts them: a surrogate pair is one.
size_t Characters(const std::wstring& text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (IS_HIGH_SURROGATE(text[at]) && at + 1 < text.size() && IS_LOW_SURROGATE(text[at + 1])) ++at;
    ++count;
  }
  return count;
}

std::string CheckEscaping(const std::wstring& text) {
  std::wstring escaped = EscapeTraceText(text);
  for (size_t at = 0; at < escaped.size(); ++at) {
    if (EndsALine(escaped[at])) return "the escaped text still ends a line at " + std::to_string(at);
    if (IsLoneHalf(escaped, at)) return "the escaped text holds a lone surrogate half at " + std::to_string(at);
  }
  std::wstring back;
  if (!ktr::UnescapeTrace(escaped, &back)) return "the escaped text " + Show(escaped) + " does not read back";
  if (back != text) return "the escaped text reads back as " + Show(back);
  return std::string();
}

// QuotedForTrace: whole in quotes up to 200 characters, else the first
// 200, never half a pair, "..." and the count.
std::string CheckShortened(const std::wstring& text) {
  std::wstring quoted = QuotedForTrace(text.c_str());
  size_t characters = Characters(text);
  if (characters <= 200) {
    return quoted == L"\"" + text + L"\"" ? std::string() : "a short text is not shown whole: " + Show(quoted);
  }
  std::wstring tail = L"...\" (" + std::to_wstring(characters) + L" characters)";
  if (quoted.size() < tail.size() + 1 || quoted.compare(quoted.size() - tail.size(), tail.size(), tail) != 0) {
    return "a long text does not end with its count: " + Show(quoted.substr(quoted.size() > 60 ? quoted.size() - 60 : 0));
  }
  std::wstring shown = quoted.substr(1, quoted.size() - 1 - tail.size());
  if (text.compare(0, shown.size(), shown) != 0) return "the shortened text is not the text's beginning";
  if (Characters(shown) != 200) return "the shortened text holds " + std::to_string(Characters(shown)) + " characters";
  if (!shown.empty() && IS_HIGH_SURROGATE(shown.back()) && shown.size() < text.size() &&
      IS_LOW_SURROGATE(text[shown.size()])) {
    return "the shortened text cuts a surrogate pair in two";
  }
  return std::string();
}

// The events as TraceEvent writes them into a file of their own: one line
// each, valid UTF-8, each line the stamp, the program and its process, and
// the escaped event.
std::string CheckFile(const std::wstring& file, const std::vector<std::wstring>& events) {
  DeleteFileW(file.c_str());
  {
    ktr::ScopedEnv trace(kTraceVariable, file.c_str());
    for (const std::wstring& event : events) TraceEvent(event);
  }
  std::string bytes = ktr::ReadBytes(file);
  DeleteFileW(file.c_str());
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (units == 0 && !bytes.empty()) return "the trace is not valid UTF-8";
  std::wstring text(static_cast<size_t>(units), L'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], units);
  std::vector<std::wstring> lines;
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find(L"\r\n", begin);
    if (end == std::wstring::npos) return "the trace's last line has no line end";
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 2;
  }
  if (lines.size() != events.size()) {
    return std::to_string(events.size()) + " events made " + std::to_string(lines.size()) + " lines";
  }
  const std::wstring program = L"property_tests[" + std::to_wstring(GetCurrentProcessId()) + L"] ";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::wstring& line = lines[i];
    for (wchar_t c : line) {
      if (EndsALine(c)) return "line " + std::to_string(i) + " holds a character that ends a line";
    }
    if (line.size() < 24 + program.size() || line.compare(24, program.size(), program) != 0) {
      return "line " + std::to_string(i) + " does not open as a trace line: " + Show(line.substr(0, 60));
    }
    std::wstring back;
    if (!ktr::UnescapeTrace(line.substr(24 + program.size()), &back) || back != events[i]) {
      return "line " + std::to_string(i) + " does not read back as its event: " + Show(line);
    }
  }
  return std::string();
}

std::string ShowEvents(const std::vector<std::wstring>& events) {
  std::string shown = "[";
  for (size_t i = 0; i < events.size(); ++i) shown += (i > 0 ? ", " : "") + Show(events[i].substr(0, 300));
  return shown + "]";
}

TEST(TraceProperty, EveryEventIsOneLineThatReadsBackAsItsText) {
  const std::wstring folder = ktr::ScratchFolder(L"trace-property");
  const std::wstring file = folder + L"\\trace.log";
  Property<std::vector<std::wstring>> property;
  property.name = "trace";
  property.batch = 20;
  property.generate = [](Random& random) {
    std::vector<std::wstring> events(random.Between(1, 5));
    for (std::wstring& event : events) {
      event = ktr::property::Compose(random, kEventPieces, 0, 8);
      // Now and then long enough to be shortened, a pair often at the cut.
      if (random.OneIn(6)) {
        std::wstring longer;
        while (longer.size() < 190) longer += random.OneIn(2) ? L"\U0001F600" : L"b";
        event = longer + event + std::wstring(random.Below(30), L'c');
      }
    }
    return events;
  };
  property.show = ShowEvents;
  property.shrink = ktr::property::SmallerTextLists;
  property.check = [&file](const std::vector<std::vector<std::wstring>>& cases) {
    std::vector<std::string> answers;
    for (const std::vector<std::wstring>& events : cases) {
      std::string answer;
      for (const std::wstring& event : events) {
        if (answer.empty()) answer = CheckEscaping(event);
        if (answer.empty() && event.find(L'\0') == std::wstring::npos) answer = CheckShortened(event);
      }
      if (answer.empty()) answer = CheckFile(file, events);
      answers.push_back(answer);
    }
    return answers;
  };
  ktr::property::Check(property, 0x6B74725F74726163ull, 300);
  ktr::RemoveTree(folder);
}

}  // namespace
