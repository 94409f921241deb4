// The one composer of the registry tool's line: from the value as Windows
// is to store it to the line, all quoting its own.
#include "registrytool.h"

#include "processes.h"
#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

const wchar_t kScratchKey[] = L"Software\\KtrTest\\Composer Key";

TEST(RegistryToolLine, QuotesWhatWouldSplitOrEndAnArgument) {
  const std::wstring tool = L"\"C:\\W\\system32\\reg.exe\" ";
  const struct {
    StoredValue value;
    const wchar_t* line;  // after the tool
  } cases[] = {
      {{L"HKEY_CLASSES_ROOT\\.dwg", std::nullopt, ValueType::kString, L"AutoCAD.Drawing.17", 0},
       L"ADD \"HKEY_CLASSES_ROOT\\.dwg\" /t REG_SZ /f /ve /d \"AutoCAD.Drawing.17\" /reg:64"},
      {{L"HKEY_LOCAL_MACHINE\\F", L"Korvane ASME", ValueType::kString, L"Korvane ASME.ttf", 0},
       L"ADD \"HKEY_LOCAL_MACHINE\\F\" /t REG_SZ /f /v \"Korvane ASME\" /d \"Korvane ASME.ttf\" /reg:64"},
      {{L"HKEY_CLASSES_ROOT\\K", L"Location", ValueType::kString, L"C:\\P\\krmx\\", 0},
       L"ADD \"HKEY_CLASSES_ROOT\\K\" /t REG_SZ /f /v Location /d \"C:\\P\\krmx\\\\\" /reg:64"},
      {{L"HKEY_CLASSES_ROOT\\K", std::nullopt, ValueType::kString, L"\"C:\\P\\K.exe\" \"%1\" \"\\J=%1\"", 0},
       L"ADD \"HKEY_CLASSES_ROOT\\K\" /t REG_SZ /f /ve /d \"\\\"C:\\P\\K.exe\\\" \\\"%1\\\" \\\"\\J=%1\\\"\" /reg:64"},
      {{L"HKEY_CLASSES_ROOT\\K", L"EditFlags", ValueType::kDword, L"", 0x8},
       L"ADD \"HKEY_CLASSES_ROOT\\K\" /t REG_DWORD /f /v EditFlags /d 0x8 /reg:64"},
      {{L"HKEY_CLASSES_ROOT\\K", L"Big", ValueType::kDword, L"", 0xFFFFFFFF},
       L"ADD \"HKEY_CLASSES_ROOT\\K\" /t REG_DWORD /f /v Big /d 0xffffffff /reg:64"},
      {{L"HKEY_LOCAL_MACHINE\\H", L"IMTCTC.CHM", ValueType::kExpandableString, L"%SystemRoot%\\IME", 0},
       L"ADD \"HKEY_LOCAL_MACHINE\\H\" /t REG_EXPAND_SZ /f /v IMTCTC.CHM /d \"%SystemRoot%\\IME\" /reg:64"},
      // A version text from the installation, in a key name and as data.
      {{L"HKEY_CLASSES_ROOT\\Korvane.3.4.1\"2\\.0", L"Say \"hi\"", ValueType::kString, L"1\"2\\", 0},
       L"ADD \"HKEY_CLASSES_ROOT\\Korvane.3.4.1\\\"2\\.0\" /t REG_SZ /f /v \"Say \\\"hi\\\"\" /d \"1\\\"2\\\\\" /reg:64"},
  };
  for (const auto& c : cases) EXPECT_EQ(RegAddLine(L"C:\\W", c.value), tool + c.line);

  EXPECT_EQ(RegDeleteLine(L"C:\\W", L"HKEY_CLASSES_ROOT\\Korvane.Document", std::nullopt),
            tool + L"DELETE \"HKEY_CLASSES_ROOT\\Korvane.Document\" /f /reg:64");
  EXPECT_EQ(RegDeleteLine(L"C:\\W", L"HKEY_LOCAL_MACHINE\\F", L"Vovir7 (TrueType)"),
            tool + L"DELETE \"HKEY_LOCAL_MACHINE\\F\" /f /v \"Vovir7 (TrueType)\" /reg:64");
  EXPECT_EQ(RegDeleteLine(L"C:\\W", L"HKEY_LOCAL_MACHINE\\H", L"IMTCTC.CHM"),
            tool + L"DELETE \"HKEY_LOCAL_MACHINE\\H\" /f /v IMTCTC.CHM /reg:64");
}

// The real reg.exe stores exactly what the value says, whatever the text
// holds, and deletes the value and the key again by the same names.
TEST(RegistryToolLine, TheRegistryToolStoresTheValueAsGiven) {
  const std::wstring key = std::wstring(L"HKEY_CURRENT_USER\\") + kScratchKey;
  const std::wstring windows = ktr::WindowsFolder();
  const struct {
    const wchar_t* name;
    const wchar_t* text;
  } texts[] = {
      {L"Trailing", L"C:\\Program Files\\P\\"},
      {L"Two trailing", L"C:\\P\\\\"},
      {L"Quotes \"in\" name", L"\"C:\\P\\K.exe\" \"%1\"  \"/USERUNNINGKORVANE=true\""},
      {L"BeforeQuote", L"a\\\"b\\\\\"c"},
      {L"Percent", L"%SystemRoot%\\IME & ^ ! %%"},
      {L"Letters", L"S\u00fcite \u00e9 \u4e2d"},
      {nullptr, L"default"},
  };
  for (const auto& t : texts) {
    StoredValue value{key, t.name ? std::optional<std::wstring>(t.name) : std::nullopt, ValueType::kString, t.text, 0};
    EXPECT_EQ(StartDetached(RegAddLine(windows, value)).outcome, Result::kDone);
  }
  EXPECT_EQ(StartDetached(RegAddLine(windows, {key, L"Flags", ValueType::kDword, L"", 0x8})).outcome, Result::kDone);
  ASSERT_TRUE(ktr::WaitForOwnChildren());
  for (const auto& t : texts) {
    auto stored = ktr::ReadValue(HKEY_CURRENT_USER, kScratchKey, t.name);
    ASSERT_TRUE(stored) << ktr::Narrow(t.text);
    EXPECT_EQ(stored->Text(), t.text);
  }
  auto flags = ktr::ReadValue(HKEY_CURRENT_USER, kScratchKey, L"Flags");
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(flags->Dword(), 8u);

  StartDetached(RegDeleteLine(windows, key, L"Quotes \"in\" name"));
  ASSERT_TRUE(ktr::WaitForOwnChildren());
  EXPECT_FALSE(ktr::ReadValue(HKEY_CURRENT_USER, kScratchKey, L"Quotes \"in\" name"));
  EXPECT_TRUE(ktr::ReadValue(HKEY_CURRENT_USER, kScratchKey, L"Trailing"));
  StartDetached(RegDeleteLine(windows, key, std::nullopt));
  ASSERT_TRUE(ktr::WaitForOwnChildren());
  EXPECT_FALSE(ktr::KeyExists(HKEY_CURRENT_USER, kScratchKey));
  ktr::DeleteKeyTree(HKEY_CURRENT_USER, kScratchKey);
}

}  // namespace
