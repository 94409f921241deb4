#include "unconfigure.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(ScanForInstallSwitch, AnyLetterCaseAnywhereExactlyTheSwitch) {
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
