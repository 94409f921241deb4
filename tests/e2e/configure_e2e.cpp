// configure run end to end from the sample installation: every child
// awaited, results read back through the registry's 64-bit view, the
// recorders' files, the file system, the shortcut and the trace.
#include "e2e.h"

#include <algorithm>

namespace ktr {

namespace {

// The complete result of a successful run for the sample's version 1234, shared by the first run
// and the repeated one. The scope picks the store that must hold the release root.
void ExpectConfiguredState(const Installation& install, const std::wstring& programs, bool machineScope) {
  std::vector<std::wstring> missing = MissingValues(ExpectedConfigureValues(install.root, L"1234"));
  EXPECT_TRUE(missing.empty()) << missing.size() << " of 119 values wrong:\n" << Joined(missing);

  EXPECT_EQ(StoredReleaseRoot(machineScope), install.root);
  // The other store must stay empty: with the machine scope, a root left in the user's store fails
  // here.
  EXPECT_FALSE(StoredReleaseRoot(!machineScope).has_value());

  std::wstring shortcut = programs + L"\\" + kSampleStartMenuFolder + L"\\" + kSampleShortcut;
  ShortcutInfo link = ReadShortcut(shortcut);
  ASSERT_TRUE(link.loaded) << Narrow(shortcut);
  EXPECT_EQ(link.target, install.root + L"\\KRMX\\Korvane.exe");
  EXPECT_EQ(link.arguments, L"");
  // Compared unexpanded: the link must keep the variables themselves, not the folder of the
  // account that ran configure.
  EXPECT_EQ(link.workingDirectory, L"%HOMEDRIVE%%HOMEPATH%");
  EXPECT_EQ(link.description, L"Start KRMX");
  EXPECT_EQ(link.iconFile, install.root + L"\\KRMX\\velto120.ico");
  EXPECT_EQ(link.iconIndex, 0);
  EXPECT_EQ(link.showCommand, 1u);

  for (const wchar_t* font : {L"Korvane ASME.ttf", L"Korvane ISO.ttf", L"Vovir7.ttf"}) {
    EXPECT_TRUE(Exists(FontsFolder() + L"\\" + font)) << Narrow(font);
  }
  std::wstring addins = install.root + L"\\Addins\\Korvane\\bin\\win64";
  // The whole listing is compared, so a stray fourth file fails the test as a missing one does.
  EXPECT_EQ(ListFiles(addins),
            (std::vector<std::wstring>{L"Vtx.Korvane.Connector.dll", L"Vtx.Korvane.Core.dll", L"Vtx.Korvane.Wrapper.dll"}));
  EXPECT_TRUE(Exists(install.root + L"\\Addins\\configuration\\Korvane.xml"));
  EXPECT_TRUE(Exists(install.root + L"\\commonfiles\\registry\\winx64\\append\\KorvaneImport.xml"));

  // This value is the trace that the sample's handler leaves when it is registered, and it names
  // the DLL that was loaded.
  auto marker = ReadValue(HKEY_CURRENT_USER, L"Software\\KtrTest\\ThumbnailHandler", L"Registered");
  ASSERT_TRUE(marker.has_value()) << "regsvr32 did not register the thumbnail handler";
  EXPECT_EQ(marker->Text(), install.product + L"\\ThumbnailHandler.dll");
}

}  // namespace

// Gives each test an installation of its own, named after the test, and points the framework's
// Client key at that installation's netfx folder. The RegAsm.exe that configure finds there is
// thus the recorder whose lines the tests read, not the machine's own tool.
class ConfigureE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = LayInstallation(Widen(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    SetNetFrameworkKey(L"Client", install_.netfx + L"\\");
  }
  Installation install_;
};

TEST_F(ConfigureE2E, SampleInstallationIsRegisteredWhole) {
  RunResult run = RunConfigure(install_);
  EXPECT_EQ(run.exitCode, 0u);
  ExpectConfiguredState(install_, CommonProgramsFolder(), true);

  // Sorted on both sides, since only the set of command lines matters here; the order of the
  // starts is checked from the trace in the tests that follow.
  std::vector<std::wstring> gac = Recorded(install_.product, L"GACInstall.exe");
  EXPECT_EQ(Sorted(gac), Sorted(ExpectedGacInstallLines(install_.root)));
  EXPECT_EQ(Recorded(install_.product, L"ngenwrapper.exe"),
            std::vector<std::wstring>{ExpectedNgenInstallLine(install_.root)});
  EXPECT_EQ(Recorded(install_.netfx, L"RegAsm.exe"),
            std::vector<std::wstring>{L"\"" + install_.netfx + L"\\RegAsm.exe\" \"" + install_.product +
                                      L"\\KorvanePreviewHandler.dll\" /codebase /silent"});

  std::vector<std::wstring> events = TraceEvents(install_.trace);
  // An event must equal the whole text, so a longer name or another exit code is not taken for a
  // match.
  EXPECT_NE(std::find(events.begin(), events.end(), L"start-menu folder name: \"Korvane\\KRMX 2026\""), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), L"install root: " + install_.root), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), L"configure exit code 0"), events.end());
}

