// The round trip end to end: configure, then unconfigure, each program's
// whole tree awaited, and what is left read back.
#include "e2e.h"
#include "snapshot.h"

#include <algorithm>

namespace ktr {

// Runs the real configure and unconfigure programs against an installation laid afresh for each
// test, then compares what they left with the Expected… lists. The fixture lays the installation,
// and each of its tests configures before checking a removal, clearing records or trace in between
// where only unconfigure's starts should count. StartMenuRoundTrip further down is driven by a
// table instead: each row supplies a relinfo.xml, and snapshots of both start menus before,
// between and after the two runs show what was added, left or lost. The registry, environment
// stores and start menus outlive a single program run, so the order of runs within a test matters.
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
  // ASSERT rather than EXPECT: if configure failed, the checks for absence below would pass with
  // nothing removed.
  ASSERT_EQ(RunConfigure(install_).exitCode, 0u);
  RemoveTree(install_.product + L"\\records");
  RemoveTree(install_.netfx + L"\\records");
  // Proves the value exists now, so that its absence at the end shows the handler was unregistered
  // and not that it had never been registered.
  ASSERT_TRUE(ReadValue(HKEY_CURRENT_USER, L"Software\\KtrTest\\ThumbnailHandler", L"Registered").has_value());

  // SKIPNGEN does not stop the native-image uninstall.
  RunResult run = RunUnconfigure(install_, L"-INSTALL", {{L"SKIPNGEN", std::wstring(L"1")}});
  EXPECT_EQ(run.exitCode, 0u);

  // Checked from both sides: nothing from the deletion list for version text 1234 may remain, and
  // none of the values meant to stay may be missing, so removing too much fails as well as
  // removing too little.
  std::vector<std::wstring> present = StillPresent(ExpectedUnconfigureDeletions(L"1234"));
  EXPECT_TRUE(present.empty()) << "still present:\n" << Joined(present);
  std::vector<std::wstring> lost = MissingValues(ExpectedLeftovers(install_.root));
  EXPECT_TRUE(lost.empty()) << "leftovers that should stay:\n" << Joined(lost);

  // The argument picks the store: true is the machine's, false the user's.
  EXPECT_FALSE(StoredReleaseRoot(true).has_value());
  EXPECT_FALSE(StoredReleaseRoot(false).has_value());
  EXPECT_FALSE(Exists(ShortcutFolder(CommonProgramsFolder()) + L"\\" + kSampleShortcut));
  EXPECT_FALSE(Exists(ShortcutFolder(CommonProgramsFolder()))) << "the emptied start-menu folder is removed";

  std::vector<std::wstring> gac = Recorded(install_.product, L"GACInstall.exe");
  std::vector<std::wstring> expected = ExpectedGacRemovalLines(install_.root);
  // Sorting both sides compares which lines ran and how often, a duplicate included, but not their
  // order; the two tests that follow check order.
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

  // Font files (and their values, checked with the leftovers) and add-ins
  // stay, as designed.
  EXPECT_TRUE(Exists(FontsFolder() + L"\\Vovir7.ttf"));
  EXPECT_TRUE(Exists(install_.root + L"\\Addins\\Korvane\\bin\\win64\\Vtx.Korvane.Core.dll"));
}

TEST_F(UnconfigureE2E, StartsComeInTheOrderOfTheTables) {
  ASSERT_EQ(RunConfigure(install_).exitCode, 0u);
  // Drops the events configure traced, so the starts read back come from unconfigure alone.
  DeleteFileW(install_.trace.c_str());
  EXPECT_EQ(RunUnconfigure(install_).exitCode, 0u);
  std::vector<std::wstring> starts = TracedStarts(install_);
  std::vector<std::wstring> expected =
      ExpectedUnconfigureStarts(install_.root, L"1234", WindowsFolder(), install_.netfx);
  // Pins the length of the expected list itself, since a list that came out short or empty could
  // otherwise agree with a program that started too little.
  ASSERT_EQ(expected.size(), 96u);
  EXPECT_EQ(starts.size(), expected.size());
  // The size check above does not stop the test, so the loop runs to the shorter length: it stays
  // in bounds and still names the first start that differs.
  for (size_t i = 0; i < std::min(starts.size(), expected.size()); ++i) {
    EXPECT_EQ(starts[i], expected[i]) << "start " << i + 1;
  }
}

