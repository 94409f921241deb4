// The programs under real installer engines, wired as the shipped Krmx.wxi
// and Krmx.nsh wire them: the sample's MSI packages installed, repaired,
// upgraded and removed by msiexec, and its NSIS installer and uninstaller,
// each case in a fresh copy of the prefix. The engine's process ends before
// the programs' children do, so every run awaits the engine's whole tree;
// then each flow's end state is compared with what it must leave: the
// registry, both environment stores, both start menus and the files.
//
// What Wine cannot show, and what holds on Windows instead (README, "Running
// the programs from your installer"):
// - msiexec /f cannot repair here (product-code handling is not
//   implemented): repairs run through REINSTALL=ALL REINSTALLMODE=omus,
//   which set the same REINSTALL property the include's conditions read.
// - UPGRADINGPRODUCTCODE is never set here; the include does not use it.
// - The no-impersonate bit is ignored here: the programs run as the user
//   who started msiexec, an administrator in these prefixes, so the machine
//   scope they choose is the one LocalSystem gets on Windows.
// - A failed installation's rollback takes the files back before it runs
//   the rollback action (Windows runs the rollback script backwards, the
//   action first), so here KrmxConfigureRollback finds no unconfigure.exe.
#include "e2e.h"
#include "packaged.h"

#include <msi.h>

#include <algorithm>
#include <set>

