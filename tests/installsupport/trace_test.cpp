#include "trace.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>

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

TEST(EscapeTraceText, ControlsSeparatorsBidiFormatCharactersAndLoneHalvesAsCodesTheRestAsItIs) {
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
      // A lone half at either end of the text.
      {std::wstring(L"ends ") + L'\xD83D', L"ends <U+D83D>"},
      {std::wstring(1, L'\xDE00') + L" begins", L"<U+DE00> begins"},
      // Invisible format characters: a soft hyphen, the zero-width ones,
      // the word joiner and the invisible operators, the byte-order mark.
      {L"soft\u00ADhyphen zero\u200Bwidth\u200C\u200D join\u2060\u2061\u2062\u2063\u2064 bom\uFEFF",
       L"soft<U+00AD>hyphen zero<U+200B>width<U+200C><U+200D> join<U+2060><U+2061><U+2062><U+2063><U+2064> bom<U+FEFF>"},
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

// A long text is cut after 200 characters, never inside a surrogate pair,
// and its length is told in characters, a pair counting once.
TEST(QuotedForTrace, CutAfterTwoHundredCharactersCountedAsCharacters) {
  const std::wstring emoji = L"\U0001F600";  // two UTF-16 units, one character
  std::wstring emojis150;
  for (int i = 0; i < 150; ++i) emojis150 += emoji;
  const struct {
    std::wstring text;
    std::wstring quoted;
  } cases[] = {
      {L"Korvane", L"\"Korvane\""},
      {std::wstring(200, L'n'), L"\"" + std::wstring(200, L'n') + L"\""},
      {std::wstring(201, L'n'), L"\"" + std::wstring(200, L'n') + L"...\" (201 characters)"},
      {std::wstring(199, L'n') + emoji + L"x", L"\"" + std::wstring(199, L'n') + emoji + L"...\" (201 characters)"},
      {emojis150, L"\"" + emojis150 + L"\""},
      {emojis150 + emojis150, L"\"" + (emojis150 + emojis150).substr(0, 400) + L"...\" (300 characters)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuotedForTrace(c.text.c_str()), c.quoted) << c.text.size();
    EXPECT_EQ(EscapeTraceText(QuotedForTrace(c.text.c_str())).find(L"<U+D"), std::wstring::npos) << "half a pair";
    // A path in a sentence is cut the same way, without the quotes.
    std::wstring unquoted = c.quoted.substr(1);
    unquoted.erase(unquoted.find(L'"'), 1);
    EXPECT_EQ(ShownForTrace(c.text), unquoted) << c.text.size();
  }
  const std::wstring huge(2000000, L'r');
  EXPECT_EQ(ShownForTrace(huge), std::wstring(200, L'r') + L"... (2000000 characters)");
}

// The short (8.3) spelling of a folder's path.
std::wstring ShortName(const std::wstring& path) {
  wchar_t shortPath[MAX_PATH] = L"";
  DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(shortPath) : path;
}

// The trace goes only into a regular file of its own, reached by its own
// name: one that is new, empty, or already a trace. A link (to a file, or a
// folder on the way), a second hard link, a device, a folder and a file
// that holds anything else get no line, and the call returns as always.
TEST(TraceEvent, AppendsOnlyToATraceFileOfItsOwn) {
  const std::wstring folder = ktr::ScratchFolder(L"tracetarget");
  const std::wstring elsewhere = ktr::ScratchFolder(L"tracetarget elsewhere");
  const std::string traceLine = "2026-12-22 03:29:47.886 configure[272] configure start, release 182\r\n";
  const std::string settings = "[fonts]\r\n[extensions]\r\n";
  struct Case {
    const char* name;
    std::wstring path;                  // KTR_SETUP_LOG
    std::function<bool()> prepare;      // false: the case could not be made
    std::wstring file;                  // what is read back afterwards
    bool written;                       // one line more than before
  };
  const Case cases[] = {
      {"a new file", folder + L"\\new.log", [] { return true; }, folder + L"\\new.log", true},
      {"an empty file", folder + L"\\empty.log", [&] { ktr::WriteBytes(folder + L"\\empty.log", ""); return true; },
       folder + L"\\empty.log", true},
      {"a trace", folder + L"\\trace.log", [&] { ktr::WriteBytes(folder + L"\\trace.log", traceLine); return true; },
       folder + L"\\trace.log", true},
      {"a trace named in capitals", folder + L"\\TRACE.LOG", [] { return true; }, folder + L"\\trace.log", true},
      {"a trace named by its long-path form", L"\\\\?\\" + folder + L"\\trace.log", [] { return true; },
       folder + L"\\trace.log", true},
      // %TEMP% of a user with a long name often holds an 8.3 name
      // ("FIRSTN~1"): the short name is another spelling of the same file.
      {"a new trace below a folder named by its short name", ShortName(elsewhere) + L"\\short.log",
       [] { return true; }, elsewhere + L"\\short.log", true},
      {"a trace below a folder named by its short name", ShortName(elsewhere) + L"\\short.log",
       [] { return true; }, elsewhere + L"\\short.log", true},
      {"a file that holds something else", folder + L"\\win.ini", [&] { ktr::WriteBytes(folder + L"\\win.ini", settings); return true; },
       folder + L"\\win.ini", false},
      {"a file that begins with a time but is no trace", folder + L"\\notes.txt",
       [&] { ktr::WriteBytes(folder + L"\\notes.txt", "2026-12-22 03:29:47.886 meeting\r\n"); return true; },
       folder + L"\\notes.txt", false},
      {"a link to an empty file", folder + L"\\link-empty.log",
       [&] {
         ktr::WriteBytes(elsewhere + L"\\empty.log", "");
         return ktr::MakeFileLink(elsewhere + L"\\empty.log", folder + L"\\link-empty.log");
       },
       elsewhere + L"\\empty.log", false},
      {"a link to a trace", folder + L"\\link-trace.log",
       [&] {
         ktr::WriteBytes(elsewhere + L"\\trace.log", traceLine);
         return ktr::MakeFileLink(elsewhere + L"\\trace.log", folder + L"\\link-trace.log");
       },
       elsewhere + L"\\trace.log", false},
      {"a new file below a linked folder", folder + L"\\linked\\new.log",
       [&] { return ktr::MakeLink(elsewhere, folder + L"\\linked"); }, elsewhere + L"\\new.log", false},
      {"a second hard link", folder + L"\\hard.log",
       [&] {
         ktr::WriteBytes(elsewhere + L"\\hard.log", "");
         return CreateHardLinkW((folder + L"\\hard.log").c_str(), (elsewhere + L"\\hard.log").c_str(), nullptr) != FALSE;
       },
       elsewhere + L"\\hard.log", false},
      {"a folder", folder, [] { return true; }, std::wstring(), false},
      {"the null device", L"NUL", [] { return true; }, std::wstring(), false},
      {"a device name in a folder", folder + L"\\CON.log", [] { return true; }, std::wstring(), false},
  };
  ASSERT_NE(ShortName(elsewhere), elsewhere) << "a short name to try";
  for (const Case& c : cases) {
    ASSERT_TRUE(c.prepare()) << c.name;
    std::string before = c.file.empty() ? std::string() : ktr::ReadBytes(c.file);
    {
      ktr::ScopedEnv traced(L"KTR_SETUP_LOG", c.path.c_str());
      SetLastError(1234);
      TraceEvent(L"an event");
      EXPECT_EQ(GetLastError(), 1234u) << c.name;
    }
    if (c.file.empty()) continue;
    std::string after = ktr::ReadBytes(c.file);
    if (c.written) {
      ASSERT_EQ(after.compare(0, before.size(), before), 0) << c.name;
      EXPECT_NE(after.find("] an event\r\n", before.size()), std::string::npos) << c.name << "\n" << after;
    } else {
      EXPECT_EQ(after, before) << c.name;
    }
  }
  EXPECT_FALSE(ktr::Exists(elsewhere + L"\\new.log")) << "nothing is left where a link led";
  for (const wchar_t* link : {L"\\link-empty.log", L"\\link-trace.log"}) ktr::RemoveFileLink(folder + link);
  ktr::RemoveLink(folder + L"\\linked");
  ktr::RemoveTree(folder);
  ktr::RemoveTree(elsewhere);
}

}  // namespace
