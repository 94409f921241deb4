#include "processes.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <string>

namespace {

// A copy of the sleeper with a name of its own, so that the name tests end
// nothing else.
std::wstring NamedSleeper(const std::wstring& name) {
  std::wstring folder = ktr::ScratchFolder(L"processes");
  std::wstring exe = folder + L"\\" + name + L".exe";
  CopyFileW(ktr::SampleTool(L"sleeper.exe").c_str(), exe.c_str(), FALSE);
  return exe;
}

std::wstring Line(const std::wstring& exe, const wchar_t* milliseconds) {
  return L"\"" + exe + L"\" " + milliseconds;
}

TEST(LaunchHiddenDetached, MissingProgramGivesMinusOne) {
  std::wstring line = L"\"C:\\KtrTest\\no such program.exe\" /x";
  EXPECT_EQ(LaunchHiddenDetached(&line[0]), -1);
}

// Windows takes a command line of at most 32,766 characters and its
// terminator; Wine would start a longer one, so the launchers hold the
// bound themselves. Every CreateProcessW launcher shares the one check: the
// waiting one stands for them beside the detached one; the two shell
// launchers check what they hand the shell.
TEST(Launchers, CommandLineLongerThanWindowsTakesIsNotStarted) {
  std::wstring exe = NamedSleeper(L"KtrLongLineSleeper");
  std::wstring folder = ktr::ScratchFolder(L"longline");
  std::wstring trace = folder + L"\\trace.log";
  ktr::ScopedEnv traced(L"KTR_SETUP_LOG", trace.c_str());
  auto padded = [&](const wchar_t* milliseconds, size_t length) {
    std::wstring line = Line(exe, milliseconds);
    line.append(length - line.size(), L' ');
    return line;
  };
  std::wstring longest = padded(L"0", kLongestCommandLine);
  ASSERT_EQ(longest.size(), 32766u);
  EXPECT_EQ(LaunchHiddenDetached(&longest[0]), 1) << "the longest line Windows takes";
  EXPECT_TRUE(ktr::WaitForOwnChildren());

  // A child started from these would sleep for 20 s and hold the wait.
  for (int (*launch)(wchar_t*) : {LaunchHiddenDetached, LaunchHiddenAndWait}) {
    std::wstring tooLong = padded(L"20000", kLongestCommandLine + 1);
    SetLastError(0);
    EXPECT_EQ(launch(&tooLong[0]), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  }
  // The shell launchers: the quoted file, a blank and the parameters alone
  // are one character longer than Windows takes.
  std::wstring parameters = L"20000";
  parameters.append(kLongestCommandLine + 1 - (exe.size() + 3) - parameters.size(), L' ');
  for (int (*launch)(const wchar_t*, const wchar_t*, WORD) : {ShellOpen, ShellRunAndWait}) {
    SetLastError(0);
    EXPECT_EQ(launch(exe.c_str(), parameters.c_str(), SW_HIDE), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  }
  EXPECT_TRUE(ktr::WaitForOwnChildren(1000)) << "a line longer than Windows takes was started";
  TerminateProcessesByName(L"KtrLongLineSleeper");

  std::vector<std::wstring> events = ktr::TraceEvents(trace);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].rfind(L"start created: \"" + exe + L"\" 0 ", 0), 0u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(events[i].rfind(L"start NOT created (error 206): \"" + exe + L"\" 20000 ", 0), 0u)
        << ktr::Narrow(events[i].substr(0, 80));
  }
  ktr::RemoveTree(folder);
}

TEST(LaunchHiddenDetached, ReturnsAtOnceWhileTheChildRunsOn) {
  std::wstring exe = NamedSleeper(L"KtrDetachedSleeper");
  std::wstring line = Line(exe, L"120000");
  DWORD start = GetTickCount();
  EXPECT_EQ(LaunchHiddenDetached(&line[0]), 1);
  EXPECT_LT(GetTickCount() - start, 5000u);
  EXPECT_EQ(TerminateProcessesByName(L"KtrDetachedSleeper"), 1);
  EXPECT_TRUE(ktr::WaitForOwnChildren());
}

// The contract every tool start relies on: hidden, in a new process group,
// sharing its caller's console (not detached, no console of its own), the
// caller's inheritable handles passed on, and the caller keeping no handle
// to the child. The console probe records how it was started; the host
// starts it through LaunchHiddenDetached from a console of its own.
TEST(LaunchHiddenDetached, HiddenNewGroupSameConsoleHandlesInheritedAndClosed) {
  std::wstring folder = ktr::ScratchFolder(L"launchcontract");
  std::wstring probe = folder + L"\\probe.txt";
  std::wstring host = folder + L"\\host.txt";
  ktr::RunResult run = ktr::RunTree(L"\"" + ktr::SampleTool(L"launchhost.exe") + L"\" \"" +
                                    ktr::SampleTool(L"consoleprobe.exe") + L"\" \"" + probe + L"\" \"" + host + L"\"",
                                    {}, 120000);
  ASSERT_TRUE(run.treeEnded);
  std::string hostReport = ktr::ReadBytes(host);
  std::string probeRecord = ktr::ReadBytes(probe);
  size_t at = hostReport.find("host ");
  ASSERT_NE(at, std::string::npos) << hostReport;
  std::string hostId = hostReport.substr(at + 5, hostReport.find('\n', at) - at - 5);

  EXPECT_NE(hostReport.find("launched 1\n"), std::string::npos) << hostReport;
  EXPECT_NE(hostReport.find("handles to the child 0\n"), std::string::npos) << "both handles closed at once\n" << hostReport;
  EXPECT_NE(probeRecord.find("startup 1 0\n"), std::string::npos) << "STARTF_USESHOWWINDOW, SW_HIDE\n" << probeRecord;
  size_t console = probeRecord.find("console");
  ASSERT_NE(console, std::string::npos) << probeRecord;
  std::string sharing = probeRecord.substr(console, probeRecord.find('\n', console) - console) + " ";
  EXPECT_NE(sharing.find(" " + hostId + " "), std::string::npos)
      << "the caller's console, neither detached nor a new one: " << sharing;
  EXPECT_NE(probeRecord.find("new-group 1\n"), std::string::npos) << probeRecord;
  EXPECT_NE(probeRecord.find("inherited 1\n"), std::string::npos) << probeRecord;
  EXPECT_NE(probeRecord.find("exiting\n"), std::string::npos) << probeRecord;
  ktr::RemoveTree(folder);
}

TEST(LaunchHiddenAndWait, WaitsForTheChild) {
  std::wstring exe = NamedSleeper(L"KtrWaitedSleeper");
  std::wstring line = Line(exe, L"700");
  DWORD start = GetTickCount();
  EXPECT_EQ(LaunchHiddenAndWait(&line[0]), 1);
  EXPECT_GE(GetTickCount() - start, 650u);
  std::wstring missing = L"\"C:\\KtrTest\\missing.exe\"";
  EXPECT_EQ(LaunchHiddenAndWait(&missing[0]), -1);
}

TEST(ShellLaunches, RunAndWaitWaitsOpenDoesNot) {
  std::wstring exe = NamedSleeper(L"KtrShellSleeper");
  DWORD start = GetTickCount();
  EXPECT_NE(ShellRunAndWait(exe.c_str(), L"700", SW_HIDE), 0);
  EXPECT_GE(GetTickCount() - start, 650u);
  EXPECT_EQ(ShellRunAndWait(L"C:\\KtrTest\\missing.exe", nullptr, SW_HIDE), 0);
  EXPECT_EQ(ShellOpen(L"C:\\KtrTest\\missing.exe", nullptr, SW_HIDE), 0);
  EXPECT_TRUE(ktr::WaitForOwnChildren());
}

TEST(RunWithTimeout, OnlyFlagOneSkipsTheWait) {
  std::wstring exe = NamedSleeper(L"KtrTimedSleeper");
  std::wstring line = Line(exe, L"0");
  DWORD start = GetTickCount();
  EXPECT_EQ(RunWithTimeout(nullptr, &line[0], SW_HIDE, 1), 0);
  EXPECT_LT(GetTickCount() - start, 900u);
  start = GetTickCount();
  EXPECT_EQ(RunWithTimeout(nullptr, &line[0], SW_HIDE, 2), 0);
  EXPECT_GE(GetTickCount() - start, 950u) << "a child that ends at once still costs one poll";
  EXPECT_LT(GetTickCount() - start, 5000u);
  std::wstring missing = L"\"C:\\KtrTest\\missing.exe\"";
  EXPECT_EQ(RunWithTimeout(nullptr, &missing[0], SW_HIDE, 0), 0);
  EXPECT_TRUE(ktr::WaitForOwnChildren());
}

// About 30 s: run by the "slow" label.
TEST(RunWithTimeout, DISABLED_SlowChildIsEndedAfterThirtyPolls) {
  std::wstring exe = NamedSleeper(L"KtrEndlessSleeper");
  std::wstring line = Line(exe, L"600000");
  DWORD start = GetTickCount();
  EXPECT_EQ(RunWithTimeout(nullptr, &line[0], SW_HIDE, 0), 0);
  DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 29000u);
  EXPECT_LT(elapsed, 45000u);
  EXPECT_TRUE(ktr::WaitForOwnChildren(5000)) << "the child was terminated";
}