namespace ktr {

namespace {

constexpr wchar_t kUpgradeCode[] = L"{6F3B8B52-2C0D-4E41-9A37-7D4C2E8B1A18}";
constexpr wchar_t kNsisUninstallKey[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KorvaneSuiteKRMX182";

std::wstring Package(const wchar_t* file) { return SampleFolder() + L"\\" + file; }

std::wstring MsiLine(const wchar_t* verb, const wchar_t* package, const Installation& i, const wchar_t* log,
                     const wchar_t* properties = L"") {
  return L"msiexec.exe " + std::wstring(verb) + L" \"" + Package(package) + L"\" " + properties + L" /qn /l*v \"" +
         i.caseFolder + L"\\" + log + L"\"";
}

// The products of the sample's UpgradeCode that Windows Installer has
// registered, by their versions.
std::vector<std::wstring> InstalledSampleVersions() {
  std::vector<std::wstring> versions;
  wchar_t product[39];
  for (DWORD index = 0; MsiEnumRelatedProductsW(kUpgradeCode, 0, index, product) == ERROR_SUCCESS; ++index) {
    wchar_t version[64] = L"";
    DWORD size = 64;
    MsiGetProductInfoW(product, INSTALLPROPERTY_VERSIONSTRING, version, &size);
    versions.push_back(version);
  }
  return Sorted(versions);
}

class Flow : public ::testing::Test {
 protected:
  void Lay(const wchar_t* caseName) {
    install_ = PackagedInstallation(caseName);
    SetNetFrameworkKey(L"Client", install_.netfx);
    DeleteFileW(NsisLog().c_str());
  }
  RunResult Run(const std::wstring& line, EnvChanges env = {}) {
    env.emplace_back(L"KTR_SETUP_LOG", install_.trace);
    RunResult run = RunTree(line, env, 300000);
    EXPECT_TRUE(run.started) << Narrow(line);
    EXPECT_TRUE(run.treeEnded) << Narrow(line) << ": the engine's tree did not end; still running:"
                               << StillRunningText(run);
    return run;
  }
  std::wstring Log(const wchar_t* name) const { return install_.caseFolder + L"\\" + name; }
  static std::wstring NsisLog() {
    return GetEnv(L"TEMP").value_or(L"C:\\windows\\temp") + L"\\KorvaneSuite-setup.log";
  }
  std::wstring NsisSetup() const { return L"\"" + Package(L"KorvaneSuite-setup.exe") + L"\" /S"; }
  std::wstring NsisUninstall() const { return L"\"" + install_.root + L"\\uninstall.exe\" /S"; }
  void ForgetRecords() {
    RemoveTree(install_.product + L"\\records");
    RemoveTree(install_.netfx + L"\\records");
  }
  bool Traced(const wchar_t* event) const {
    std::vector<std::wstring> events = TraceEvents(install_.trace);
    return std::find(events.begin(), events.end(), event) != events.end();
  }
  Installation install_;
};

// --- Both engines: install, removal, configure's exit code 1 ---------------

struct Engine {
  const char* name;
  std::wstring (*installLine)(const Installation&);
  std::wstring (*removeLine)(const Installation&);
  // The log that records the programs' results, and what it says when
  // configure succeeded, when unconfigure ran, and when configure failed.
  std::wstring (*log)(const Installation&, bool removal);
  const wchar_t* configured;
  const wchar_t* unconfigured;
  std::vector<const wchar_t*> configureFailed;  // any of these
  std::vector<DWORD> failedInstallExit;          // any of these
  // Whether this platform lets the package's undoing of configure run: see
  // the MSI row.
  bool undoRunsHere;
  // Files the engine leaves after removal beside configure's copies.
  bool uninstallerStays;
};

const Engine kEngines[] = {
    {"Msi",
     [](const Installation& i) { return MsiLine(L"/i", L"KorvaneSuite.msi", i, L"install.log"); },
     [](const Installation& i) { return MsiLine(L"/x", L"KorvaneSuite.msi", i, L"remove.log"); },
     [](const Installation& i, bool removal) { return i.caseFolder + (removal ? L"\\remove.log" : L"\\install.log"); },
     L": KrmxConfigure. Return value 1.", L": KrmxUnconfigure. Return value 1.",
     // Windows logs a failed action as "Return value 3." and ends with 1603;
     // Wine's msiexec logs "Return value 0." and ends with 1627.
     {L": KrmxConfigure. Return value 3.", L": KrmxConfigure. Return value 0."}, {1603, 1627},
     // Windows runs the rollback script in the reverse order of its
     // entries, so KrmxConfigureRollback (sequenced before KrmxConfigure)
     // runs while unconfigure.exe is still installed. Wine's msi takes the
     // installed files back first and then cannot find unconfigure.exe
     // ("can't find executable"), so here the rollback action is attempted
     // but does not run.
     false, false},
    {"Nsis", [](const Installation&) { return L"\"" + Package(L"KorvaneSuite-setup.exe") + L"\" /S"; },
     [](const Installation& i) { return L"\"" + i.root + L"\\uninstall.exe\" /S"; },
     [](const Installation&, bool) { return GetEnv(L"TEMP").value_or(L"C:\\windows\\temp") + L"\\KorvaneSuite-setup.log"; },
     L"configure exit code 0", L"unconfigure exit code 0", {L"configure exit code 1"}, {1}, true, false},
};

class Installer : public Flow, public ::testing::WithParamInterface<Engine> {
 protected:
  void SetUp() override { Lay(Widen(GetParam().name).c_str()); }
  bool LogSays(bool removal, const wchar_t* text) const { return FileSays(GetParam().log(install_, removal), text); }
  bool LogSaysOneOf(bool removal, const std::vector<const wchar_t*>& texts) const {
    return std::any_of(texts.begin(), texts.end(), [&](const wchar_t* text) { return LogSays(removal, text); });
  }
};

TEST_P(Installer, InstallRunsConfigureAndRemovalRunsUnconfigure) {
  const Engine& engine = GetParam();
  RunResult installed = Run(engine.installLine(install_));
  EXPECT_EQ(installed.exitCode, 0u);
  EXPECT_TRUE(LogSays(false, engine.configured)) << Narrow(engine.log(install_, false));
  ExpectConfigured(install_, kFirstBuild);
  EXPECT_EQ(Sorted(Recorded(install_.product, L"GACInstall.exe")), Sorted(ExpectedGacInstallLines(install_.root)));
  EXPECT_EQ(Recorded(install_.product, L"ngenwrapper.exe"), std::vector<std::wstring>{ExpectedNgenInstallLine(install_.root)});
  EXPECT_EQ(Recorded(install_.netfx, L"RegAsm.exe").size(), 1u);
  EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, L"Software\\KtrTest\\ThumbnailHandler", L"Registered").has_value());
  ForgetRecords();