// The whole sequence across the stages: nothing is started before the
// unregistrations, and they start every line in the design's order.
TEST_F(UnconfigureE2E, EveryStartInTheDesignedOrderAcrossStages) {
  ASSERT_EQ(RunConfigure(install_).exitCode, 0u);
  DeleteFileW(install_.trace.c_str());
  EXPECT_EQ(RunUnconfigure(install_).exitCode, 0u);
  // The run's facts first (as configure's), then unconfigure's own switch.
  std::vector<std::wstring> expected = {L"stage start-menu folder name", L"stage install root", L"stage scope",
                                        L"stage command line", L"stage release root variable", L"stage start-menu entry",
                                        L"stage unregistrations"};
  for (const std::wstring& start :
       ExpectedUnconfigureStarts(install_.root, L"1234", WindowsFolder(), install_.netfx)) {
    expected.push_back(L"start created: " + start);
  }
  ASSERT_EQ(expected.size(), 7u + 96u);
  ExpectSameSequence(TracedStagesAndStarts(install_), expected);
}

TEST_F(UnconfigureE2E, WithoutSwitchTheVariableStaysAndAnOccupiedFolderStays) {
  ASSERT_EQ(RunConfigure(install_).exitCode, 0u);
  std::wstring folder = ShortcutFolder(CommonProgramsFolder());
  // A second file keeps the folder from being empty, so only the sample's own shortcut may go and
  // the folder must stay.
  WriteBytes(folder + L"\\Other tool.lnk", "not ours");
  // "-installer" merely begins like the -INSTALL switch and must not count as it: the release root
  // variable is expected to survive.
  EXPECT_EQ(RunUnconfigure(install_, L"-installer /quiet").exitCode, 0u);
  EXPECT_EQ(StoredReleaseRoot(true), install_.root);
  EXPECT_FALSE(Exists(folder + L"\\" + kSampleShortcut));
  EXPECT_TRUE(Exists(folder + L"\\Other tool.lnk"));
}

TEST_F(UnconfigureE2E, UserWhoIsNotAdministratorTouchesOnlyTheUserStoreAndMenu) {
  ASSERT_EQ(RunConfigure(install_).exitCode, 0u);  // as administrator
  HANDLE token = CreateNonAdminToken();
  ASSERT_NE(token, nullptr);
  // Configuring under both accounts fills both stores and both menus, so the checks below can tell
  // a removal in the user's from one in the machine's.
  ASSERT_EQ(RunConfigure(install_, {}, token).exitCode, 0u);  // and as the user
  // The mixed-case "-Install" has to work as the switch, because the user's variable is expected
  // to be gone afterwards.
  EXPECT_EQ(RunUnconfigure(install_, L"-Install", {}, token).exitCode, 0u);
  CloseHandle(token);
  EXPECT_FALSE(StoredReleaseRoot(false).has_value());
  EXPECT_EQ(StoredReleaseRoot(true), install_.root);
  EXPECT_FALSE(Exists(ShortcutFolder(UserProgramsFolder()) + L"\\" + kSampleShortcut));
  EXPECT_TRUE(Exists(ShortcutFolder(CommonProgramsFolder()) + L"\\" + kSampleShortcut));
}

TEST_F(UnconfigureE2E, RunningTwiceOrBeforeConfigureIsHarmless) {
  // Nothing has been configured yet, so this run finds none of its targets and must still exit
  // with 0; the second of the two later runs meets the same situation after a real removal.
  EXPECT_EQ(RunUnconfigure(install_).exitCode, 0u);
  ASSERT_EQ(RunConfigure(install_).exitCode, 0u);
  EXPECT_EQ(RunUnconfigure(install_).exitCode, 0u);
  EXPECT_EQ(RunUnconfigure(install_).exitCode, 0u);
  EXPECT_TRUE(StillPresent(ExpectedUnconfigureDeletions(L"1234")).empty());
  EXPECT_TRUE(MissingValues(ExpectedLeftovers(install_.root)).empty());
  EXPECT_TRUE(Exists(CommonProgramsFolder())) << "the Programs folder itself is never removed";
}

}  // namespace ktr