TEST(TerminateProcessesByName, MatchesCaseSensitivelyAndSparesTheCaller) {
  std::wstring exe = NamedSleeper(L"KtrNamedSleeper");
  std::wstring line = Line(exe, L"120000");
  ASSERT_EQ(LaunchHiddenDetached(&line[0]), 1);
  EXPECT_EQ(TerminateProcessesByName(L"no process has this name"), 1);
  EXPECT_EQ(TerminateProcessesByName(L"ktrnamedsleeper"), 1);
  EXPECT_FALSE(ktr::WaitForOwnChildren(500)) << "lower case matched an upper-case name";
  EXPECT_EQ(TerminateProcessesByName(L""), 0) << "an empty part would match every process";
  EXPECT_FALSE(ktr::WaitForOwnChildren(500));
  EXPECT_EQ(TerminateProcessesByName(L"installsupport_tests"), 1) << "the caller itself is skipped";
  EXPECT_EQ(TerminateProcessesByName(L"NamedSleeper"), 1);
  EXPECT_TRUE(ktr::WaitForOwnChildren());
}

TEST(EscapeQuotedArgument, FollowsTheArgvRules) {
  const struct {
    const wchar_t* text;
    const wchar_t* escaped;
  } cases[] = {
      {L"HKEY_CLASSES_ROOT\\Korvane.3.4.1234.0", L"HKEY_CLASSES_ROOT\\Korvane.3.4.1234.0"},
      {L"say \"hi\"", L"say \\\"hi\\\""},
      {L"a\\\"b", L"a\\\\\\\"b"},
      {L"ends\\", L"ends\\\\"},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeQuotedArgument(c.text), c.escaped) << ktr::Narrow(c.text);

  // What the escaping yields is read back as the text by the argv rules.
  for (const auto& c : cases) {
    std::wstring line = L"tool \"" + EscapeQuotedArgument(c.text) + L"\" next";
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_EQ(count, 3) << ktr::Narrow(line);
    EXPECT_STREQ(argv[1], c.text);
    EXPECT_STREQ(argv[2], L"next");
    LocalFree(argv);
  }
}

}  // namespace