TEST_F(ConfigureE2E, StartsComeInTheOrderOfTheTables) {
  RunResult run = RunConfigure(install_);
  EXPECT_EQ(run.exitCode, 0u);
  std::vector<std::wstring> starts = TracedStarts(install_);
  // 119 registry writes, 32 cache installs, the native images, regsvr32, RegAsm.
  EXPECT_EQ(starts.size(), 119u + 32u + 1u + 1u + 1u);

  // Per API version: folder install, policy install, Location, .NET 3.5
  // folder, .NET 4 folder; the versions in table order.
  const int api[15][2] = {{3, 4}, {4, 1}, {5, 3}, {6, 2}, {7, 3}, {8, 1},  {9, 2},  {10, 1},
                          {11, 2}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}};
  // Keeps the starts that belong to an API version, recognised by the assembly folder's name or by
  // the version suffix that ends in the sample's 1234.0. The filter preserves the trace's order,
  // on which the index arithmetic below depends.
  std::vector<std::wstring> apiStarts;
  for (const std::wstring& start : starts) {
    if (start.find(L"Korvane.Api.V") != std::wstring::npos || start.find(L".1234.0") != std::wstring::npos) {
      apiStarts.push_back(start);
    }
  }
  // 15 versions with five starts each. The test must stop on another count, because the loop reads
  // up to index 74.
  ASSERT_EQ(apiStarts.size(), 75u);
  // Version i owns the five starts from 5 * i on. For i = 2 the table gives {5, 3}, so m is "5",
  // the suffix is "5.3.1234.0" and the starts are numbers 10 to 14.
  for (int i = 0; i < 15; ++i) {
    std::wstring m = std::to_wstring(api[i][0]);
    std::wstring suffix = m + L"." + std::to_wstring(api[i][1]) + L".1234.0";
    EXPECT_NE(apiStarts[5 * i].find(L"-all \"" + install_.root + L"\\KRMX\\Korvane.Api.V" + m + L"\""), std::wstring::npos);
    EXPECT_NE(apiStarts[5 * i + 1].find(L"-i \"" + install_.root + L"\\KRMX\\policy\\" + m + L"\\"), std::wstring::npos);
    EXPECT_NE(apiStarts[5 * i + 2].find(L"\\Korvane." + suffix + L"\" /t REG_SZ /f /v Location"), std::wstring::npos);
    EXPECT_NE(apiStarts[5 * i + 3].find(L"v3.5\\AssemblyFoldersEx\\Korvane." + suffix + L"\""), std::wstring::npos);
    EXPECT_NE(apiStarts[5 * i + 4].find(L"v4.0.30319\\AssemblyFoldersEx\\Korvane." + suffix + L"\""), std::wstring::npos);
  }
}

