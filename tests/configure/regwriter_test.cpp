#include "regwriter.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

const wchar_t kScratch[] = L"HKEY_CURRENT_USER\\Software\\KtrTest\\Writer";

TEST(ComposeRegAddLine, PiecesInTheirOrder) {
  const std::wstring tool = L"\"" + ktr::WindowsFolder() + L"\\system32\\reg.exe\" ADD ";
  const struct {
    const wchar_t* key;
    const wchar_t* type;
    const wchar_t* name;
    const wchar_t* data;
    const wchar_t* line;  // after the tool's path and ADD
  } cases[] = {
      {L"HKEY_CLASSES_ROOT\\.dwg", L"REG_SZ", nullptr, L"\"AutoCAD.Drawing.17\"",
       L"\"HKEY_CLASSES_ROOT\\.dwg\" /t REG_SZ /f /ve /d \"AutoCAD.Drawing.17\" /reg:64"},
      {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", L"REG_SZ", L"\"Korvane ASME\"",
       L"\"Korvane ASME.ttf\"",
       L"\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts\""
       L" /t REG_SZ /f /v \"Korvane ASME\" /d \"Korvane ASME.ttf\" /reg:64"},
      {L"HKEY_CLASSES_ROOT\\Korvane.Document", L"REG_DWORD", L"EditFlags", L"0x8",
       L"\"HKEY_CLASSES_ROOT\\Korvane.Document\" /t REG_DWORD /f /v EditFlags /d 0x8 /reg:64"},
      {L"HKEY_CLASSES_ROOT\\Korvane.3.4.1\"2.0", L"REG_SZ", L"Location", L"x",
       L"\"HKEY_CLASSES_ROOT\\Korvane.3.4.1\\\"2.0\" /t REG_SZ /f /v Location /d x /reg:64"},
  };
  for (const auto& c : cases) {
    OwnedString line = ComposeRegAddLine(c.key, c.type, c.name, c.data);
    ASSERT_TRUE(line);
    EXPECT_EQ(std::wstring(line.get()), tool + c.line);
  }
}

// The tool comes from the system's own Windows folder, whatever WinDir
// says: on Windows an installer elevated through UAC runs with the user's
// environment, which any program of that user can set (HKCU\Environment),
// and a folder of the user's, a share, a device path or a value with a quote
// would have started a reg.exe of their choosing for every value.
TEST(ComposeRegAddLine, FromTheSystemsWindowsFolderWhateverWinDirSays) {
  const std::wstring planted = ktr::ScratchFolder(L"plantedwindows");
  const std::wstring tooLong = L"C:\\" + std::wstring(4200, L'w');
  const std::wstring expected = L"\"" + ktr::WindowsFolder() +
                                L"\\system32\\reg.exe\" ADD \"HKEY_CLASSES_ROOT\\.dwg\" /t REG_SZ /f /ve /d x /reg:64";
  for (const wchar_t* value : {planted.c_str(), L"\\\\evil\\share", L"\\\\?\\UNC\\evil\\share", L"\\\\.\\C:\\x",
                               L"C:\\Win&dows^", L"C:\\x\\planted.exe\" x", static_cast<const wchar_t*>(nullptr), L"",
                               L"Windows", L"\\Windows", tooLong.c_str()}) {
    ktr::ScopedEnv winDir(L"WinDir", value);
    std::string shown = value ? ktr::Narrow(value).substr(0, 40) : "(unset)";
    OwnedString line = ComposeRegAddLine(L"HKEY_CLASSES_ROOT\\.dwg", L"REG_SZ", nullptr, L"x");
    ASSERT_TRUE(line) << shown;
    EXPECT_EQ(std::wstring(line.get()), expected) << shown;
  }
  ktr::RemoveTree(planted);
}

// reg.exe taken out of the system folder: no write is launched.
TEST(RegAddValue, MissingToolIsNotLaunched) {
  ktr::HiddenSystemTool hidden(L"reg.exe");
  ASSERT_TRUE(hidden.Hidden());
  EXPECT_FALSE(RegAddValue(kScratch, L"REG_SZ", L"Name", L"\"data\""));
  EXPECT_FALSE(RegAddJoined(kScratch, L"REG_SZ", nullptr, L"\"", L"x", L"\""));
}

// The real reg.exe stores what the line hands it.
TEST(RegAddValue, RegistryToolStoresTheQuotedForms) {
  const std::wstring key = L"Software\\KtrTest\\Writer Key";
  const std::wstring fullKey = L"HKEY_CURRENT_USER\\" + key;
  EXPECT_TRUE(RegAddJoined(fullKey.c_str(), L"REG_SZ", L"Location", L"\"", L"C:\\Program Files\\P", L"\\\\\""));
  EXPECT_TRUE(RegAddValue(fullKey.c_str(), L"REG_SZ", nullptr, L"\"\\\"C:\\P\\K.exe\\\" \\\"%1\\\"\""));
  EXPECT_TRUE(RegAddValue(fullKey.c_str(), L"REG_EXPAND_SZ", L"Help", L"\"%SystemRoot%\\IME\""));
  EXPECT_TRUE(RegAddValue(fullKey.c_str(), L"REG_DWORD", L"Flags", L"0x8"));
  ASSERT_TRUE(ktr::WaitForOwnChildren());

  auto location = ktr::ReadValue(HKEY_CURRENT_USER, key, L"Location");
  ASSERT_TRUE(location);
  EXPECT_EQ(location->Text(), L"C:\\Program Files\\P\\") << "one trailing backslash, /reg:64 its own argument";
  auto command = ktr::ReadValue(HKEY_CURRENT_USER, key, nullptr);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->Text(), L"\"C:\\P\\K.exe\" \"%1\"");
  auto help = ktr::ReadValue(HKEY_CURRENT_USER, key, L"Help");
  ASSERT_TRUE(help);
  EXPECT_EQ(help->type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(help->Text(), L"%SystemRoot%\\IME");
  auto flags = ktr::ReadValue(HKEY_CURRENT_USER, key, L"Flags");
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->Dword(), 8u);
  ktr::DeleteKeyTree(HKEY_CURRENT_USER, key);
}

}  // namespace
