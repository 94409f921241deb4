// Command lines as the library composes them, split by Windows itself: every
// tool line quotes its arguments with EscapeQuotedArgument, and what a
// started program receives must be exactly the arguments meant, whether it
// splits its line by CommandLineToArgvW (as reg.exe does) or by the C
// runtime's own parser (as a program's main does). And the one bound on a
// command line that every launcher holds is exact: a line of at most the
// longest length Windows takes is started and arrives whole, one longer is
// refused with Windows' own error.
#include "processes.h"
#include "property.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ktr::property::Property;
using ktr::property::QuotedArgument;
using ktr::property::Random;
using ktr::property::Show;

// What has split lines wrongly before, and what a shell would treat
// specially (these lines reach no shell, so they must arrive as they are).
const std::vector<std::wstring> kArgumentPieces = {
    L"\"",       L"\\",          L"\\\\",       L"\\\"", L"\"\"", L" ",  L"\t",      L"  ",       L"%",
    L"%PATH%",   L"%%",          L"^",          L"&",    L"|",    L"<>", L"a",       L"bc",       L"x y",
    L"C:\\P F\\", L"/reg:64",    L"\u00E9",     L"\u4E2D", L"\U0001F600", L"\xD83D", L"\xDE00", L"\r\n", L"*?",
    L"'",        L"\u3000",      L"\u00A0",
};

std::wstring EchoProgram() { return ktr::SampleTool(L"argvecho.exe"); }

