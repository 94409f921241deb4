// The programs under Inno Setup, wired as the shipped Krmx.iss wires them:
// the sample's setups (fixtures/sample-inno) installed, upgraded and
// removed, each case in a fresh copy of the prefix whose window driver is
// null (Inno's setups create their wizard window even when silent). Every
// run awaits the engine's whole tree; then each flow's end state is
// compared with what it must leave: the registry, both environment stores,
// both start menus and the files.
//
// What Wine cannot show, and what holds on Windows instead (docs/integration-inno.md,
// "What Wine cannot show"):
// - Access rights are not enforced: the per-user setup, run with a token
//   whose Administrators group is for denial only (what UAC gives an
//   administrator's unelevated setup), shows the scope the programs choose;
//   Windows would refuse that user the machine-wide registrations.
// - A per-machine setup runs without elevation here (the test user is an
//   administrator); on Windows it asks for it first. Every setup is elevated
//   here, so /CURRENTUSER and /ALLUSERS switch the install mode (the entry's
//   hive and the folder), not the rights: the programs choose machine scope
//   in both modes, and the earlier per-machine installation's uninstaller
//   runs elevated. Every setup's token is UAC's full one here, so a setup
//   meets an earlier per-user installation elevated above the user, as an
//   administrator's elevated setup does on Windows.
//   A setup without administrator rights is the denied-Administrators token,
//   which Inno's IsAdmin sees as such; Windows' own refusal of its writes
//   cannot be shown.
// - Wine 8 knows no per-user Program Files folder ({userpf}): the sample's
//   per-user setup names the same folder as {localappdata}\Programs.
#include "packaged.h"

#include <shlobj.h>

#include <algorithm>
#include <optional>

