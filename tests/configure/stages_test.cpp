// Stages run in-process where the environment must be changed in ways the
// platform does not let a child see (Wine gives every process it starts a
// SystemRoot of its own).
#include "fontsaddins.h"
#include "shellext.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::wstring> EventsWith(const std::wstring& trace, const std::wstring& needle) {
  std::vector<std::wstring> found;
  for (const std::wstring& event : ktr::TraceEvents(trace)) {
    if (event.find(needle) != std::wstring::npos) found.push_back(event);
  }
  return found;
}

// Whatever SystemRoot says, the fonts go into the system's own fonts folder
// and regsvr32.exe comes from its system folder.
class SystemRootValues : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(SystemRootValues, ChangeNeitherTheFontsFolderNorRegsvr32) {
  ktr::Installation install = ktr::LayInstallation(L"systemroot");
  const std::wstring planted = install.caseFolder + L"\\Planted";
  CreateDirectoryW(planted.c_str(), nullptr);
  CreateDirectoryW((planted + L"\\Fonts").c_str(), nullptr);
  ktr::ScopedEnv trace(L"KTR_SETUP_LOG", install.trace.c_str());
  {
    const std::wstring value = GetParam() != nullptr ? std::wstring(GetParam()) : std::wstring();
    ktr::ScopedEnv systemRoot(L"SystemRoot", value == L"planted" ? planted.c_str() : GetParam());
    InstallFontsAndAddins(install.root.c_str());
    RegisterThumbnailHandler(install.root.c_str());
  }
  ASSERT_TRUE(ktr::WaitForOwnChildren());
  for (const wchar_t* font : {L"Korvane ASME.ttf", L"Korvane ISO.ttf", L"Vovir7.ttf"}) {
    EXPECT_EQ(EventsWith(install.trace, L" -> " + ktr::FontsFolder() + L"\\" + font + L": ok").size(), 1u) << ktr::Narrow(font);
  }
  EXPECT_TRUE(ktr::ListFiles(planted + L"\\Fonts").empty());
  EXPECT_EQ(EventsWith(install.trace, L"start created: \"" + ktr::WindowsFolder() + L"\\system32\\regsvr32.exe\" ").size(), 1u);
  EXPECT_EQ(EventsWith(install.trace, L"regsvr32").size(), 1u);
  for (const wchar_t* font : {L"Korvane ASME", L"Korvane ISO", L"Vovir7"}) {
    ktr::DeleteValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", font);
    DeleteFileW((ktr::FontsFolder() + L"\\" + font + L".ttf").c_str());
  }
  ktr::RemoveTree(install.caseFolder);
}

const std::wstring kTooLong = L"C:\\" + std::wstring(4200, L'w');
// A quote would end the quoted regsvr32 path and start planted.exe.
const wchar_t kQuoted[] = L"C:\\KtrTest\\planted.exe\" x";
std::string CaseName(const ::testing::TestParamInfo<const wchar_t*>& info) {
  static const char* const kNames[] = {"Unset", "TooLong", "Quoted", "Planted"};
  return kNames[info.index];
}
INSTANTIATE_TEST_SUITE_P(UnsetTooLongQuotedOrPlanted, SystemRootValues,
                         ::testing::Values(nullptr, kTooLong.c_str(), kQuoted, L"planted"), CaseName);

}  // namespace