// The command line as CommandLineToArgvW splits it.
std::vector<std::wstring> SplitByShell(const std::wstring& line) {
  std::vector<std::wstring> arguments;
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
  if (split == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.emplace_back(split[i]);
  LocalFree(split);
  return arguments;
}

std::string ShowList(const std::vector<std::wstring>& texts) {
  std::string shown = "[";
  for (size_t i = 0; i < texts.size(); ++i) shown += (i > 0 ? ", " : "") + Show(texts[i]);
  return shown + "]";
}

// What the echo program recorded: the line it was given, then its argv.
struct Echoed {
  bool recorded = false;
  std::wstring line;
  std::vector<std::wstring> argv;
};

Echoed ReadEcho(const std::wstring& record) {
  Echoed echoed;
  if (!ktr::Exists(record)) return echoed;
  std::string bytes = ktr::ReadBytes(record);
  std::wstring text(bytes.size() / 2, L'\0');
  if (!text.empty()) std::memcpy(&text[0], bytes.data(), text.size() * 2);
  std::vector<std::wstring> parts;
  size_t begin = 0;
  for (size_t end; (end = text.find(L'\0', begin)) != std::wstring::npos; begin = end + 1) {
    parts.push_back(text.substr(begin, end - begin));
  }
  if (parts.empty()) return echoed;
  echoed.recorded = true;
  echoed.line = parts[0];
  echoed.argv.assign(parts.begin() + 1, parts.end());
  return echoed;
}

// Starts each line (the echo program inherits the record's name from this
// process's environment at its start) and waits, bounded, for all of them.
// Returns what each start gave and each record.
struct Started {
  std::vector<int> results;
  std::vector<DWORD> errors;
  std::vector<Echoed> echoes;
  bool allEnded = false;
};

Started StartAll(const std::wstring& folder, const std::vector<std::wstring>& lines,
                 const std::vector<bool>& throughShell, const std::vector<std::wstring>& shellParameters) {
  Started started;
  std::vector<std::wstring> records;
  for (size_t i = 0; i < lines.size(); ++i) {
    records.push_back(folder + L"\\" + std::to_wstring(i) + L".record");
    DeleteFileW(records.back().c_str());
    SetEnvironmentVariableW(L"KTR_ARGV_RECORD", records.back().c_str());
    SetLastError(0);
    int result = 0;
    if (throughShell[i]) {
      result = ShellOpen(EchoProgram().c_str(), shellParameters[i].c_str(), SW_HIDE);
    } else {
      std::wstring line = lines[i];
      result = LaunchHiddenDetached(&line[0]);
    }
    started.errors.push_back(GetLastError());
    started.results.push_back(result);
  }
  SetEnvironmentVariableW(L"KTR_ARGV_RECORD", nullptr);
  started.allEnded = ktr::WaitForOwnChildren(120000);
  for (const std::wstring& record : records) {
    started.echoes.push_back(ReadEcho(record));
    DeleteFileW(record.c_str());
  }
  return started;
}

// Every argument arrives as it was meant, split either way.
TEST(QuotingProperty, EveryArgumentArrivesAsMeantByBothParsers) {
  const std::wstring folder = ktr::ScratchFolder(L"quoting-property");
  Property<std::vector<std::wstring>> property;
  property.name = "argument quoting";
  property.batch = 25;
  property.generate = [](Random& random) {
    std::vector<std::wstring> arguments(random.Between(1, 4));
    for (std::wstring& argument : arguments) argument = ktr::property::Compose(random, kArgumentPieces, 0, 6);
    return arguments;
  };
  property.show = ShowList;
  property.shrink = ktr::property::SmallerTextLists;
  property.check = [&folder](const std::vector<std::vector<std::wstring>>& cases) {
    std::vector<std::wstring> lines;
    for (const auto& arguments : cases) {
      std::wstring line = QuotedArgument(EchoProgram());
      for (const std::wstring& argument : arguments) line += L" " + QuotedArgument(argument);
      lines.push_back(line);
    }
    Started started = StartAll(folder, lines, std::vector<bool>(lines.size(), false),
                               std::vector<std::wstring>(lines.size()));
    std::vector<std::string> answers;
    for (size_t i = 0; i < cases.size(); ++i) {
      std::vector<std::wstring> meant = cases[i];
      meant.insert(meant.begin(), EchoProgram());
      std::vector<std::wstring> byShell = SplitByShell(lines[i]);
      const Echoed& echoed = started.echoes[i];
      std::string answer;
      if (byShell != meant) {
        answer = "CommandLineToArgvW splits the line " + Show(lines[i]) + " into " + ShowList(byShell);
      } else if (started.results[i] == -1) {
        answer = "the echo program did not start (error " + std::to_string(started.errors[i]) + ")";
      } else if (!echoed.recorded) {
        answer = started.allEnded ? "the echo program wrote no record" : "the echo programs did not all end";
      } else if (echoed.line != lines[i]) {
        answer = "the program received the line " + Show(echoed.line) + " for " + Show(lines[i]);
      } else if (echoed.argv != meant) {
        answer = "the C runtime splits the line " + Show(lines[i]) + " into " + ShowList(echoed.argv);
      }
      answers.push_back(answer);
    }
    return answers;
  };
  ktr::property::Check(property, 0x6B74725F71756F74ull, 100);
  ktr::RemoveTree(folder);
}

// A line around the longest Windows takes, started directly or through the
// shell (whose line is the quoted program, a blank and the parameters).
struct BoundCase {
  size_t length;  // of the whole command line
  bool throughShell;
  std::wstring argument;
};

TEST(QuotingProperty, TheCommandLineBoundIsExact) {
  const std::wstring folder = ktr::ScratchFolder(L"bound-property");
  Property<BoundCase> property;
  property.name = "command-line bound";
  property.batch = 12;
  property.generate = [](Random& random) {
    BoundCase c;
    // The two lengths on either side of the bound come up often.
    long delta = random.OneIn(3) ? static_cast<long>(random.Below(2)) : static_cast<long>(random.Below(61)) - 30;
    c.length = static_cast<size_t>(static_cast<long>(kLongestCommandLine) + delta);
    c.throughShell = random.OneIn(3);
    c.argument = ktr::property::Compose(random, kArgumentPieces, 0, 4);
    return c;
  };
  property.show = [](const BoundCase& c) {
    return std::to_string(c.length) + " characters" + (c.throughShell ? " through the shell" : "") +
           ", argument " + Show(c.argument);
  };
  property.check = [&folder](const std::vector<BoundCase>& cases) {
    std::vector<std::wstring> lines;
    std::vector<bool> throughShell;
    std::vector<std::wstring> parameters;
    for (const BoundCase& c : cases) {
      std::wstring program = QuotedArgument(EchoProgram());
      std::wstring head = QuotedArgument(c.argument) + L" ";
      std::wstring padding(c.length - program.size() - 1 - head.size(), L'x');
      parameters.push_back(head + padding);
      lines.push_back(program + L" " + parameters.back());
      throughShell.push_back(c.throughShell);
    }
    Started started = StartAll(folder, lines, throughShell, parameters);
    std::vector<std::string> answers;
    for (size_t i = 0; i < cases.size(); ++i) {
      bool fits = lines[i].size() <= kLongestCommandLine;
      bool launched = cases[i].throughShell ? started.results[i] != 0 : started.results[i] != -1;
      const Echoed& echoed = started.echoes[i];
      std::string answer;
      if (fits && !launched) {
        answer = "a line that Windows takes was refused (error " + std::to_string(started.errors[i]) + ")";
      } else if (!fits && launched) {
        answer = "a line longer than Windows takes was started";
      } else if (!fits && started.errors[i] != ERROR_FILENAME_EXCED_RANGE) {
        answer = "refused with error " + std::to_string(started.errors[i]) + ", not 206";
      } else if (!fits && echoed.recorded) {
        answer = "a refused line still reached a program";
      } else if (fits && !echoed.recorded) {
        answer = started.allEnded ? "the echo program wrote no record" : "the echo programs did not all end";
      } else if (fits && echoed.line != lines[i]) {
        answer = "the program received " + std::to_string(echoed.line.size()) + " characters, not the line of " +
                 std::to_string(lines[i].size());
      } else if (fits && echoed.argv != SplitByShell(lines[i])) {
        answer = "the C runtime splits the line into " + std::to_string(echoed.argv.size()) + " arguments";
      }
      answers.push_back(answer);
    }
    return answers;
  };
  ktr::property::Check(property, 0x6B74725F626F756Eull, 24);
  ktr::RemoveTree(folder);
}

}  // namespace