namespace ktr {

namespace {

// The sample's Programs and Features entry, by its AppId: per machine in
// the 32-bit view of HKLM (a 32-bit setup), per user in HKCU.
constexpr wchar_t kMachineUninstallKey[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6F3B8B52-2C0D-4E41-9A37-7D4C2E8B1A18}_is1";
constexpr wchar_t kUserUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6F3B8B52-2C0D-4E41-9A37-7D4C2E8B1A18}_is1";
// The product's own registry entry, which its uninstaller takes back.
constexpr wchar_t kMachineProductKey[] = L"SOFTWARE\\WOW6432Node\\Korvane\\Suite KRMX 18.2 (sample)";

// The per-user setups' folder: the user's own Programs folder (what
// {autopf} gives a per-user setup on Windows; Wine 8 cannot expand it).
std::wstring PerUserRoot() {
  wchar_t local[MAX_PATH] = L"";
  SHGetSpecialFolderPathW(nullptr, local, CSIDL_LOCAL_APPDATA, FALSE);
  return std::wstring(local) + L"\\Programs\\Korvane Suite";
}

// The Programs and Features entry of one install mode: its InstallLocation,
// if it is there.
std::optional<std::wstring> EntryLocation(bool perMachine) {
  auto location = perMachine ? ReadValue(HKEY_LOCAL_MACHINE, kMachineUninstallKey, L"InstallLocation")
                             : ReadValue(HKEY_CURRENT_USER, kUserUninstallKey, L"InstallLocation");
  if (!location) return std::nullopt;
  return location->Text();
}

class InnoFlow : public PackagedFlow {
 protected:
  void Lay(const wchar_t* caseName, Scope scope = Scope::kMachine) {
    PackagedFlow::Lay(caseName);
    if (scope == Scope::kUser) install_ = At(PerUserRoot());
  }
  Installation At(const std::wstring& root) const { return MovedTo(install_, root); }
  // The end of a log, for a failure message (the prefix copy goes with the test).
  std::string LogEnd(const wchar_t* name) const {
    std::string text = ReadBytes(Log(name));
    return "\nthe end of " + Narrow(Log(name)) + ":\n" + text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
  }
  // A silent setup, its log in the case folder.
  std::wstring Setup(const wchar_t* variant, const wchar_t* log) const {
    return L"\"" + SampleFolder() + L"\\" + variant + L".exe\" /VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + Log(log) + L"\"";
  }
  std::wstring Uninstaller(const wchar_t* log) const {
    return L"\"" + install_.root + L"\\unins000.exe\" /VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + Log(log) + L"\"";
  }
  // Nothing of either program: none of configure's values, no release root
  // variable, no Korvane folder in either start menu, and no installation.
  void ExpectUntouched() {
    EXPECT_EQ(MissingValues(ExpectedConfigureValues(install_.root, kFirstBuild.version)).size(), 119u);
    EXPECT_FALSE(StoredReleaseRoot(true).has_value());
    EXPECT_FALSE(StoredReleaseRoot(false).has_value());
    EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\Korvane"));
    EXPECT_FALSE(Exists(UserProgramsFolder() + L"\\Korvane"));
    std::vector<std::wstring> left = FilesBelow(install_.root);
    EXPECT_TRUE(left.empty()) << Joined(left);
    EXPECT_FALSE(Exists(install_.root)) << "the install root was taken back too";
  }
};

// --- Install, and removal silently or through the uninstall entry --------

struct Removal {
  const char* name;
  bool fromUninstallEntry;  // the entry's QuietUninstallString, as a deployment tool runs it
};
class InnoInstall : public InnoFlow, public ::testing::WithParamInterface<Removal> {};

TEST_P(InnoInstall, RunsConfigureAndRemovalRunsUnconfigure) {
  Lay(Widen(std::string("Inno") + GetParam().name).c_str());
  RunResult installed = Run(Setup(L"KorvaneSuite-inno-setup", L"install.log"));
  EXPECT_EQ(installed.exitCode, 0u) << LogEnd(L"install.log");
  // The include's step and the product's own CurStepChanged both ran, the
  // include's first: the product's step finds the product configured.
  // It asks the include, from below it, whether configure failed.
  const std::wstring log = Widen(ReadBytes(Log(L"install.log")));
  const size_t configured = log.find(L"configure exit code 0");
  const size_t ownStep = log.find(L"the sample's own step after the installation: configured");
  ASSERT_NE(configured, std::wstring::npos) << Narrow(Log(L"install.log"));
  ASSERT_NE(ownStep, std::wstring::npos) << Narrow(Log(L"install.log"));
  EXPECT_GT(ownStep, configured);
  ExpectConfigured(install_, kFirstBuild);
  EXPECT_EQ(Sorted(Recorded(install_.product, L"GACInstall.exe")), Sorted(ExpectedGacInstallLines(install_.root)));
  EXPECT_EQ(Recorded(install_.product, L"ngenwrapper.exe"), std::vector<std::wstring>{ExpectedNgenInstallLine(install_.root)});
  EXPECT_EQ(Recorded(install_.netfx, L"RegAsm.exe").size(), 1u);
  EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, L"Software\\KtrTest\\ThumbnailHandler", L"Registered").has_value());
  const std::wstring uninstaller = L"\"" + install_.root + L"\\unins000.exe\"";
  auto quiet = ReadValue(HKEY_LOCAL_MACHINE, kMachineUninstallKey, L"QuietUninstallString");
  auto version = ReadValue(HKEY_LOCAL_MACHINE, kMachineUninstallKey, L"DisplayVersion");
  ASSERT_TRUE(quiet && version) << "no Programs and Features entry";
  EXPECT_EQ(quiet->Text(), uninstaller + L" /SILENT");
  EXPECT_EQ(version->Text(), L"18.2.0");
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kMachineProductKey));
  ForgetRecords();

  RunResult removed = Run(GetParam().fromUninstallEntry ? quiet->Text() : Uninstaller(L"remove.log"));
  EXPECT_EQ(removed.exitCode, 0u);
  EXPECT_TRUE(Traced(L"unconfigure exit code 0"));
  if (!GetParam().fromUninstallEntry) {
    EXPECT_TRUE(FileSays(Log(L"remove.log"), L"the sample's own step after the removal")) << "the product's own too";
  }
  ExpectUnconfigured(install_, {kFirstBuild.version});
  EXPECT_EQ(Sorted(Recorded(install_.product, L"GACInstall.exe")), Sorted(ExpectedGacRemovalLines(install_.root)));
  EXPECT_EQ(Recorded(install_.product, L"ngenwrapper.exe"), std::vector<std::wstring>{ExpectedNgenUninstallLine(install_.root)});
  EXPECT_EQ(Recorded(install_.netfx, L"RegAsm.exe").size(), 1u);
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, L"Software\\KtrTest\\ThumbnailHandler", L"Registered").has_value());
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMachineUninstallKey)) << "the Programs and Features entry is gone";
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMachineProductKey)) << "and the product's own registry entry";
}

const Removal kRemovals[] = {{"Silent", false}, {"UninstallEntry", true}};
INSTANTIATE_TEST_SUITE_P(Removals, InnoInstall, ::testing::ValuesIn(kRemovals),
                         [](const ::testing::TestParamInfo<Removal>& info) { return std::string(info.param.name); });

// --- Failures ----------------------------------------------------------------

