// Stages run in-process where the environment must be changed in ways the
// platform does not let a child see (Wine gives every process it starts a
// SystemRoot).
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

class WithoutSystemRoot : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(WithoutSystemRoot, FontCopiesAndThumbnailAreSkippedTheRestRuns) {
  ktr::Installation install = ktr::LayInstallation(L"nosystemroot");
  ktr::ScopedEnv trace(L"KTR_SETUP_LOG", install.trace.c_str());
  {
    ktr::ScopedEnv systemRoot(L"SystemRoot", GetParam());
    InstallFontsAndAddins(install.root.c_str());
    RegisterThumbnailHandler(install.root.c_str());
  }
  ASSERT_TRUE(ktr::WaitForOwnChildren());
  EXPECT_TRUE(EventsWith(install.trace, L".ttf -> ").empty()) << "no font copy";
  EXPECT_TRUE(EventsWith(install.trace, L"regsvr32").empty());
  EXPECT_EQ(EventsWith(install.trace, L"Vtx.Korvane.").size(), 3u) << "the add-in copies still run";
  EXPECT_EQ(EventsWith(install.trace, L"CurrentVersion\\Fonts\" /t REG_SZ").size(), 3u) << "the font values still run";
  ktr::DeleteValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", L"Korvane ASME");
  ktr::DeleteValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", L"Korvane ISO");
  ktr::DeleteValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", L"Vovir7");
  ktr::RemoveTree(install.caseFolder);
}

const std::wstring kTooLong = L"C:\\" + std::wstring(4200, L'w');
// A quote would end the quoted regsvr32 path and start planted.exe.
const wchar_t kQuoted[] = L"C:\\KtrTest\\planted.exe\" x";
INSTANTIATE_TEST_SUITE_P(UnsetTooLongOrQuoted, WithoutSystemRoot, ::testing::Values(nullptr, kTooLong.c_str(), kQuoted));

}  // namespace
