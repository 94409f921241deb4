/*
 * Tests the switch scan on fixed command lines, then starts a real deletion and a real
 * unregistration with the Windows folder variables unset. The children are judged by the start
 * events in the trace, so the log variable must be set before the calls.
 */
#include "unconfigure.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(ScanForInstallSwitch, AnyLetterCaseAnywhereExactlyTheSwitch) {
  // The line is split before comparing, so a quoted "-install" loses its quotes and matches, while
  // --install and -INSTALLX fail as whole arguments.
  const struct {
    const wchar_t* line;
    int flag;
  } cases[] = {
      {L"unconfigure.exe -INSTALL", 1},
      {L"unconfigure.exe -install", 1},
      {L"unconfigure.exe -Install", 1},
      {L"unconfigure.exe /quiet x -iNsTaLl y", 1},
      {L"\"C:\\Program Files\\unconfigure.exe\" \"-install\"", 1},
      {L"unconfigure.exe /INSTALL", 0},
      {L"unconfigure.exe --install", 0},
      {L"unconfigure.exe -INSTALL=1", 0},
      {L"unconfigure.exe -INSTALLX", 0},
      {L"unconfigure.exe", 0},
      {L"-install", 1},  // the program's own name is an argument too
  };
  for (const auto& c : cases) {
    int flag = 0;
    ScanForInstallSwitch(&flag, c.line);
    EXPECT_EQ(flag, c.flag) << ktr::Narrow(c.line);
  }
  int set = 1;
  ScanForInstallSwitch(&set, L"unconfigure.exe");
  EXPECT_EQ(set, 1) << "the scan never clears the flag";
}

}  // namespace

#include "regdeleter.h"
#include "unregister.h"

namespace {

// Whatever WinDir and SYSTEMROOT say (here: not set at all), reg.exe and
// regsvr32.exe come from the system's own Windows folder.
TEST(WindowsFolderVariables, UnsetChangesNoToolPath) {
  std::wstring folder = ktr::ScratchFolder(L"nowindowsfolders");
  std::wstring trace = folder + L"\\trace.log";
  ktr::ScopedEnv log(L"KTR_SETUP_LOG", trace.c_str());
  {
    // Both variables return when the block ends; only the two calls run without them.
    ktr::ScopedEnv winDir(L"WinDir", nullptr);
    ktr::ScopedEnv systemRoot(L"SYSTEMROOT", nullptr);
    RegDeleteKeyOrValue(L"HKEY_CLASSES_ROOT\\KtrNoSuchKey", nullptr);
    UnregisterThumbnailHandler(L"C:\\KtrTest\\nowindowsfolders");
  }
  // Neither call waits for its child, so both are awaited before the folder is removed.
  ASSERT_TRUE(ktr::WaitForOwnChildren());
  const std::wstring system32 = L"start created: \"" + ktr::WindowsFolder() + L"\\system32\\";
  std::vector<std::wstring> starts;
  for (const std::wstring& event : ktr::TraceEvents(trace)) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (event.rfind(L"start ", 0) == 0) starts.push_back(event);
  }
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].rfind(system32 + L"reg.exe\" DELETE ", 0), 0u) << ktr::Narrow(starts[0]);
  EXPECT_EQ(starts[1].rfind(system32 + L"regsvr32.exe\" ", 0), 0u) << ktr::Narrow(starts[1]);
  ktr::RemoveTree(folder);
}

}  // namespace