// configure returns 1 when the release key cannot be handed to reg.exe;
// reg.exe taken out of the system folder makes it so. The include then
// undoes the installation by hand: it waits for configure's tools (made
// slow here: each lives on for three seconds), runs the setup's own
// uninstaller, which runs unconfigure -INSTALL, waits for its tools and
// takes back every file, folder and entry; the setup ends with 1. Every
// tool saw its files until it ended.
TEST_F(InnoFlow, ConfigureExitCodeOneUndoesTheInstallation) {
  Lay(L"InnoConfigureFails");
  HiddenSystemTool hidden(L"reg.exe");
  ASSERT_TRUE(hidden.Hidden());
  RunResult installed = Run(Setup(L"KorvaneSuite-inno-setup", L"install.log"),
                            {{L"KTR_RECORDER_DELAY_MS", std::wstring(L"3000")}});
  EXPECT_EQ(installed.exitCode, 1u) << "the include's code for an installation it undid" << LogEnd(L"install.log");
  const std::wstring log = Log(L"install.log");
  EXPECT_TRUE(FileSays(log, L"configure exit code 1")) << Narrow(log);
  EXPECT_TRUE(FileSays(log, L"uninstaller exit code 0 (undoing the installation)")) << Narrow(log);
  EXPECT_TRUE(FileSays(log, L"the sample's own step after the installation: not configured"))
      << "the product's code asked the include" << LogEnd(L"install.log");
  EXPECT_TRUE(FileSays(log + L".undo.log", L"unconfigure exit code 0")) << "the uninstaller unconfigured";
  EXPECT_FALSE(FileSays(log, L"still run after")) << "the wait ran out";
  EXPECT_FALSE(FileSays(log + L".undo.log", L"still run after")) << "the uninstaller's wait ran out";
  EXPECT_TRUE(Traced(L"configure exit code 1"));
  EXPECT_TRUE(Traced(L"unconfigure exit code 0"));
  ExpectUnconfigured(install_, {kFirstBuild.version}, Values::kNoneStored);
  EXPECT_FALSE(Exists(install_.product + L"\\setup")) << "the programs' folders were taken back";
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMachineUninstallKey));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMachineProductKey));
  std::vector<std::wstring> looks = ToolLooks(install_);
  EXPECT_FALSE(looks.empty()) << "the slow tools left their records";
  for (const std::wstring& look : looks) {
    EXPECT_EQ(look.find(L".exe: gone"), std::wstring::npos) << Narrow(look);
  }
}

// A failure late in Inno's installation, after every file is laid: the
// variant's own registry entry fails. configure runs only after Inno's
// installation has finished, so it has not run yet: Inno rolls the files
// and entries back, and neither program runs (unconfigure would take the
// release's machine-wide state, which another installation may own).
TEST_F(InnoFlow, FailureAfterTheFilesLeavesNothingAndRunsNeitherProgram) {
  Lay(L"InnoLaterFailure");
  RunResult installed = Run(Setup(L"KorvaneSuite-inno-failing-registration", L"install.log"));
  EXPECT_EQ(installed.exitCode, 5u) << "Inno's code for an installation aborted at one of its error prompts (Abort, "
                                        "the answer /SUPPRESSMSGBOXES gives)"
                                     << LogEnd(L"install.log");
  const std::wstring log = Log(L"install.log");
  EXPECT_TRUE(FileSays(log, L"Error creating registry key")) << Narrow(log);
  EXPECT_TRUE(FileSays(log, L"Rolling back changes.")) << Narrow(log);
  EXPECT_FALSE(Exists(install_.trace)) << "neither program ran";
  ExpectUntouched();
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMachineUninstallKey));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMachineProductKey));
}

// --- Upgrade, and the wait at removal ----------------------------------------