// The whole sequence, written out from the design's stages and tables:
// every start of every stage, the stages in their fixed order.
TEST_F(ConfigureE2E, EveryStartInTheDesignedOrderAcrossStages) {
  RunResult run = RunConfigure(install_);
  EXPECT_EQ(run.exitCode, 0u);
  std::vector<std::wstring> starts =
      ExpectedConfigureStarts(install_.root, L"1234", WindowsFolder(), install_.netfx);
  // The same total as 119 + 32 + 1 + 1 + 1. It is asserted first because the slices below index
  // the list up to 153.
  ASSERT_EQ(starts.size(), 154u);
  // Takes the starts from the first index up to, but not including, the second, and gives them the
  // prefix under which the trace reports a start that succeeded. A start that failed therefore
  // cannot match.
  auto created = [&](size_t from, size_t to) {
    std::vector<std::wstring> lines;
    for (size_t i = from; i < to; ++i) lines.push_back(L"start created: " + starts[i]);
    return lines;
  };
  // The first five stages start no program, so their lines follow one another directly, and the
  // first start comes after the registrations line.
  std::vector<std::wstring> expected = {L"stage start-menu folder name", L"stage install root", L"stage scope",
                                        L"stage release root variable", L"stage start-menu entry",
                                        L"stage registrations"};
  // The slices adjoin and cover all 154 starts. The first 146 are 116 registry writes and the 30
  // cache installs of the API versions. Then come the three font values, the two core cache
  // installs with the native images, and last the two shell extension starts. A start added to a
  // table shifts each boundary after it.
  const std::vector<std::vector<std::wstring>> parts = {
      created(0, 146), {L"stage fonts, add-ins and configuration files"}, created(146, 149),
      {L"stage core assemblies and native images"}, created(149, 152), {L"stage shell extensions"}, created(152, 154)};
  for (const auto& part : parts) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  ExpectSameSequence(TracedStagesAndStarts(install_), expected);
}

// A repair or an upgrade over older copies: every add-in, configuration
// file and font configure copies replaces what was there with the
// installation's bytes.
TEST_F(ConfigureE2E, OlderCopiesAreReplacedWithTheInstallationsFiles) {
  const std::wstring source = install_.product + L"\\Velto\\18.2\\";
  const std::wstring addins = install_.root + L"\\Addins\\Korvane\\bin\\win64\\";
  std::vector<std::pair<std::wstring, std::wstring>> copies = {
      {source + L"Vtx.Korvane.Connector.dll", addins + L"Vtx.Korvane.Connector.dll"},
      {source + L"Vtx.Korvane.Core.dll", addins + L"Vtx.Korvane.Core.dll"},
      {source + L"Vtx.Korvane.Wrapper.dll", addins + L"Vtx.Korvane.Wrapper.dll"},
      {source + L"Korvane.xml", install_.root + L"\\Addins\\configuration\\Korvane.xml"},
      {source + L"KorvaneImport.xml", install_.root + L"\\commonfiles\\registry\\winx64\\append\\KorvaneImport.xml"},
  };
  for (const wchar_t* font : {L"Korvane ASME.ttf", L"Korvane ISO.ttf", L"Vovir7.ttf"}) {
    copies.push_back({install_.product + L"\\" + font, FontsFolder() + L"\\" + font});
  }
  // CreateDirectoryW makes one level at a time, so the parents come first. The folders must exist
  // before the older copies can be written into them.
  for (const wchar_t* level : {L"\\Addins\\Korvane", L"\\Addins\\Korvane\\bin", L"\\Addins\\Korvane\\bin\\win64"}) {
    CreateDirectoryW((install_.root + level).c_str(), nullptr);
  }
  for (const auto& copy : copies) {
    // Stops when the sample lacks a source file, so that a mismatch at the end speaks of the
    // copying and not of the sample.
    ASSERT_FALSE(ReadBytes(copy.first).empty()) << Narrow(copy.first);
    // The text differs from the sources, so equal bytes after the run prove that the file was
    // replaced and not merely left in place.
    WriteBytes(copy.second, "an older copy of release 18.1");
  }
  EXPECT_EQ(RunConfigure(install_).exitCode, 0u);
  for (const auto& copy : copies) {
    EXPECT_EQ(ReadBytes(copy.second), ReadBytes(copy.first)) << Narrow(copy.second) << " still holds the older copy";
  }
}