namespace ktr {

namespace {

// One start-menu round trip: configure adds exactly `created` below the
// all-users Programs folder, and unconfigure -INSTALL leaves both start
// menus as they were before configure ran.
struct StartMenuCase {
  // Serves as the test's name suffix too, so it must be unique and hold only letters, digits and
  // underscores, as GoogleTest requires.
  const char* name;
  const char* relinfo;        // null: no relinfo.xml at all
  const wchar_t* otherEntry;  // made below the Programs folder first; null: none
  // Relative to the Programs folder, in the order the snapshot lists them, with folders ending in
  // a backslash.
  std::vector<std::wstring> created;
  bool refused;               // the trace names the refused folder name
};

// A null argument leaves its element out entirely. The values are inserted without XML escaping,
// so they must not hold quotes or markup characters.
std::string Relinfo(const char* folderName, const char* revision) {
  std::string text = "<releaseInformation>\r\n";
  if (folderName != nullptr) text += std::string("  <startMenuFolderName value=\"") + folderName + "\"/>\r\n";
  if (revision != nullptr) text += std::string("  <startMenuShortcutAppendRevision value=\"") + revision + "\"/>\r\n";
  return text + "</releaseInformation>\r\n";
}

// These strings are named objects because the table keeps only their c_str() pointers; they must
// outlive the tests and be defined above the table, so that they are initialized first.
const std::string kEmptyRevision = Relinfo("Korvane\\KRMX 2026", nullptr);
const std::string kSample = Relinfo("Korvane\\KRMX 2026", "18.2");
// A lone dot would mean the Programs folder itself, so the name is refused.
const std::string kDot = Relinfo(".", "18.2");
// Windows drops a dot at the end of a path component, so the folder is expected as "KRMX 2026";
// the next name has the dot in its first component.
const std::string kTrailingDot = Relinfo("Korvane\\KRMX 2026.", "18.2");
const std::string kVendorEndingInADot = Relinfo("VELTO, Inc.\\KRMX 2026", "18.2");
const std::string kTrailingSeparator = Relinfo("Korvane\\KRMX 2026\\", "18.2");
const std::string kDoubledSeparators = Relinfo("Korvane\\\\KRMX 2026", "18.2");
// A folder path of 260 characters or more below the all-users Programs
// folder (52 characters here): made, it could never be found again.
const std::string kFolderPathTooLong = Relinfo(("Korvane\\" + std::string(200, 'n')).c_str(), "18.2");
const std::string kTrailingBlank = Relinfo("Korvane \\KRMX 2026", "18.2");
// Windows starts what lies in this folder at sign-in, so a shortcut must not land there.
const std::string kStartup = Relinfo("StartUp", "18.2");
// Resolves back to the Programs folder, although its first component looks ordinary.
const std::string kLastComponentClimbs = Relinfo("Korvane\\..", "18.2");
const std::string kForwardSlash = Relinfo("Korvane/KRMX 2026", "18.2");
// COM with a superscript one (UTF-8), a device name to Windows.
const std::string kDeviceName = Relinfo("Korvane\\COM\xC2\xB9", "18.2");

// Refused names expect nothing created at all. In the row with another file in the parent,
// "Korvane\" exists beforehand, so it is missing from the created list and must survive
// unconfigure.
const StartMenuCase kStartMenuCases[] = {
    {"EmptyRevision", kEmptyRevision.c_str(), nullptr,
     {L"Korvane\\", L"Korvane\\KRMX 2026\\", L"Korvane\\KRMX 2026\\KRMX .lnk"}, false},
    {"NoReleaseInformation", nullptr, nullptr, {L"KRMX .lnk"}, false},
    {"NestedNameWithEmptyParent", kSample.c_str(), nullptr,
     {L"Korvane\\", L"Korvane\\KRMX 2026\\", L"Korvane\\KRMX 2026\\KRMX 18.2.lnk"}, false},
    {"NestedNameWithAnotherFileInTheParent", kSample.c_str(), L"Korvane\\Other tool.lnk",
     {L"Korvane\\KRMX 2026\\", L"Korvane\\KRMX 2026\\KRMX 18.2.lnk"}, false},
    {"DotComponent", kDot.c_str(), nullptr, {}, true},
    {"ComponentEndingInADot", kTrailingDot.c_str(), nullptr,
     {L"Korvane\\", L"Korvane\\KRMX 2026\\", L"Korvane\\KRMX 2026\\KRMX 18.2.lnk"}, false},
    {"VendorNameEndingInADot", kVendorEndingInADot.c_str(), nullptr,
     {L"VELTO, Inc\\", L"VELTO, Inc\\KRMX 2026\\", L"VELTO, Inc\\KRMX 2026\\KRMX 18.2.lnk"}, false},
    {"TrailingSeparator", kTrailingSeparator.c_str(), nullptr,
     {L"Korvane\\", L"Korvane\\KRMX 2026\\", L"Korvane\\KRMX 2026\\KRMX 18.2.lnk"}, false},
    {"DoubledSeparators", kDoubledSeparators.c_str(), nullptr,
     {L"Korvane\\", L"Korvane\\KRMX 2026\\", L"Korvane\\KRMX 2026\\KRMX 18.2.lnk"}, false},
    {"FolderPathTooLong", kFolderPathTooLong.c_str(), nullptr, {}, true},
    {"ComponentEndingInABlank", kTrailingBlank.c_str(), nullptr, {}, true},
    {"StartupFolder", kStartup.c_str(), nullptr, {}, true},
    {"LastComponentClimbsOut", kLastComponentClimbs.c_str(), nullptr, {}, true},
    {"ForwardSlash", kForwardSlash.c_str(), nullptr,
     {L"Korvane\\", L"Korvane\\KRMX 2026\\", L"Korvane\\KRMX 2026\\KRMX 18.2.lnk"}, false},
    {"DeviceName", kDeviceName.c_str(), nullptr, {}, true},
};

class StartMenuRoundTrip : public ::testing::TestWithParam<StartMenuCase> {};

TEST_P(StartMenuRoundTrip, UnconfigureLeavesTheStartMenusAsTheyWere) {
  const StartMenuCase& c = GetParam();
  Installation install = LayInstallation(Widen(c.name));
  SetNetFrameworkKey(L"Client", install.netfx);
  std::wstring relinfo = install.root + L"\\commonfiles\\globalsettings\\relinfo.xml";
  if (c.relinfo == nullptr) {
    DeleteFileW(relinfo.c_str());
  } else {
    WriteBytes(relinfo, c.relinfo);
  }
  const std::wstring programs = CommonProgramsFolder() + L"\\";
  if (c.otherEntry != nullptr) {
    std::wstring other = programs + c.otherEntry;
    // CreateDirectoryW makes a single level, so a row's other entry can lie at most one new folder
    // deep.
    CreateDirectoryW(other.substr(0, other.rfind(L'\\')).c_str(), nullptr);
    WriteBytes(other, "not ours");
  }
  // The start-menu folders above the Programs folders too, so that a name
  // that climbs out shows.
  auto parent = [](const std::wstring& folder) { return folder.substr(0, folder.rfind(L'\\')); };
  const std::vector<std::wstring> menus = {parent(CommonProgramsFolder()), parent(UserProgramsFolder())};
  // Taken after the other entry is written, so that entry counts as present before configure and
  // its loss would show up in `gone`.
  demo::FileSnapshot before = demo::SnapshotFiles(menus);

  ASSERT_EQ(RunConfigure(install).exitCode, 0u);
  demo::FileSnapshot configured = demo::SnapshotFiles(menus);
  std::vector<std::wstring> added;
  // Only names are compared, so a file that was merely changed would not show here.
  for (const auto& entry : configured) {
    if (!before.count(entry.first)) added.push_back(entry.first);
  }
  std::vector<std::wstring> expected;
  for (const std::wstring& entry : c.created) expected.push_back(programs + entry);
  EXPECT_EQ(added, expected);
  bool refusalTraced = false;
  for (const std::wstring& event : TraceEvents(install.trace)) {
    refusalTraced |= event.find(L"start menu: refused start-menu folder") != std::wstring::npos;
  }
  // Compared for equality, so an accepted name that traces a refusal fails just as a refused name
  // without one does.
  EXPECT_EQ(refusalTraced, c.refused);

  ASSERT_EQ(RunUnconfigure(install).exitCode, 0u);
  demo::FileSnapshot after = demo::SnapshotFiles(menus);
  std::vector<std::wstring> left, gone;
  for (const auto& entry : after) {
    if (!before.count(entry.first)) left.push_back(entry.first);
  }
  for (const auto& entry : before) {
    if (!after.count(entry.first)) gone.push_back(entry.first);
  }
  EXPECT_TRUE(left.empty()) << "left behind:\n" << Joined(left);
  EXPECT_TRUE(gone.empty()) << "removed though configure did not make it:\n" << Joined(gone);
  EXPECT_TRUE(Exists(programs + L"StartUp"));
}

INSTANTIATE_TEST_SUITE_P(Names, StartMenuRoundTrip, ::testing::ValuesIn(kStartMenuCases),
                         [](const ::testing::TestParamInfo<StartMenuCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace ktr