// A second build of the same AppId (another version, version text and
// start-menu name) installs over the first in its folder (the default one:
// this build does not take the folder from Inno's record of the earlier
// installation, which Inno then does not read). Before its files replace
// the first build's, the first build's unconfigure runs from its own files,
// so none of the first build's per-version keys or its folder stays, and
// the second is complete, with one Programs and Features entry. Its removal
// then leaves only what stays by design.
TEST_F(InnoFlow, UpgradeReplacesTheFirstBuildAndItsRemovalLeavesOnlyWhatStays) {
  Lay(L"InnoUpgrade");
  ASSERT_EQ(Run(Setup(L"KorvaneSuite-inno-setup", L"install.log")).exitCode, 0u);
  ASSERT_TRUE(KeyExists(HKEY_CLASSES_ROOT, PerVersionKeys(kFirstBuild.version).front().key));

  RunResult upgraded = Run(Setup(L"KorvaneSuite-inno-upgrade", L"upgrade.log"));
  EXPECT_EQ(upgraded.exitCode, 0u);
  const std::wstring log = Log(L"upgrade.log");
  EXPECT_TRUE(FileSays(log, (L"unconfigure exit code 0 (the earlier installation in " + install_.root + L")").c_str()))
      << Narrow(log);
  ExpectFirstBuildGone(CommonProgramsFolder());
  ExpectConfigured(install_, kSecondBuild);
  auto version = ReadValue(HKEY_LOCAL_MACHINE, kMachineUninstallKey, L"DisplayVersion");
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->Text(), L"18.2.1");

  RunResult removed = Run(Uninstaller(L"remove.log"));
  EXPECT_EQ(removed.exitCode, 0u);
  ExpectUnconfigured(install_, {kFirstBuild.version, kSecondBuild.version});
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMachineUninstallKey));
}

// The same upgrade where /DIR names the first build's folder through a link
// (a junction on Windows; the host's symbolic link here, Wine making no
// junctions): it is the same folder, so the upgrade is in place, the first
// build's unconfigure run from its own files, and nothing of it removed
// through its uninstaller, which would take the folder the new build lays
// its files in.
TEST_F(InnoFlow, UpgradeThroughALinkToTheFirstBuildsFolderIsInPlace) {
  Lay(L"InnoUpgradeThroughALink");
  const Installation first = At(install_.caseFolder + L"\\KorvaneSuite");
  install_ = At(install_.caseFolder + L"\\SuiteLink");
  ASSERT_EQ(Run(Setup(L"KorvaneSuite-inno-setup", L"install.log") + L" /DIR=\"" + first.root + L"\"").exitCode, 0u)
      << LogEnd(L"install.log");
  ExpectConfigured(first, kFirstBuild);
  ASSERT_TRUE(MakeFolderLink(install_.root, first.root));

  RunResult upgraded = Run(Setup(L"KorvaneSuite-inno-upgrade", L"upgrade.log") + L" /DIR=\"" + install_.root + L"\"");
  EXPECT_EQ(upgraded.exitCode, 0u) << LogEnd(L"upgrade.log");
  const std::wstring log = Log(L"upgrade.log");
  EXPECT_TRUE(FileSays(log, (L"unconfigure exit code 0 (the earlier installation in " + first.root + L")").c_str()))
      << LogEnd(L"upgrade.log");
  EXPECT_FALSE(FileSays(log, L"uninstaller exit code")) << LogEnd(L"upgrade.log");
  ExpectFirstBuildGone(CommonProgramsFolder());
  ExpectConfigured(install_, kSecondBuild);
}

// unconfigure returns while its tools still run from the product folder.
// Made slow here (each lives on for three seconds, as real ones may), they
// show what the uninstaller's wait is for: it deletes the files only once
// none of the processes unconfigure started is left, so every tool still
// finds the files it was started on and nothing of the installation stays.
TEST_F(InnoFlow, RemovalWaitsForTheToolsBeforeItDeletesTheirFiles) {
  Lay(L"InnoSlowTools");
  ASSERT_EQ(Run(Setup(L"KorvaneSuite-inno-setup", L"install.log")).exitCode, 0u);
  ForgetRecords();

  RunResult removed = Run(Uninstaller(L"remove.log"), {{L"KTR_RECORDER_DELAY_MS", std::wstring(L"3000")}});
  EXPECT_EQ(removed.exitCode, 0u);
  EXPECT_FALSE(FileSays(Log(L"remove.log"), L"still run after")) << "the wait ran out";
  ExpectToolsFoundTheirFiles(install_);
  ExpectUnconfigured(install_, {kFirstBuild.version});
}

// --- Per user ----------------------------------------------------------------