  RunResult removed = Run(engine.removeLine(install_));
  EXPECT_EQ(removed.exitCode, 0u);
  EXPECT_TRUE(LogSays(true, engine.unconfigured)) << Narrow(engine.log(install_, true));
  ExpectUnconfigured(install_, {kFirstBuild.version});
  EXPECT_EQ(Sorted(Recorded(install_.product, L"GACInstall.exe")), Sorted(ExpectedGacRemovalLines(install_.root)));
  EXPECT_EQ(Recorded(install_.product, L"ngenwrapper.exe"), std::vector<std::wstring>{ExpectedNgenUninstallLine(install_.root)});
  EXPECT_EQ(Recorded(install_.netfx, L"RegAsm.exe").size(), 1u);
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, L"Software\\KtrTest\\ThumbnailHandler", L"Registered").has_value());
}

// configure returns 1 when the release key cannot be handed to reg.exe; a
// Windows folder without reg.exe, set in the engine's environment, makes it
// so inside the installer. The package then fails, runs unconfigure to undo
// configure, and takes its files back.
TEST_P(Installer, ConfigureExitCodeOneFailsTheInstallationAndUndoesIt) {
  const Engine& engine = GetParam();
  std::wstring elsewhere = install_.caseFolder + L"\\NoWindows";
  CreateDirectoryW(elsewhere.c_str(), nullptr);
  RunResult installed = Run(engine.installLine(install_), {{L"WinDir", elsewhere}});
  const std::vector<DWORD>& failed = engine.failedInstallExit;
  EXPECT_NE(std::find(failed.begin(), failed.end(), installed.exitCode), failed.end()) << installed.exitCode;
  EXPECT_TRUE(LogSaysOneOf(false, engine.configureFailed)) << Narrow(engine.log(install_, false));
  EXPECT_TRUE(Traced(L"configure exit code 1"));
  EXPECT_FALSE(Exists(install_.configure)) << "the installation's files were taken back";
  EXPECT_FALSE(Exists(install_.product + L"\\version.txt"));
  EXPECT_FALSE(Exists(install_.binFolder)) << "and its folders";
  if (engine.undoRunsHere) {
    EXPECT_TRUE(Traced(L"unconfigure exit code 0"));
    EXPECT_FALSE(StoredReleaseRoot(true).has_value()) << "unconfigure -INSTALL undid configure's variable";
    EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\Korvane")) << "and its shortcut";
  } else {
    EXPECT_TRUE(LogSays(false, L"KrmxConfigureRollback")) << "the rollback action was attempted";
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Installer, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<Engine>& info) { return std::string(info.param.name); });

// --- MSI: repair, upgrade, a failed removal --------------------------------

class MsiFlow : public Flow {};