TEST_F(ConfigureE2E, SecondRunLeavesTheSameState) {
  EXPECT_EQ(RunConfigure(install_).exitCode, 0u);
  EXPECT_EQ(RunConfigure(install_).exitCode, 0u);
  ExpectConfiguredState(install_, CommonProgramsFolder(), true);
  // The recorder's file grows over both runs: 2 * 32 lines show that the second run installs each
  // assembly again instead of skipping those already there.
  EXPECT_EQ(Recorded(install_.product, L"GACInstall.exe").size(), 64u);
}

// The reverse of the machine scope: root and shortcut must land in the user's places, and the
// machine's places must stay empty. Checking only the first half would miss a run that writes to
// both.
TEST_F(ConfigureE2E, UserWhoIsNotAdministratorGetsUserStoreAndMenu) {
  HANDLE token = CreateNonAdminToken();
  ASSERT_NE(token, nullptr);
  // The token has to stay open until the run has returned, because the program is started with it.
  RunResult run = RunConfigure(install_, {}, token);
  CloseHandle(token);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(StoredReleaseRoot(false), install_.root);
  EXPECT_FALSE(StoredReleaseRoot(true).has_value());
  std::wstring folder = std::wstring(L"\\") + kSampleStartMenuFolder + L"\\" + kSampleShortcut;
  EXPECT_TRUE(Exists(UserProgramsFolder() + folder));
  EXPECT_FALSE(Exists(CommonProgramsFolder() + folder));
}

