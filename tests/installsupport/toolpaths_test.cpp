#include "toolpaths.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(IsUsableFolder, DriveOrShareHoldingOnlyPathCharacters) {
  const struct {
    const wchar_t* path;
    bool usable;
  } cases[] = {
      {L"C:\\Windows", true},
      {L"c:/Windows", true},
      {L"C:\\", true},
      {L"\\\\server\\share", true},
      {L"\\\\?\\C:\\x", true},
      {L"\\\\?\\C:\\Windows\\", true},
      {L"\\\\.\\C:\\Windows", true},
      {L"\\\\?\\UNC\\server\\share", true},
      {L"C:\\Program Files (x86)\\Korvane; v2 & more,'x'", true},
      {L"", false},
      {L"\\", false},
      {L"\\Windows", false},
      {L"Windows", false},
      {L"C:", false},
      {L"C:Windows", false},
      {L"\\\\", false},
      {L"\\\\\\server", false},
      {L"1:\\x", false},
      {L"\\\\?\\", false},
      {L"\\\\?\\Windows", false},
      {L"\\\\?\\UNC\\", false},
      // A quote would end the quoted tool path and start what follows it.
      {L"C:\\x\\planted.exe\" x", false},
      {L"C:\\windows\\system32\\cmd.exe\" /c echo planted& rem ", false},
      {L"\\\\server\\share\"", false},
      {L"\\\\?\\C:\\Win\"dows", false},
      {L"C:\\Win<dows", false},
      {L"C:\\Win>dows", false},
      {L"C:\\Win|dows", false},
      {L"C:\\Win?dows", false},
      {L"C:\\Win*dows", false},
      {L"C:\\Win\tdows", false},
      {L"C:\\Windows\r\n", false},
      {L"C:\\Windows:stream", false},
      {L"\\\\server:1\\share", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUsableFolder(c.path), c.usable) << ktr::Narrow(c.path);
}

TEST(ReadWindowsFolder, UsableAndShortEnoughWithOneTrailingSeparatorDropped) {
  const std::wstring longest = L"C:\\" + std::wstring(4156, L'w');
  const std::wstring tooLong = longest + L"w";
  const struct {
    const wchar_t* value;
    const wchar_t* folder;  // null: not usable
  } cases[] = {
      {L"C:\\windows", L"C:\\windows"},
      {L"C:\\windows\\", L"C:\\windows"},
      {L"C:/windows/", L"C:/windows"},
      {L"\\\\?\\C:\\Windows\\", L"\\\\?\\C:\\Windows"},
      {L"C:\\windows\\\\", L"C:\\windows\\"},
      {L"C:\\", L"C:"},
      {longest.c_str(), longest.c_str()},
      {nullptr, nullptr},
      {L"", nullptr},
      {L"\\windows", nullptr},
      {L"windows", nullptr},
      {tooLong.c_str(), nullptr},
      {L"C:\\x\\planted.exe\" x", nullptr},
      {L"C:\\windows\\system32\\cmd.exe\" /c echo planted& rem ", nullptr},
  };
  for (const auto& c : cases) {
    ktr::ScopedEnv variable(L"KTR_TEST_WINDIR", c.value);
    OwnedString folder = ReadWindowsFolder(L"KTR_TEST_WINDIR");
    std::string shown = c.value ? ktr::Narrow(c.value).substr(0, 40) : "(unset)";
    if (c.folder == nullptr) {
      EXPECT_FALSE(folder) << shown;
    } else {
      ASSERT_TRUE(folder) << shown;
      EXPECT_STREQ(folder.get(), c.folder) << shown;
    }
  }
}

TEST(ReadNetFramework4Folder, UsableInstallPathWithOneTrailingSeparatorDropped) {
  const std::wstring setup = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4";
  const struct {
    const wchar_t* installPath;
    const wchar_t* folder;  // null: none
  } cases[] = {
      {L"C:\\Framework\\", L"C:\\Framework"},
      {L"C:\\Framework", L"C:\\Framework"},
      {L"\\\\?\\C:\\Framework\\", L"\\\\?\\C:\\Framework"},
      {L"", nullptr},
      {L"\\", nullptr},
      {L"Framework\\", nullptr},
      {L"\\Framework", nullptr},
      {L"C:\\x\\planted.exe\" x", nullptr},
      {L"C:\\windows\\system32\\cmd.exe\" /c echo planted& rem ", nullptr},
      {L"C:\\Frame|work\\", nullptr},
  };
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