// A repair brings back what configure made and someone deleted: configure
// runs again on REINSTALL (it is idempotent), so the repaired state is a
// fresh installation's. Through REINSTALL=ALL, as Wine's msiexec /f cannot
// repair; on Windows /f sets the same property.
TEST_F(MsiFlow, RepairRestoresTheShortcutAReleaseValueAndTheVariable) {
  Lay(L"MsiRepair");
  ASSERT_EQ(Run(MsiLine(L"/i", L"KorvaneSuite.msi", install_, L"install.log")).exitCode, 0u);
  ASSERT_TRUE(DeleteFileW((CommonProgramsFolder() + L"\\" + kSampleStartMenuFolder + L"\\" + kSampleShortcut).c_str()));
  DeleteValue(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182", L"Path");
  DeleteValue(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager\\Environment", L"KTR_ROOT182");
  ASSERT_FALSE(StoredReleaseRoot(true).has_value());
  ASSERT_FALSE(ReadValue(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182", L"Path").has_value());

  RunResult repaired =
      Run(MsiLine(L"/i", L"KorvaneSuite.msi", install_, L"repair.log", L"REINSTALL=ALL REINSTALLMODE=omus"));
  EXPECT_EQ(repaired.exitCode, 0u);
  EXPECT_TRUE(FileSays(Log(L"repair.log"), L": KrmxConfigure. Return value 1.")) << Narrow(Log(L"repair.log"));
  ExpectConfigured(install_, kFirstBuild);
  EXPECT_EQ(InstalledSampleVersions(), std::vector<std::wstring>{L"18.2.0"});
}

// A second build (higher version, another version text and start-menu
// name) removes the first right after InstallInitialize, whose unconfigure
// then still reads the first build's files: none of the first build's
// per-version keys or its folder stays, and the second is complete. Its
// removal then leaves only what stays by design.
TEST_F(MsiFlow, UpgradeReplacesTheFirstBuildAndItsRemovalLeavesOnlyWhatStays) {
  Lay(L"MsiUpgrade");
  ASSERT_EQ(Run(MsiLine(L"/i", L"KorvaneSuite.msi", install_, L"install.log")).exitCode, 0u);
  ASSERT_TRUE(KeyExists(HKEY_CLASSES_ROOT, PerVersionKeys(kFirstBuild.version).front().key));

  RunResult upgraded = Run(MsiLine(L"/i", L"KorvaneSuite-upgrade.msi", install_, L"upgrade.log"));
  EXPECT_EQ(upgraded.exitCode, 0u);
  EXPECT_EQ(InstalledSampleVersions(), std::vector<std::wstring>{L"18.2.1"}) << "the first build was removed";
  std::vector<std::wstring> old = StillPresent(PerVersionKeys(kFirstBuild.version));
  EXPECT_TRUE(old.empty()) << "the first build's per-version keys stayed:\n" << Joined(old);
  EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\" + kFirstBuild.menuFolder)) << "the first build's folder stayed";
  ExpectConfigured(install_, kSecondBuild);

  RunResult removed = Run(MsiLine(L"/x", L"KorvaneSuite-upgrade.msi", install_, L"remove.log"));
  EXPECT_EQ(removed.exitCode, 0u);
  EXPECT_TRUE(InstalledSampleVersions().empty());
  ExpectUnconfigured(install_, {kFirstBuild.version, kSecondBuild.version});
}

// A removal that fails right after unconfigure (the variant's failing
// step): the rollback runs configure again, so the product stays installed
// and configured, its files untouched. A failure after RemoveFiles cannot be
// shown here: Wine's rollback brings back one file and stops there, without
// the rollback action; Windows brings back every file and then runs
// configure.
TEST_F(MsiFlow, RemovalThatFailsAfterUnconfigureLeavesItConfigured) {
  Lay(L"MsiFailedRemoval");
  ASSERT_EQ(Run(MsiLine(L"/i", L"KorvaneSuite-failing-removal.msi", install_, L"install.log")).exitCode, 0u);

  RunResult removed = Run(MsiLine(L"/x", L"KorvaneSuite-failing-removal.msi", install_, L"remove.log"));
  EXPECT_NE(removed.exitCode, 0u);
  EXPECT_TRUE(FileSays(Log(L"remove.log"), L": KrmxUnconfigure. Return value 1.")) << "unconfigure ran first";
  // Windows keeps the product registered, as if the removal had not been
  // tried; Wine's rollback does not restore the registration
  // (InstalledSampleVersions() is empty here), so only the installation
  // itself is compared.
  ExpectConfigured(install_, kFirstBuild);
}

// --- NSIS: failures, slow tools, uninstall then install --------------------

class NsisFlow : public Flow {
 protected:
  void ExpectNoUninstallEntry() { EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kNsisUninstallKey)); }
  void ExpectUninstallEntry() {
    auto quiet = ReadValue(HKEY_LOCAL_MACHINE, kNsisUninstallKey, L"QuietUninstallString");
    auto plain = ReadValue(HKEY_LOCAL_MACHINE, kNsisUninstallKey, L"UninstallString");
    ASSERT_TRUE(quiet && plain) << "no Programs and Features entry";
    EXPECT_EQ(quiet->Text(), L"\"" + install_.root + L"\\uninstall.exe\" /S");
    EXPECT_EQ(plain->Text(), L"\"" + install_.root + L"\\uninstall.exe\"");
  }
};

TEST_F(NsisFlow, InstallWritesTheProgramsAndFeaturesEntry) {
  Lay(L"NsisEntry");
  ASSERT_EQ(Run(NsisSetup()).exitCode, 0u);
  ExpectUninstallEntry();
  RunResult removed = Run(NsisUninstall());
  EXPECT_EQ(removed.exitCode, 0u);
  ExpectNoUninstallEntry();
}

// A failure after the files: a later section (the uninstall information)
// that cannot be written, or a file of the first section. The installer
// ends with 2; .onInstFailed undoes configure if it ran, waits for the
// programs' processes and takes back every file and folder it laid.
struct LaterFailure {
  const char* name;
  const wchar_t* planted;  // a folder where the installer must write a file
  bool configureRuns;
};
class NsisFailure : public NsisFlow, public ::testing::WithParamInterface<LaterFailure> {};

TEST_P(NsisFailure, LeavesNothingButWhatStaysByDesign) {
  const LaterFailure& failure = GetParam();
  Lay(Widen(failure.name).c_str());
  const std::wstring planted = install_.root + L"\\" + failure.planted;
  for (size_t at = planted.find(L'\\', 3); at != std::wstring::npos; at = planted.find(L'\\', at + 1)) {
    CreateDirectoryW(planted.substr(0, at).c_str(), nullptr);
  }
  ASSERT_TRUE(CreateDirectoryW(planted.c_str(), nullptr));

  RunResult installed = Run(NsisSetup());
  EXPECT_EQ(installed.exitCode, 2u) << "NSIS's code for an installation aborted by the script";
  EXPECT_EQ(FileSays(NsisLog(), L"configure exit code 0"), failure.configureRuns);
  ExpectNoUninstallEntry();
  EXPECT_FALSE(Exists(install_.binFolder)) << "the programs' folders were taken back";
  if (failure.configureRuns) {
    EXPECT_TRUE(FileSays(NsisLog(), L"unconfigure exit code 0 (undoing a failed installation)"));
    ExpectUnconfigured(install_, {kFirstBuild.version});
  } else {
    // unconfigure does not run either: the release's machine-wide state
    // may belong to another installation of it.
    EXPECT_FALSE(Exists(install_.trace)) << "neither program ran";
    std::vector<std::wstring> left = FilesBelow(install_.root);
    EXPECT_TRUE(left.empty()) << Joined(left);
  }
  EXPECT_TRUE(Exists(planted));
}

const LaterFailure kLaterFailures[] = {
    {"LaterSection", L"uninstall.exe", true},
    {"FileOfTheFirstSection", L"krmx\\version.txt", false},
};
INSTANTIATE_TEST_SUITE_P(Failures, NsisFailure, ::testing::ValuesIn(kLaterFailures),
                         [](const ::testing::TestParamInfo<LaterFailure>& info) { return std::string(info.param.name); });

// configure's exit code 1 (no reg.exe in the installer's Windows folder):
// .onInstFailed runs unconfigure -INSTALL, waits for every process the two
// programs started, and only then deletes. Slow tools (each living on for
// three seconds) still find their files, and neither a folder of the
// programs nor a tool's file stays.
struct Speed {
  const char* name;
  const wchar_t* delayMs;  // null: the tools end at once
};
class NsisConfigureFailure : public NsisFlow, public ::testing::WithParamInterface<Speed> {};

TEST_P(NsisConfigureFailure, LeavesNoFolderAndNoToolFile) {
  Lay((L"NsisConfigureFails" + Widen(GetParam().name)).c_str());
  std::wstring elsewhere = install_.caseFolder + L"\\NoWindows";
  CreateDirectoryW(elsewhere.c_str(), nullptr);
  EnvChanges env = {{L"WinDir", elsewhere}};
  if (GetParam().delayMs) env.emplace_back(L"KTR_RECORDER_DELAY_MS", std::wstring(GetParam().delayMs));

  RunResult installed = Run(NsisSetup(), env);
  EXPECT_EQ(installed.exitCode, 1u);
  EXPECT_TRUE(FileSays(NsisLog(), L"configure exit code 1"));
  EXPECT_TRUE(FileSays(NsisLog(), L"unconfigure exit code 0 (undoing a failed installation)"));
  EXPECT_FALSE(FileSays(NsisLog(), L"still run after")) << "the wait ran out";
  EXPECT_FALSE(Exists(install_.product + L"\\setup")) << "the programs' folders were taken back";
  EXPECT_FALSE(Exists(install_.product + L"\\GACInstall.exe"));
  EXPECT_FALSE(Exists(install_.product + L"\\ngenwrapper.exe"));
  ExpectUnconfigured(install_, {kFirstBuild.version}, Values::kNoneStored);
  ExpectNoUninstallEntry();
  // Every tool that started saw its own executable until it ended.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((install_.product + L"\\records\\*.after").c_str(), &found);
  if (GetParam().delayMs) {
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
  }
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring look = Widen(ReadBytes(install_.product + L"\\records\\" + found.cFileName));
    EXPECT_EQ(look.find(L".exe: gone"), std::wstring::npos) << Narrow(look);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

const Speed kSpeeds[] = {{"Tools", nullptr}, {"SlowTools", L"3000"}};
INSTANTIATE_TEST_SUITE_P(Speeds, NsisConfigureFailure, ::testing::ValuesIn(kSpeeds),
                         [](const ::testing::TestParamInfo<Speed>& info) { return std::string(info.param.name); });

// "Uninstall, then install" in one script: with _?= the uninstaller runs in
// place and returns when it is done (without it, it returns at once and
// works on from a copy of itself, deleting the new installation's files),
// so the script deletes the uninstaller itself and then installs. The end
// state is a fresh installation's, exactly.
TEST_F(NsisFlow, UninstallThenInstallInOneScriptEndsAsAFreshInstallation) {
  Lay(L"NsisReinstall");
  ASSERT_EQ(Run(NsisSetup()).exitCode, 0u);
  ForgetRecords();
  const std::wstring script = install_.caseFolder + L"\\reinstall.cmd";
  WriteBytes(script, Narrow(L"@echo off\r\n"
                            L"\"" + install_.root + L"\\uninstall.exe\" /S _?=" + install_.root + L"\r\n"
                            L"if errorlevel 1 exit /b 1\r\n"
                            L"del \"" + install_.root + L"\\uninstall.exe\"\r\n"
                            L"rmdir \"" + install_.root + L"\"\r\n"
                            L"\"" + Package(L"KorvaneSuite-setup.exe") + L"\" /S\r\n"
                            L"exit /b %errorlevel%\r\n"));
  RunResult reinstalled = Run(L"cmd.exe /c \"" + script + L"\"", {{L"KTR_RECORDER_DELAY_MS", std::wstring(L"1000")}});
  EXPECT_EQ(reinstalled.exitCode, 0u);
  EXPECT_TRUE(FileSays(NsisLog(), L"unconfigure exit code 0"));
  ExpectConfigured(install_, kFirstBuild);
  EXPECT_TRUE(Exists(install_.root + L"\\uninstall.exe"));
  ExpectUninstallEntry();
  EXPECT_EQ(Sorted(Recorded(install_.product, L"GACInstall.exe")),
            Sorted([&] {
              std::vector<std::wstring> both = ExpectedGacRemovalLines(install_.root);
              for (const std::wstring& line : ExpectedGacInstallLines(install_.root)) both.push_back(line);
              return both;
            }()))
      << "the old installation's removals, then the new one's installs";
}

// unconfigure returns while its tools still run from the product folder.
// Made slow here (each lives on for three seconds, as real ones may), they
// show what the NSIS uninstaller's wait is for: it deletes the files only
// once none of the processes unconfigure started is left, so every tool
// still finds the files it was started on and nothing of the installation
// stays behind.
TEST_F(NsisFlow, RemovalWaitsForTheToolsBeforeItDeletesTheirFiles) {
  Lay(L"NsisSlowTools");
  ASSERT_EQ(Run(NsisSetup()).exitCode, 0u);
  ForgetRecords();

  RunResult removed = Run(NsisUninstall(), {{L"KTR_RECORDER_DELAY_MS", std::wstring(L"3000")}});
  EXPECT_EQ(removed.exitCode, 0u);
  ExpectToolsFoundTheirFiles(install_);
  ExpectUnconfigured(install_, {kFirstBuild.version});
}

}  // namespace

}  // namespace ktr