TEST_F(ConfigureE2E, MissingRegistryToolGivesExitCodeOneAndTheRestStillRuns) {
  // The tool stays hidden for as long as this object lives, so it must outlast the run.
  HiddenSystemTool hidden(L"reg.exe");
  ASSERT_TRUE(hidden.Hidden());
  RunResult run = RunConfigure(install_);
  EXPECT_EQ(run.exitCode, 1u);
  // With no reg.exe no value can be written, and this one stands for the rest. The checks after it
  // show that the later stages were still carried out although the exit code is 1.
  EXPECT_FALSE(ReadValue(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182", L"Version").has_value());
  EXPECT_EQ(Recorded(install_.product, L"GACInstall.exe").size(), 32u);
  EXPECT_EQ(Recorded(install_.product, L"ngenwrapper.exe").size(), 1u);
  EXPECT_TRUE(Exists(FontsFolder() + L"\\Vovir7.ttf"));
  EXPECT_TRUE(Exists(install_.root + L"\\Addins\\Korvane\\bin\\win64\\Vtx.Korvane.Core.dll"));
  EXPECT_EQ(Recorded(install_.netfx, L"RegAsm.exe").size(), 1u);
  // Not one reg.exe was started, from anywhere.
  for (const std::wstring& start : TracedStarts(install_)) {
    // The needle has no folder, so a reg.exe started from a place other than the system folder
    // would be found too.
    EXPECT_EQ(start.find(L"reg.exe\" ADD"), std::wstring::npos) << Narrow(start);
  }
}

// Only the exact text "1" skips the native images; a leading zero, a trailing blank, another word
// or an empty value does not.
TEST_F(ConfigureE2E, OnlySkipNgenOneSkipsTheNativeImages) {
  const struct {
    const wchar_t* value;
    size_t starts;
  } cases[] = {{L"1", 0}, {L"01", 1}, {L"1 ", 1}, {L"true", 1}, {L"", 1}};
  // The cases share one installation and its recorder's file keeps growing, so each case is
  // compared with the running sum: 0, 1, 2, 3, 4.
  size_t total = 0;
  for (const auto& c : cases) {
    RunConfigure(install_, {{L"SKIPNGEN", std::wstring(c.value)}});
    total += c.starts;
    EXPECT_EQ(Recorded(install_.product, L"ngenwrapper.exe").size(), total) << "SKIPNGEN=\"" << Narrow(c.value) << "\"";
  }
}

TEST_F(ConfigureE2E, VersionTextWithBlankAndQuoteIsStoredExactly) {
  // A quote followed by reg.exe switches must stay inside the one value.
  const std::string version = "18.2 \"beta\" /f /v Injected /d x";
  // The text ends at the carriage return, so the second line must not turn up in the stored value.
  WriteBytes(install_.product + L"\\version.txt", version + "\r\nsecond line\r\n");
  RunResult run = RunConfigure(install_);
  EXPECT_EQ(run.exitCode, 0u);
  auto stored = ReadValue(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182", L"Version");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->Text(), Widen(version));
  // Had the quote in the text ended the argument, reg.exe would have read the rest as switches and
  // created this value.
  EXPECT_FALSE(ReadValue(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182", L"Injected").has_value());
  // The version text is also part of a key name, here Korvane.3.4.18.2 "beta" /f /v Injected /d
  // x.0, so the key argument needs the same quoting as the data.
  auto location = ReadValue(HKEY_CLASSES_ROOT, L"Korvane.3.4." + Widen(version) + L".0", L"Location");
  ASSERT_TRUE(location.has_value()) << "the per-version key holding the version text";
  // The closing backslash must survive: placed unescaped before the closing quote of an argument,
  // it would turn that quote into text.
  EXPECT_EQ(location->Text(), install_.product + L"\\");
}

TEST_F(ConfigureE2E, PreviewHandlerFollowsTheFrameworkSetupKeys) {
  const std::wstring client = install_.netfx;
  const std::wstring full = install_.caseFolder + L"\\FullFramework";
  // A full copy with its own recorder, so the folder that holds the records tells which
  // framework's RegAsm.exe was started.
  CopyTree(install_.netfx, full);
  std::wstring clientKey = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client";
  std::wstring fullKey = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
  const struct {
    const char* name;
    std::optional<std::wstring> clientPath;  // nullopt: no Client key
    bool clientWithoutPath;
    std::optional<std::wstring> fullPath;
    size_t clientStarts, fullStarts;
  } cases[] = {
      {"both keys: Client wins", client, false, full, 1, 0},
      {"only Full", std::nullopt, false, full, 0, 1},
      {"Client without InstallPath: Full not tried", std::nullopt, true, full, 0, 0},
      {"no key at all", std::nullopt, false, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    // SetUp and the case before leave keys behind, so both are removed first and each case starts
    // from none.
    DeleteKeyTree(HKEY_LOCAL_MACHINE, clientKey);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, fullKey);
    if (c.clientPath) SetNetFrameworkKey(L"Client", *c.clientPath + L"\\");
    // Creates the key without an InstallPath. A Client key that exists settles the choice even
    // when it names no folder, so Full gets no start.
    if (c.clientWithoutPath) SetNetFrameworkKey(L"Client", std::nullopt);
    if (c.fullPath) SetNetFrameworkKey(L"Full", *c.fullPath);
    // Without removing the old records and the marker below, the counts would add up over the
    // cases and the thumbnail check would pass on an earlier run's registration.
    RemoveTree(client + L"\\records");
    RemoveTree(full + L"\\records");
    DeleteKeyTree(HKEY_CURRENT_USER, L"Software\\KtrTest\\ThumbnailHandler");
    RunConfigure(install_);
    std::vector<std::wstring> clientLines = Recorded(client, L"RegAsm.exe");
    EXPECT_EQ(clientLines.size(), c.clientStarts) << c.name;
    EXPECT_EQ(Recorded(full, L"RegAsm.exe").size(), c.fullStarts) << c.name;
    // A trailing backslash on InstallPath gives one backslash before RegAsm.exe.
    for (const std::wstring& line : clientLines) {
      EXPECT_EQ(line.rfind(L"\"" + client + L"\\RegAsm.exe\" ", 0), 0u) << Narrow(line);
    }
    EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, L"Software\\KtrTest\\ThumbnailHandler", L"Registered").has_value())
        << c.name << ": the thumbnail handler is registered whatever the framework keys say";
  }
}

TEST_F(ConfigureE2E, WithoutAddinsFolderOnlyTheAddinCopiesFail) {
  RemoveTree(install_.root + L"\\Addins");
  RunResult run = RunConfigure(install_);
  // A copy that fails is only traced; unlike a registry tool that cannot be started, it does not
  // change the exit code.
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_FALSE(Exists(install_.root + L"\\Addins\\Korvane\\bin\\win64\\Vtx.Korvane.Core.dll"));
  EXPECT_TRUE(Exists(install_.root + L"\\commonfiles\\registry\\winx64\\append\\KorvaneImport.xml"));
  std::wstring fonts = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  for (const wchar_t* name : {L"Korvane ASME", L"Korvane ISO", L"Vovir7"}) {
    EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, fonts, name).has_value()) << Narrow(name);
  }
  // The three font values in their order, Vovir7 after every copy.
  std::vector<std::wstring> events = TraceEvents(install_.trace);
  // The index of the first event that contains the text, or events.size() when there is none. That
  // is larger than each real index, so a missing event on the left of a comparison below makes it
  // fail.
  auto at = [&](const std::wstring& needle) {
    return std::find_if(events.begin(), events.end(),
                        [&](const std::wstring& e) { return e.find(needle) != std::wstring::npos; }) - events.begin();
  };
  EXPECT_LT(at(L"/v \"Korvane ASME\""), at(L"/v \"Korvane ISO\""));
  EXPECT_LT(at(L"/v \"Korvane ISO\""), at(L"KorvaneImport.xml: "));
  // Vovir7 stands without quotes because a name with no blank needs none on the command line,
  // unlike the two names above.
  EXPECT_LT(at(L"KorvaneImport.xml: "), at(L"/v Vovir7 "));
}

TEST_F(ConfigureE2E, InstallRootAtDriveRoot) {
  Installation atRoot = LayInstallation(L"DriveRoot", L"Q:\\");
  // The root is the bare drive, which must keep its backslash: "Q:" alone would mean the current
  // folder on that drive.
  atRoot.root = L"Q:\\";
  RunResult run = RunConfigure(atRoot);
  EXPECT_EQ(run.exitCode, 0u);
  std::vector<std::wstring> events = TraceEvents(atRoot.trace);
  EXPECT_NE(std::find(events.begin(), events.end(), L"install root: Q:\\"), events.end());
  // The product folder carries the doubled backslash of a root.
  auto path = ReadValue(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182", L"Path");
  ASSERT_TRUE(path.has_value());
  // The folder name is appended with its own backslash to a root that already ends in one: "Q:\"
  // and "\krmx" give "Q:\\krmx". The registry keeps the text as it was written.
  EXPECT_EQ(path->Text(), L"Q:\\\\krmx");
  ShortcutInfo link = ReadShortcut(CommonProgramsFolder() + L"\\" + kSampleStartMenuFolder + L"\\" + kSampleShortcut);
  EXPECT_TRUE(link.loaded);
  // The shell link object stores the target normalised, without the doubled backslash.
  EXPECT_EQ(link.target, L"Q:\\KRMX\\Korvane.exe");
}

}  // namespace ktr
