#include "regwriter.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

const wchar_t kScratch[] = L"HKEY_CURRENT_USER\\Software\\KtrTest\\Writer";

TEST(ComposeRegAddLine, PiecesInTheirOrder) {
  ktr::ScopedEnv winDir(L"WinDir", L"C:\\Windows");
  const struct {
    const wchar_t* key;
    const wchar_t* type;
    const wchar_t* name;
    const wchar_t* data;
    const wchar_t* line;
  } cases[] = {
      {L"HKEY_CLASSES_ROOT\\.dwg", L"REG_SZ", nullptr, L"\"AutoCAD.Drawing.17\"",
       L"\"C:\\Windows\\system32\\reg.exe\" ADD \"HKEY_CLASSES_ROOT\\.dwg\" /t REG_SZ /f /ve /d \"AutoCAD.Drawing.17\" /reg:64"},
      {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", L"REG_SZ", L"\"Korvane ASME\"",
       L"\"Korvane ASME.ttf\"",
       L"\"C:\\Windows\\system32\\reg.exe\" ADD \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts\""
       L" /t REG_SZ /f /v \"Korvane ASME\" /d \"Korvane ASME.ttf\" /reg:64"},
      {L"HKEY_CLASSES_ROOT\\Korvane.Document", L"REG_DWORD", L"EditFlags", L"0x8",
       L"\"C:\\Windows\\system32\\reg.exe\" ADD \"HKEY_CLASSES_ROOT\\Korvane.Document\" /t REG_DWORD /f /v EditFlags /d 0x8 /reg:64"},
      {L"HKEY_CLASSES_ROOT\\Korvane.3.4.1\"2.0", L"REG_SZ", L"Location", L"x",
       L"\"C:\\Windows\\system32\\reg.exe\" ADD \"HKEY_CLASSES_ROOT\\Korvane.3.4.1\\\"2.0\" /t REG_SZ /f /v Location /d x /reg:64"},
  };
  for (const auto& c : cases) {
    OwnedString line = ComposeRegAddLine(c.key, c.type, c.name, c.data);
    ASSERT_TRUE(line);
    EXPECT_STREQ(line.get(), c.line);
  }
}

// Unset, empty or relative: a line would start reg.exe from the current
// drive or folder, so none is formed and the write counts as not launched.
TEST(ComposeRegAddLine, NoUsableWindowsFolderNoLine) {
  const std::wstring tooLong = L"C:\\" + std::wstring(4200, L'w');
  for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L"", L"\\", L"\\Windows", L"Windows", L"C:",
                               L"C:Windows", tooLong.c_str()}) {
    ktr::ScopedEnv winDir(L"WinDir", value);
    EXPECT_FALSE(ComposeRegAddLine(L"HKEY_CLASSES_ROOT\\.dwg", L"REG_SZ", nullptr, L"x")) << ktr::Narrow(value ? value : L"(unset)");
    EXPECT_FALSE(RegAddValue(L"HKEY_CLASSES_ROOT\\.dwg", L"REG_SZ", nullptr, L"x"));
  }
  ASSERT_TRUE(ktr::WaitForOwnChildren()) << "nothing was started";
}

TEST(RegAddValue, MissingToolIsNotLaunched) {
  std::wstring elsewhere = ktr::ScratchFolder(L"nowindows");
  ktr::ScopedEnv winDir(L"WinDir", elsewhere.c_str());
  EXPECT_FALSE(RegAddValue(kScratch, L"REG_SZ", L"Name", L"\"data\""));
  EXPECT_FALSE(RegAddJoined(kScratch, L"REG_SZ", nullptr, L"\"", L"x", L"\""));
  ktr::RemoveTree(elsewhere);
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
