// The round trip end to end: configure, then unconfigure, each program's
// whole tree awaited, and what is left read back.
#include "e2e.h"

#include <algorithm>

namespace ktr {

namespace {

std::vector<std::wstring> StillPresent(const std::vector<ExpectedDeletion>& deletions) {
  std::vector<std::wstring> present;
  for (const ExpectedDeletion& d : deletions) {
    bool there = d.name.empty() ? KeyExists(d.root, d.key) : ReadValue(d.root, d.key, d.name.c_str()).has_value();
    if (there) present.push_back(d.key + L" [" + d.name + L"]");
  }
  return present;
}

std::string Joined(const std::vector<std::wstring>& lines) {
  std::string text;
  for (const auto& line : lines) text += Narrow(line) + "\n";
  return text;
}

}  // namespace

class UnconfigureE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = LayInstallation(Widen(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    SetNetFrameworkKey(L"Client", install_.netfx);
  }
  std::wstring ShortcutFolder(const std::wstring& programs) const {
    return programs + L"\\" + kSampleStartMenuFolder;
  }
  Installation install_;
};

TEST_F(UnconfigureE2E, RoundTripRemovesWhatUnconfigureOwns) {
  ASSERT_EQ(RunConfigure(install_).exitCode, 0u);
  RemoveTree(install_.product + L"\\records");
  RemoveTree(install_.netfx + L"\\records");
  ASSERT_TRUE(ReadValue(HKEY_CURRENT_USER, L"Software\\KtrTest\\ThumbnailHandler", L"Registered").has_value());

  // SKIPNGEN does not stop the native-image uninstall.
  RunResult run = RunUnconfigure(install_, L"-INSTALL", {{L"SKIPNGEN", std::wstring(L"1")}});
  EXPECT_EQ(run.exitCode, 0u);

  std::vector<std::wstring> present = StillPresent(ExpectedUnconfigureDeletions(L"1234"));
  EXPECT_TRUE(present.empty()) << "still present:\n" << Joined(present);
  std::vector<std::wstring> lost = MissingValues(ExpectedLeftovers(install_.root));
  EXPECT_TRUE(lost.empty()) << "leftovers that should stay:\n" << Joined(lost);

  EXPECT_FALSE(StoredReleaseRoot(true).has_value());
  EXPECT_FALSE(StoredReleaseRoot(false).has_value());
  EXPECT_FALSE(Exists(ShortcutFolder(CommonProgramsFolder()) + L"\\" + kSampleShortcut));
  EXPECT_FALSE(Exists(ShortcutFolder(CommonProgramsFolder()))) << "the emptied start-menu folder is removed";

  std::vector<std::wstring> gac = Recorded(install_.product, L"GACInstall.exe");
  std::vector<std::wstring> expected = ExpectedGacRemovalLines(install_.root);
  std::sort(gac.begin(), gac.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(gac, expected);
  EXPECT_EQ(Recorded(install_.product, L"ngenwrapper.exe"),
            std::vector<std::wstring>{ExpectedNgenUninstallLine(install_.root)});
  EXPECT_EQ(Recorded(install_.netfx, L"RegAsm.exe"),
            std::vector<std::wstring>{L"\"" + install_.netfx + L"\\RegAsm.exe\" \"" + install_.product +
                                      L"\\KorvanePreviewHandler.dll\" /unregister /silent"});
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, L"Software\\KtrTest\\ThumbnailHandler", L"Registered").has_value())
      << "regsvr32 /u did not unregister the thumbnail handler";

  // Font files and add-ins stay, as designed.
  EXPECT_TRUE(Exists(FontsFolder() + L"\\Vovir7.ttf"));
  EXPECT_TRUE(Exists(install_.root + L"\\Addins\\Korvane\\bin\\win64\\Vtx.Korvane.Core.dll"));
}

TEST_F(UnconfigureE2E, WithoutSwitchTheVariableStaysAndAnOccupiedFolderStays) {
  ASSERT_EQ(RunConfigure(install_).exitCode, 0u);
  std::wstring folder = ShortcutFolder(CommonProgramsFolder());
  WriteBytes(folder + L"\\Other tool.lnk", "not ours");
  EXPECT_EQ(RunUnconfigure(install_, L"-installer /quiet").exitCode, 0u);
  EXPECT_EQ(StoredReleaseRoot(true), install_.root);
  EXPECT_FALSE(Exists(folder + L"\\" + kSampleShortcut));
  EXPECT_TRUE(Exists(folder + L"\\Other tool.lnk"));
}

TEST_F(UnconfigureE2E, UserWhoIsNotAdministratorTouchesOnlyTheUserStoreAndMenu) {
  ASSERT_EQ(RunConfigure(install_).exitCode, 0u);  // as administrator
  HANDLE token = CreateNonAdminToken();
  ASSERT_NE(token, nullptr);
  ASSERT_EQ(RunConfigure(install_, {}, token).exitCode, 0u);  // and as the user
  EXPECT_EQ(RunUnconfigure(install_, L"-Install", {}, token).exitCode, 0u);
  CloseHandle(token);
  EXPECT_FALSE(StoredReleaseRoot(false).has_value());
  EXPECT_EQ(StoredReleaseRoot(true), install_.root);
  EXPECT_FALSE(Exists(ShortcutFolder(UserProgramsFolder()) + L"\\" + kSampleShortcut));
  EXPECT_TRUE(Exists(ShortcutFolder(CommonProgramsFolder()) + L"\\" + kSampleShortcut));
}

TEST_F(UnconfigureE2E, RunningTwiceOrBeforeConfigureIsHarmless) {
  EXPECT_EQ(RunUnconfigure(install_).exitCode, 0u);
  ASSERT_EQ(RunConfigure(install_).exitCode, 0u);
  EXPECT_EQ(RunUnconfigure(install_).exitCode, 0u);
  EXPECT_EQ(RunUnconfigure(install_).exitCode, 0u);
  EXPECT_TRUE(StillPresent(ExpectedUnconfigureDeletions(L"1234")).empty());
  EXPECT_TRUE(MissingValues(ExpectedLeftovers(install_.root)).empty());
  EXPECT_TRUE(Exists(CommonProgramsFolder())) << "the Programs folder itself is never removed";
}

}  // namespace ktr
