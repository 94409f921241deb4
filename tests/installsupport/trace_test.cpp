#include "trace.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

// What a reader does with a traced text: every "<U+XXXX>" back to its
// character.
std::wstring Unescaped(const std::wstring& traced) {
  std::wstring text;
  for (size_t at = 0; at < traced.size(); ++at) {
    if (traced.compare(at, 3, L"<U+") == 0 && at + 7 < traced.size() && traced[at + 7] == L'>') {
      text.push_back(static_cast<wchar_t>(std::wcstoul(traced.substr(at + 3, 4).c_str(), nullptr, 16)));
      at += 7;
    } else {
      text.push_back(traced[at]);
    }
  }
  return text;
}

TEST(EscapeTraceText, ControlsSeparatorsBidiAndLoneHalvesAsCodesTheRestAsItIs) {
  const struct {
    std::wstring text;
    std::wstring traced;
  } cases[] = {
      {L"\"C:\\windows\\system32\\reg.exe\" ADD \"HKEY_CLASSES_ROOT\\.dwg\" /d \"%SystemRoot%\\IME\" /reg:64",
       L"\"C:\\windows\\system32\\reg.exe\" ADD \"HKEY_CLASSES_ROOT\\.dwg\" /d \"%SystemRoot%\\IME\" /reg:64"},
      {L"Gr\u00fc\u00df \u65e5\u672c \U0001F600 > & | ^", L"Gr\u00fc\u00df \u65e5\u672c \U0001F600 > & | ^"},
      {L"a\r\nb", L"a<U+000D><U+000A>b"},
      {L"<U+000A>", L"<U+003C>U+000A>"},
      {L"tab\tesc\x1b" L"del\x7f" L"nel\x85", L"tab<U+0009>esc<U+001B>del<U+007F>nel<U+0085>"},
      {L"line\u2028para\u2029", L"line<U+2028>para<U+2029>"},
      {L"\u202Eexe.txt\u202C \u2066x\u2069 \u200E\u200F\u061C", L"<U+202E>exe.txt<U+202C> <U+2066>x<U+2069> <U+200E><U+200F><U+061C>"},
      {std::wstring(L"high ") + L'\xD83D' + L" low " + L'\xDE00', L"high <U+D83D> low <U+DE00>"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeTraceText(c.text), c.traced) << ktr::Narrow(c.traced);
    EXPECT_EQ(Unescaped(EscapeTraceText(c.text)), c.text) << "a reader still sees the text: " << ktr::Narrow(c.traced);
  }
}

// A start-menu folder name that carries a line of its own: traced as a
// value and through an event, each stays one line of this program.
TEST(TraceEvent, TextFromTheInstallationCannotForgeALine) {
  std::wstring folder = ktr::ScratchFolder(L"traceforge");
  std::wstring trace = folder + L"\\trace.log";
  ktr::ScopedEnv traced(L"KTR_SETUP_LOG", trace.c_str());
  const std::wstring forged = L"Korvane\r\n2026-12-22 03:29:47.939 configure[272] start created: \\\\evil\\share\\payload.exe /quiet";
  TraceValue(L"start-menu folder name", forged.c_str(), true);
  TraceEvent(L"start menu: refused start-menu folder \"" + forged + L"\": it holds a character file names may not hold");
  TraceStage(forged.c_str());

  std::string bytes = ktr::ReadBytes(trace);
  size_t lines = 0;
  for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) ++lines;
  EXPECT_EQ(lines, 3u) << bytes;
  EXPECT_EQ(bytes.find('\r'), bytes.find("\r\n")) << "a carriage return only before each line's end";
  std::vector<std::wstring> events = ktr::TraceEvents(trace);
  ASSERT_EQ(events.size(), 3u) << bytes;
  EXPECT_EQ(events[0], L"start-menu folder name: \"Korvane<U+000D><U+000A>2026-12-22 03:29:47.939 configure[272] start "
                       L"created: \\\\evil\\share\\payload.exe /quiet\"");
  EXPECT_EQ(Unescaped(events[0]), L"start-menu folder name: \"" + forged + L"\"");
  EXPECT_NE(Unescaped(events[1]).find(forged), std::wstring::npos);
  EXPECT_EQ(events[2].rfind(L"stage Korvane<U+000D><U+000A>2026-12-22", 0), 0u);
  for (const std::wstring& event : events) {
    EXPECT_NE(event.rfind(L"start created: ", 0), 0u) << "a forged start";
  }
  ktr::RemoveTree(folder);
}

}  // namespace