// A per-user setup (PrivilegesRequired=lowest) run by a user who is not an
// administrator: the installation goes below the user's own Programs
// folder, its Programs and Features entry into HKEY_CURRENT_USER, and the
// programs choose the user's scope: the release root variable in the user's
// store, the shortcut in the user's start menu, nothing in the machine's.
// Its second build finds the earlier installation in the user's scope too
// and unconfigures it first; the removal, by the same user, takes the rest.
TEST_F(InnoFlow, PerUserSetupGivesTheUserScopeAndUpgradesInIt) {
  Lay(L"InnoPerUser", Scope::kUser);
  HANDLE user = CreateNonAdminToken();
  ASSERT_NE(user, nullptr);
  RunResult installed = Run(Setup(L"KorvaneSuite-inno-per-user", L"install.log"), {}, user);
  EXPECT_EQ(installed.exitCode, 0u) << LogEnd(L"install.log");
  ExpectConfigured(install_, kFirstBuild, Scope::kUser);
  auto location = ReadValue(HKEY_CURRENT_USER, kUserUninstallKey, L"InstallLocation");
  ASSERT_TRUE(location.has_value()) << "no Programs and Features entry for the user";
  EXPECT_EQ(location->Text(), install_.root + L"\\");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMachineUninstallKey));

  RunResult upgraded = Run(Setup(L"KorvaneSuite-inno-per-user-upgrade", L"upgrade.log"), {}, user);
  EXPECT_EQ(upgraded.exitCode, 0u) << LogEnd(L"upgrade.log");
  ExpectFirstBuildGone(UserProgramsFolder());
  ExpectConfigured(install_, kSecondBuild, Scope::kUser);

  RunResult removed = Run(Uninstaller(L"remove.log"), {}, user);
  CloseHandle(user);
  EXPECT_EQ(removed.exitCode, 0u);
  EXPECT_TRUE(FileSays(Log(L"remove.log"), L"unconfigure exit code 0"));
  ExpectUnconfigured(install_, {kFirstBuild.version, kSecondBuild.version});
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserUninstallKey));
}

// --- Other configure results, and no uninstaller --------------------------

// configure that does not return 0 for another reason than its exit code 1:
// still running when the run limit (0 s in the variant) is reached, when it
// and every process it started are ended, or not started at all (its file
// is no program). Either fails the installation: the include undoes it with
// the setup's own uninstaller and the setup ends with 1, leaving nothing of
// configure's state and of the files at most configure's copies.
struct UnfinishedConfigure {
  const char* name;
  const wchar_t* setup;
  const wchar_t* logged;
};
class InnoUnfinishedConfigure : public InnoFlow, public ::testing::WithParamInterface<UnfinishedConfigure> {};

TEST_P(InnoUnfinishedConfigure, UndoesTheInstallation) {
  Lay(Widen(std::string("Inno") + GetParam().name).c_str());
  RunResult installed = Run(Setup(GetParam().setup, L"install.log"));
  EXPECT_EQ(installed.exitCode, 1u) << LogEnd(L"install.log");
  const std::wstring log = Log(L"install.log");
  EXPECT_TRUE(FileSays(log, GetParam().logged)) << LogEnd(L"install.log");
  EXPECT_TRUE(FileSays(log, L"uninstaller exit code 0 (undoing the installation)")) << LogEnd(L"install.log");
  EXPECT_TRUE(FileSays(log, L"the sample's own step after the installation: not configured"));
  std::vector<std::wstring> present = StillPresent(ExpectedUnconfigureDeletions(kFirstBuild.version));
  EXPECT_TRUE(present.empty()) << "written after the undo:\n" << Joined(present);
  EXPECT_FALSE(StoredReleaseRoot(true).has_value());
  EXPECT_FALSE(StoredReleaseRoot(false).has_value());
  EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\Korvane"));
  EXPECT_FALSE(Exists(UserProgramsFolder() + L"\\Korvane"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMachineUninstallKey));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMachineProductKey));
  const std::vector<std::wstring> copies = CopiedByConfigure(install_.root);
  for (const std::wstring& file : FilesBelow(install_.root)) {
    EXPECT_NE(std::find(copies.begin(), copies.end(), file), copies.end()) << Narrow(file) << " stayed";
  }
}

const UnfinishedConfigure kUnfinishedConfigures[] = {
    {"StillRunning", L"KorvaneSuite-inno-run-limit", L"configure exit code still running"},
    {"NotStarted", L"KorvaneSuite-inno-unstartable-configure", L"configure exit code not started"},
};
INSTANTIATE_TEST_SUITE_P(Results, InnoUnfinishedConfigure, ::testing::ValuesIn(kUnfinishedConfigures),
                         [](const ::testing::TestParamInfo<UnfinishedConfigure>& info) {
                           return std::string(info.param.name);
                         });

// Uninstallable computed when the setup runs (the variant: no uninstaller
// when the task "nouninstaller" is chosen). Without an uninstaller nothing
// could ever run unconfigure, so configure does not run either: the setup
// ends with 1 and says why, its files laid and nothing registered. With
// one, the same setup configures and its removal unconfigures.
struct ComputedUninstaller {
  const char* name;
  const wchar_t* tasks;
  bool uninstaller;
};
class InnoComputedUninstallable : public InnoFlow, public ::testing::WithParamInterface<ComputedUninstaller> {};

