#include "toolpaths.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(IsAbsoluteFolder, DriveOrShareOnly) {
  const struct {
    const wchar_t* path;
    bool absolute;
  } cases[] = {
      {L"C:\\Windows", true}, {L"c:/Windows", true},    {L"C:\\", true},        {L"\\\\server\\share", true},
      {L"\\\\?\\C:\\x", true},  {L"", false},             {L"\\", false},         {L"\\Windows", false},
      {L"Windows", false},     {L"C:", false},            {L"C:Windows", false}, {L"\\\\", false},
      {L"1:\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAbsoluteFolder(c.path), c.absolute) << ktr::Narrow(c.path);
}

TEST(ReadWindowsFolder, SetAbsoluteAndShortEnough) {
  const std::wstring longest = L"C:\\" + std::wstring(4156, L'w');
  const std::wstring tooLong = longest + L"w";
  const struct {
    const wchar_t* value;
    bool usable;
  } cases[] = {{L"C:\\windows", true}, {longest.c_str(), true}, {nullptr, false}, {L"", false},
               {L"\\windows", false},  {L"windows", false},    {tooLong.c_str(), false}};
  for (const auto& c : cases) {
    ktr::ScopedEnv variable(L"KTR_TEST_WINDIR", c.value);
    OwnedString folder = ReadWindowsFolder(L"KTR_TEST_WINDIR");
    EXPECT_EQ(static_cast<bool>(folder), c.usable) << (c.value ? ktr::Narrow(c.value).substr(0, 20) : "(unset)");
    if (folder) {
      EXPECT_STREQ(folder.get(), c.value);
    }
  }
}

TEST(ReadNetFramework4Folder, EmptyOrRelativeInstallPathIsNoFolder) {
  const std::wstring setup = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4";
  const struct {
    const wchar_t* installPath;
    const wchar_t* folder;  // null: none
  } cases[] = {{L"C:\\Framework\\", L"C:\\Framework"}, {L"C:\\Framework", L"C:\\Framework"}, {L"", nullptr},
               {L"\\", nullptr},   {L"Framework\\", nullptr},  {L"\\Framework", nullptr}};
  for (const auto& c : cases) {
    ktr::SetString(HKEY_LOCAL_MACHINE, setup + L"\\Client", L"InstallPath", c.installPath);
    OwnedString folder = ReadNetFramework4Folder();
    if (c.folder == nullptr) {
      EXPECT_FALSE(folder) << ktr::Narrow(c.installPath);
    } else {
      ASSERT_TRUE(folder) << ktr::Narrow(c.installPath);
      EXPECT_STREQ(folder.get(), c.folder);
    }
  }
  ktr::DeleteKeyTree(HKEY_LOCAL_MACHINE, setup);
}

}  // namespace
