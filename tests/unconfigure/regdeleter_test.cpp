/*
 * Checks the text of the deletion line without starting reg.exe: one test compares whole lines,
 * the other splits them into arguments to show what quotes in a value name change.
 */
#include "regdeleter.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <shellapi.h>

namespace {

TEST(ComposeRegDeleteLine, PiecesInTheirOrder) {
  // A WinDir of the user's own changes nothing: the system's folder is used.
  ktr::ScopedEnv winDir(L"WinDir", L"\\\\evil\\share");
  const std::wstring tool = L"\"" + ktr::WindowsFolder() + L"\\system32\\reg.exe\" DELETE ";
  // A null name drops /v altogether, while an empty one keeps it and leaves two blanks before
  // /reg:64. A quote inside the key comes out with a backslash before it.
  const struct {
    const wchar_t* key;
    const wchar_t* name;
    const wchar_t* line;  // after the tool's path and DELETE
  } cases[] = {
      {L"HKEY_CLASSES_ROOT\\Korvane.Document", nullptr,
       L"\"HKEY_CLASSES_ROOT\\Korvane.Document\" /f /reg:64"},
      {L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\HTML Help", L"IMTCTC.CHM",
       L"\"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\HTML Help\" /f /v IMTCTC.CHM /reg:64"},
      {L"HKEY_CLASSES_ROOT\\K", L"", L"\"HKEY_CLASSES_ROOT\\K\" /f /v  /reg:64"},
      {L"HKEY_CLASSES_ROOT\\Korvane.3.4.1\"2.0", nullptr,
       L"\"HKEY_CLASSES_ROOT\\Korvane.3.4.1\\\"2.0\" /f /reg:64"},
  };
  for (const auto& c : cases) {
    OwnedString line = ComposeRegDeleteLine(c.key, c.name);
    ASSERT_TRUE(line);
    EXPECT_EQ(std::wstring(line.get()), tool + c.line);
  }
}

TEST(ComposeRegDeleteLine, ValueNameWithBlanksButNoQuotesSplits) {
  // The bare name falls apart into arguments 5 to 7, so /v is followed by Korvane alone.
  OwnedString line = ComposeRegDeleteLine(L"HKEY_LOCAL_MACHINE\\Fonts", L"Korvane ASME (TrueType)");
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.get(), &count);
  EXPECT_EQ(count, 9);  // tool DELETE key /f /v Korvane ASME (TrueType) /reg:64
  LocalFree(argv);
  line = ComposeRegDeleteLine(L"HKEY_LOCAL_MACHINE\\Fonts", L"\"Korvane ASME (TrueType)\"");
  argv = CommandLineToArgvW(line.get(), &count);
  // Stops on a wrong count, because argv[5] is read next.
  ASSERT_EQ(count, 7);
  EXPECT_STREQ(argv[5], L"Korvane ASME (TrueType)");
  LocalFree(argv);
}

}  // namespace