TEST_P(InnoComputedUninstallable, ConfiguresOnlyWithAnUninstaller) {
  Lay(Widen(std::string("InnoUninstallable") + GetParam().name).c_str());
  RunResult installed = Run(Setup(L"KorvaneSuite-inno-computed-uninstallable", L"install.log") + GetParam().tasks);
  const std::wstring log = Log(L"install.log");
  if (!GetParam().uninstaller) {
    EXPECT_EQ(installed.exitCode, 1u) << LogEnd(L"install.log");
    EXPECT_TRUE(FileSays(log, L"configure not run: this setup made no uninstaller")) << LogEnd(L"install.log");
    EXPECT_TRUE(FileSays(log, L"the sample's own step after the installation: not configured"));
    EXPECT_FALSE(Exists(install_.trace)) << "a program ran";
    EXPECT_EQ(MissingValues(ExpectedConfigureValues(install_.root, kFirstBuild.version)).size(), 119u);
    EXPECT_FALSE(StoredReleaseRoot(true).has_value());
    EXPECT_FALSE(StoredReleaseRoot(false).has_value());
    EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\Korvane"));
    EXPECT_FALSE(Exists(UserProgramsFolder() + L"\\Korvane"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMachineUninstallKey));
    EXPECT_EQ(FilesBelow(install_.root), Sorted(PackageFiles(install_.root))) << "laid, not registered, no uninstaller";
    return;
  }
  EXPECT_EQ(installed.exitCode, 0u) << LogEnd(L"install.log");
  ExpectConfigured(install_, kFirstBuild);
  RunResult removed = Run(Uninstaller(L"remove.log"));
  EXPECT_EQ(removed.exitCode, 0u);
  ExpectUnconfigured(install_, {kFirstBuild.version});
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMachineUninstallKey));
}

const ComputedUninstaller kComputedUninstallers[] = {
    {"WithUninstaller", L"", true},
    {"WithoutUninstaller", L" /TASKS=nouninstaller", false},
};
INSTANTIATE_TEST_SUITE_P(Tasks, InnoComputedUninstallable, ::testing::ValuesIn(kComputedUninstallers),
                         [](const ::testing::TestParamInfo<ComputedUninstaller>& info) {
                           return std::string(info.param.name);
                         });

// --- An earlier installation in another folder or install mode ------------

// The checks of an upgrade that moved: the new build whole in its folder,
// nothing of the earlier build's configuration (its per-version keys, its
// start-menu folder), of the earlier folder only configure's copies (which
// stay by design), and one Programs and Features entry, the new build's.
void ExpectMovedUpgrade(const Installation& now, const Installation& earlier, bool nowPerMachine) {
  ExpectConfigured(now, kSecondBuild);
  ExpectFirstBuildGone(CommonProgramsFolder());
  EXPECT_EQ(FilesBelow(earlier.root), Sorted(CopiedByConfigure(earlier.root)))
      << "the earlier installation was not removed";
  EXPECT_EQ(EntryLocation(nowPerMachine), now.root + L"\\");
  EXPECT_FALSE(EntryLocation(!nowPerMachine).has_value()) << "the earlier installation's entry stayed";
}

// A second build of the AppId whose default folder is another
// (UsePreviousAppDir=no, "Korvane Suite 18.2.1"): before it lays a file the
// include removes the first build through its own uninstaller, which runs
// its unconfigure while its files are its own and takes its files, its
// uninstaller and its entry. Were that uninstaller left, running it later
// would unconfigure the new build and take its entry: it is run here if it
// is there. The new build's removal then leaves only what stays by design.
TEST_F(InnoFlow, UpgradeIntoAnotherFolderRemovesTheEarlierInstallation) {
  Lay(L"InnoUpgradeElsewhere");
  const Installation earlier = install_;
  install_ = At(earlier.root + L" 18.2.1");
  ASSERT_EQ(Run(Setup(L"KorvaneSuite-inno-setup", L"install.log")).exitCode, 0u);
  ExpectConfigured(earlier, kFirstBuild);

  RunResult upgraded = Run(Setup(L"KorvaneSuite-inno-upgrade-elsewhere", L"upgrade.log"));
  EXPECT_EQ(upgraded.exitCode, 0u) << LogEnd(L"upgrade.log");
  EXPECT_TRUE(FileSays(Log(L"upgrade.log"), (L"uninstaller exit code 0 (the earlier installation in " + earlier.root).c_str()))
      << LogEnd(L"upgrade.log");
  ExpectMovedUpgrade(install_, earlier, true);
  const std::wstring earlierUninstaller = earlier.root + L"\\unins000.exe";
  if (Exists(earlierUninstaller)) {
    ADD_FAILURE() << "the earlier installation's uninstaller stayed: running it";
    Run(L"\"" + earlierUninstaller + L"\" /VERYSILENT /SUPPRESSMSGBOXES");
    ExpectConfigured(install_, kSecondBuild);
    EXPECT_EQ(EntryLocation(true), install_.root + L"\\") << "the earlier uninstaller took the new build's entry";
  }

  RunResult removed = Run(Uninstaller(L"remove.log"));
  EXPECT_EQ(removed.exitCode, 0u);
  ExpectUnconfigured(install_, {kFirstBuild.version, kSecondBuild.version});
  EXPECT_EQ(FilesBelow(earlier.root), Sorted(CopiedByConfigure(earlier.root)));
  EXPECT_FALSE(EntryLocation(true).has_value());
  EXPECT_FALSE(EntryLocation(false).has_value());
}

// A setup elevated above the user (every setup under Wine: its token is the
// full half of a split one, as UAC gives an administrator's elevated setup)
// that meets an earlier installation per user stops before it changes
// anything rather than run a program that installation's record names
// (HKCU and the user's own folder, which any program of the user can change
// without those rights): Inno's exit code 7 for a setup stopped while
// preparing, and a message that says why and what to do. The earlier build
// stays whole with its entry; nothing of this build is laid.
void ExpectRefusedOverPerUser(const RunResult& refused, const std::wstring& log, const Installation& earlier,
                              const wchar_t* program, const wchar_t* advice, const std::string& logEnd) {
  EXPECT_EQ(refused.exitCode, 7u) << logEnd;
  EXPECT_TRUE(FileSays(log, (L"An earlier installation of this product for the current user only is in " + earlier.root +
                             L". This setup runs with administrator rights and does not run " + earlier.root + program)
                                .c_str()))
      << logEnd;
  EXPECT_TRUE(FileSays(log, advice)) << logEnd;
  ExpectConfigured(earlier, kFirstBuild);
  EXPECT_EQ(EntryLocation(false), earlier.root + L"\\");
  EXPECT_FALSE(EntryLocation(true).has_value());
}

// A setup of either install mode (PrivilegesRequiredOverridesAllowed), its
// first build in one mode, its second in the other, each in that mode's
// default folder, as the same administrator. (Under Wine the setup is
// always elevated, so the programs choose machine scope both times; the
// switch changes the install mode: the entry's hive and the folder.) The
// earlier installation per machine is found in the other mode's entry and
// removed through its uninstaller before the second build lays a file. The
// earlier installation per user is not: the elevated setup stops (above),
// and the user removes it first, as the message asks, through its own
// uninstaller (on Windows from Programs and Features, with the user's own
// rights); the second build then installs. Its removal leaves only what
// stays by design.
struct ModeChange {
  const char* name;
  bool firstPerMachine;
};
class InnoModeChange : public InnoFlow, public ::testing::WithParamInterface<ModeChange> {};

TEST_P(InnoModeChange, RemovesTheEarlierInstallationOfTheOtherMode) {
  const bool firstPerMachine = GetParam().firstPerMachine;
  Lay(Widen(std::string("InnoMode") + GetParam().name).c_str());
  const Installation machine = install_;
  const Installation user = At(PerUserRoot());
  const Installation& earlier = firstPerMachine ? machine : user;
  install_ = firstPerMachine ? user : machine;
  const std::wstring firstMode = firstPerMachine ? L" /ALLUSERS" : L" /CURRENTUSER";
  const std::wstring secondMode = firstPerMachine ? L" /CURRENTUSER" : L" /ALLUSERS";
  const std::wstring upgrade = Setup(L"KorvaneSuite-inno-either-mode-upgrade", L"upgrade.log") + secondMode;

  RunResult installed = Run(Setup(L"KorvaneSuite-inno-either-mode", L"install.log") + firstMode);
  ASSERT_EQ(installed.exitCode, 0u) << LogEnd(L"install.log");
  ExpectConfigured(earlier, kFirstBuild);
  ASSERT_EQ(EntryLocation(firstPerMachine), earlier.root + L"\\");

  if (!firstPerMachine) {
    RunResult refused = Run(Setup(L"KorvaneSuite-inno-either-mode-upgrade", L"refused.log") + secondMode);
    ExpectRefusedOverPerUser(refused, Log(L"refused.log"), earlier, L"\\unins000.exe",
                             L"Nothing was changed: remove the earlier installation from Programs and Features first",
                             LogEnd(L"refused.log"));
    EXPECT_FALSE(Exists(machine.root)) << "the per-machine build laid files";
    RunResult removedFirst = Run(L"\"" + earlier.root + L"\\unins000.exe\" /VERYSILENT /SUPPRESSMSGBOXES");
    ASSERT_EQ(removedFirst.exitCode, 0u);
    ASSERT_FALSE(EntryLocation(false).has_value());
  }

  RunResult upgraded = Run(upgrade);
  EXPECT_EQ(upgraded.exitCode, 0u) << LogEnd(L"upgrade.log");
  if (firstPerMachine) {
    EXPECT_TRUE(FileSays(Log(L"upgrade.log"), (L"uninstaller exit code 0 (the earlier installation in " + earlier.root).c_str()))
        << LogEnd(L"upgrade.log");
  }
  ExpectMovedUpgrade(install_, earlier, !firstPerMachine);

  RunResult removed = Run(Uninstaller(L"remove.log"));
  EXPECT_EQ(removed.exitCode, 0u);
  ExpectUnconfigured(install_, {kFirstBuild.version, kSecondBuild.version});
  EXPECT_FALSE(EntryLocation(true).has_value());
  EXPECT_FALSE(EntryLocation(false).has_value());
}

const ModeChange kModeChanges[] = {{"MachineThenUser", true}, {"UserThenMachine", false}};
INSTANTIATE_TEST_SUITE_P(Modes, InnoModeChange, ::testing::ValuesIn(kModeChanges),
                         [](const ::testing::TestParamInfo<ModeChange>& info) { return std::string(info.param.name); });

// An earlier installation per machine, and a per-user setup run by a user
// who is not an administrator (a token whose Administrators group is for
// denial only, as UAC gives an administrator's unelevated setup): it can
// neither run that installation's uninstaller nor undo its registration,
// so it stops before it changes anything (Inno's exit code 7 for a setup
// stopped while preparing) and says why. The first build stays whole, with
// its entry; nothing of the second is laid. (Wine does not enforce access
// rights: what it shows is the setup's own decision, not Windows' refusal.)
TEST_F(InnoFlow, EarlierPerMachineInstallationStopsASetupWithoutAdministratorRights) {
  Lay(L"InnoUnreachable");
  ASSERT_EQ(Run(Setup(L"KorvaneSuite-inno-setup", L"install.log")).exitCode, 0u);
  HANDLE user = CreateNonAdminToken();
  ASSERT_NE(user, nullptr);
  RunResult refused = Run(Setup(L"KorvaneSuite-inno-per-user-upgrade", L"upgrade.log"), {}, user);
  CloseHandle(user);
  EXPECT_EQ(refused.exitCode, 7u) << LogEnd(L"upgrade.log");
  EXPECT_TRUE(FileSays(Log(L"upgrade.log"),
                       (L"An earlier installation of this product for all users is in " + install_.root +
                        L". This setup runs without administrator rights")
                           .c_str()))
      << LogEnd(L"upgrade.log");
  ExpectConfigured(install_, kFirstBuild);
  EXPECT_EQ(EntryLocation(true), install_.root + L"\\");
  EXPECT_FALSE(EntryLocation(false).has_value());
  EXPECT_FALSE(Exists(PerUserRoot())) << "the per-user build laid files";
}

// A per-user setup run elevated (under Wine every setup is; on Windows one
// started from an elevated prompt) over its own per-user installation in the
// same folder: the upgrade in place would run that installation's
// unconfigure.exe, which its per-user record and folder name. The setup
// stops as above, and says to run it without administrator rights.
TEST_F(InnoFlow, ElevatedPerUserSetupRunsNoProgramOfItsEarlierInstallation) {
  Lay(L"InnoElevatedPerUser", Scope::kUser);
  ASSERT_EQ(Run(Setup(L"KorvaneSuite-inno-either-mode", L"install.log") + L" /CURRENTUSER").exitCode, 0u)
      << LogEnd(L"install.log");
  RunResult refused = Run(Setup(L"KorvaneSuite-inno-either-mode-upgrade", L"upgrade.log") + L" /CURRENTUSER");
  ExpectRefusedOverPerUser(refused, Log(L"upgrade.log"), install_, L"\\krmx\\setup\\x86\\bin\\unconfigure.exe",
                           L"Nothing was changed: run this setup without administrator rights, or undo the earlier "
                           L"installation first",
                           LogEnd(L"upgrade.log"));
  EXPECT_FALSE(FileSays(Log(L"upgrade.log"), L"unconfigure exit code")) << LogEnd(L"upgrade.log");
}

}  // namespace

}  // namespace ktr
