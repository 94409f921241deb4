// The programs under real installer engines, wired as the shipped Krmx.wxi
// and Krmx.nsh wire them: the sample's MSI packages installed, repaired,
// upgraded and removed by msiexec, and its NSIS installer and uninstaller,
// each case in a fresh copy of the prefix. The engine's process ends before
// the programs' children do, so every run awaits the engine's whole tree;
// then each flow's end state is compared with what it must leave: the
// registry, both environment stores, both start menus and the files.
//
// What Wine cannot show, and what holds on Windows instead (docs/integration-msi.md,
// "What Wine cannot show"):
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
// - A failed repair or minor upgrade runs no rollback action at all; what
//   the include's conditions make of it is evaluated by the engine instead.
// - A change of another feature gives the programs' component the action
//   "local" here (Windows gives it none), so configure runs again then.
#include "e2e.h"
#include "packaged.h"

#include <msi.h>
#include <msiquery.h>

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

// The trace's first event of each program's run.
constexpr wchar_t kConfigureStarted[] = L"configure start, release 182";
constexpr wchar_t kUnconfigureStarted[] = L"unconfigure start, release 182";

const std::vector<const wchar_t*> kPrograms = {L"krmx\\setup\\x86\\bin\\configure.exe",
                                               L"krmx\\setup\\x86\\bin\\unconfigure.exe"};
const std::vector<const wchar_t*> kReadmes = {L"Addins\\configuration\\README.txt",
                                              L"commonfiles\\registry\\winx64\\append\\README.txt"};

// The file version "a.b.c.d" of a program's version resource; empty when
// it has none.
std::wstring FileVersion(const std::wstring& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<BYTE> info(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, info.data()) ||
      !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof(*fixed)) {
    return L"";
  }
  return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(fixed->dwFileVersionMS)) +
         L"." + std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." + std::to_wstring(LOWORD(fixed->dwFileVersionLS));
}

// Nothing configured, ever: none of configure's values or its kept ones, no
// release root variable, no Korvane folder in either start menu, and of the
// files only `files`.
void ExpectNeverConfigured(const Installation& install, const std::vector<std::wstring>& files) {
  std::vector<ExpectedValue> values = ExpectedConfigureValues(install.root, kFirstBuild.version);
  std::vector<ExpectedValue> kept = ExpectedLeftovers(install.root);
  values.insert(values.end(), kept.begin(), kept.end());
  EXPECT_EQ(MissingValues(values).size(), values.size()) << "a value of configure's is there";
  EXPECT_FALSE(StoredReleaseRoot(true).has_value());
  EXPECT_FALSE(StoredReleaseRoot(false).has_value());
  EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\Korvane"));
  EXPECT_FALSE(Exists(UserProgramsFolder() + L"\\Korvane"));
  EXPECT_EQ(FilesBelow(install.root), Sorted(files));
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

class Flow : public PackagedFlow {
 protected:
  void Lay(const wchar_t* caseName) {
    PackagedFlow::Lay(caseName);
    DeleteFileW(NsisLog().c_str());
  }
  static std::wstring NsisLog() {
    return GetEnv(L"TEMP").value_or(L"C:\\windows\\temp") + L"\\KorvaneSuite-setup.log";
  }
  std::wstring NsisSetup() const { return L"\"" + Package(L"KorvaneSuite-setup.exe") + L"\" /S"; }
  std::wstring NsisUninstall() const { return L"\"" + install_.root + L"\\uninstall.exe\" /S"; }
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

// configure returns 1 when the release key cannot be handed to reg.exe;
// reg.exe taken out of the system folder makes it so inside the installer.
// The package then fails, runs unconfigure to undo configure, and takes its
// files back.
TEST_P(Installer, ConfigureExitCodeOneFailsTheInstallationAndUndoesIt) {
  const Engine& engine = GetParam();
  HiddenSystemTool hidden(L"reg.exe");
  ASSERT_TRUE(hidden.Hidden());
  RunResult installed = Run(engine.installLine(install_));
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
  ExpectFirstBuildGone(CommonProgramsFolder());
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

// --- MSI: feature changes, minor upgrades, file versions, per user --------

// The programs in a feature of their own (Configuration, a child of
// Complete, which holds the files configure reads) beside a Documentation
// feature. Removing another feature unconfigures nothing; removing the
// programs' feature unconfigures first, while every file unconfigure reads
// is still there, and leaves the rest of the product installed; the full
// removal then has nothing left to undo and runs neither program.
TEST_F(MsiFlow, RemovingTheProgramsFeatureUnconfiguresFirst) {
  Lay(L"MsiFeatureRemoval");
  ASSERT_EQ(Run(MsiLine(L"/i", L"KorvaneSuite-features.msi", install_, L"install.log")).exitCode, 0u);
  ExpectConfigured(install_, kFirstBuild);

  DeleteFileW(install_.trace.c_str());
  RunResult documentation =
      Run(MsiLine(L"/i", L"KorvaneSuite-features.msi", install_, L"documentation.log", L"REMOVE=Documentation"));
  EXPECT_EQ(documentation.exitCode, 0u);
  EXPECT_FALSE(Traced(kUnconfigureStarted)) << "another feature's removal ran unconfigure";
  ExpectConfigured(install_, kFirstBuild, Scope::kMachine, kReadmes);

  DeleteFileW(install_.trace.c_str());
  RunResult programs =
      Run(MsiLine(L"/i", L"KorvaneSuite-features.msi", install_, L"programs.log", L"REMOVE=Configuration"));
  EXPECT_EQ(programs.exitCode, 0u);
  EXPECT_TRUE(FileSays(Log(L"programs.log"), L": KrmxUnconfigure. Return value 1.")) << Narrow(Log(L"programs.log"));
  EXPECT_FALSE(Traced(kConfigureStarted));
  std::vector<const wchar_t*> gone = kPrograms;
  gone.insert(gone.end(), kReadmes.begin(), kReadmes.end());
  ExpectUnconfigured(install_, {kFirstBuild.version}, Values::kStored, PackageFilesBut(install_.root, gone));
  EXPECT_EQ(InstalledSampleVersions(), std::vector<std::wstring>{L"18.2.0"}) << "the rest stays installed";

  DeleteFileW(install_.trace.c_str());
  RunResult removed = Run(MsiLine(L"/x", L"KorvaneSuite-features.msi", install_, L"remove.log"));
  EXPECT_EQ(removed.exitCode, 0u);
  EXPECT_FALSE(Exists(install_.trace)) << "a program ran without being installed";
  EXPECT_TRUE(InstalledSampleVersions().empty());
  ExpectUnconfigured(install_, {kFirstBuild.version});
}

// Installed without the programs' feature, the product is not configured
// and neither program runs (nor is configure logged as run); adding the
// feature later configures it, and the full removal unconfigures it.
TEST_F(MsiFlow, TheProgramsFeatureAddedLaterConfiguresTheProductThen) {
  Lay(L"MsiFeatureAdded");
  RunResult installed = Run(MsiLine(L"/i", L"KorvaneSuite-features.msi", install_, L"install.log",
                                    L"ADDLOCAL=Complete,Documentation"));
  EXPECT_EQ(installed.exitCode, 0u);
  EXPECT_FALSE(FileSays(Log(L"install.log"), L": KrmxConfigure. Return value")) << Narrow(Log(L"install.log"));
  EXPECT_FALSE(Exists(install_.trace)) << "a program ran without being installed";
  ExpectNeverConfigured(install_, PackageFilesBut(install_.root, kPrograms));

  RunResult added =
      Run(MsiLine(L"/i", L"KorvaneSuite-features.msi", install_, L"add.log", L"ADDLOCAL=Configuration"));
  EXPECT_EQ(added.exitCode, 0u);
  EXPECT_TRUE(FileSays(Log(L"add.log"), L": KrmxConfigure. Return value 1.")) << Narrow(Log(L"add.log"));
  ExpectConfigured(install_, kFirstBuild);

  RunResult removed = Run(MsiLine(L"/x", L"KorvaneSuite-features.msi", install_, L"remove.log"));
  EXPECT_EQ(removed.exitCode, 0u);
  ExpectUnconfigured(install_, {kFirstBuild.version});
}

// A minor upgrade: the same product code, a higher version and the programs
// of a newer build, installed with REINSTALL=ALL REINSTALLMODE=vomus. The
// installed build's unconfigure runs before its files are replaced, then
// the new build's configure: the end state is a fresh installation of the
// new build, with or without a change of version text and start-menu
// folder, and the removal then leaves only what stays by design.
struct MinorUpgrade {
  const char* name;
  const wchar_t* package;
  const Build* build;
};
class MsiMinorUpgrade : public MsiFlow, public ::testing::WithParamInterface<MinorUpgrade> {};

TEST_P(MsiMinorUpgrade, LeavesWhatAFreshInstallationOfTheNewBuildLeaves) {
  const Build& build = *GetParam().build;
  Lay((L"MsiMinor" + Widen(GetParam().name)).c_str());
  ASSERT_EQ(Run(MsiLine(L"/i", L"KorvaneSuite-minor-base.msi", install_, L"install.log")).exitCode, 0u);
  ExpectConfigured(install_, kFirstBuild);
  ASSERT_EQ(FileVersion(install_.configure), L"18.2.0.5");

  RunResult upgraded =
      Run(MsiLine(L"/i", GetParam().package, install_, L"upgrade.log", L"REINSTALL=ALL REINSTALLMODE=vomus"));
  EXPECT_EQ(upgraded.exitCode, 0u);
  EXPECT_EQ(InstalledSampleVersions(), std::vector<std::wstring>{L"18.2.1"}) << "upgraded in place";
  EXPECT_EQ(FileVersion(install_.configure), L"18.2.0.67") << "the newer programs replaced the older";
  EXPECT_EQ(FileVersion(install_.unconfigure), L"18.2.0.67");
  if (&build != &kFirstBuild) {
    ExpectFirstBuildGone(CommonProgramsFolder());
  }
  ExpectConfigured(install_, build);

  RunResult removed = Run(MsiLine(L"/x", GetParam().package, install_, L"remove.log"));
  EXPECT_EQ(removed.exitCode, 0u);
  EXPECT_TRUE(InstalledSampleVersions().empty());
  ExpectUnconfigured(install_, {kFirstBuild.version, build.version});
}

const MinorUpgrade kMinorUpgrades[] = {
    {"NewVersionTextAndFolder", L"KorvaneSuite-minor.msi", &kSecondBuild},
    {"SameVersionTextAndFolder", L"KorvaneSuite-minor-same.msi", &kFirstBuild},
};
INSTANTIATE_TEST_SUITE_P(Builds, MsiMinorUpgrade, ::testing::ValuesIn(kMinorUpgrades),
                         [](const ::testing::TestParamInfo<MinorUpgrade>& info) { return std::string(info.param.name); });

// The packages carry the programs' file versions, so Windows Installer's
// versioning rules apply: a later package (a higher product version) whose
// programs are an older build leaves the installed newer ones in place,
// byte for byte, and the installation stays a fresh one's.
TEST_F(MsiFlow, OlderProgramsDoNotReplaceNewerOnes) {
  Lay(L"MsiOlderPrograms");
  ASSERT_EQ(Run(MsiLine(L"/i", L"KorvaneSuite-minor-same.msi", install_, L"install.log")).exitCode, 0u);
  ASSERT_EQ(FileVersion(install_.configure), L"18.2.0.67");
  const std::string configure = ReadBytes(install_.configure);
  const std::string unconfigure = ReadBytes(install_.unconfigure);

  RunResult upgraded = Run(MsiLine(L"/i", L"KorvaneSuite-minor-older-programs.msi", install_, L"upgrade.log",
                                   L"REINSTALL=ALL REINSTALLMODE=vomus"));
  EXPECT_EQ(upgraded.exitCode, 0u);
  EXPECT_EQ(InstalledSampleVersions(), std::vector<std::wstring>{L"18.2.2"});
  EXPECT_EQ(FileVersion(install_.configure), L"18.2.0.67") << "the older configure.exe replaced the newer";
  EXPECT_EQ(FileVersion(install_.unconfigure), L"18.2.0.67") << "the older unconfigure.exe replaced the newer";
  EXPECT_TRUE(ReadBytes(install_.configure) == configure && ReadBytes(install_.unconfigure) == unconfigure);
  ExpectConfigured(install_, kFirstBuild);
}

// An administrator's per-user installation of the per-machine package
// (ALLUSERS="") would give a product that only its user sees the release's
// machine-wide state: the include's launch condition refuses it (1603), and
// nothing is laid, registered or run.
TEST_F(MsiFlow, PerUserInstallationIsRefused) {
  Lay(L"MsiPerUser");
  RunResult installed = Run(MsiLine(L"/i", L"KorvaneSuite.msi", install_, L"install.log", L"ALLUSERS=\"\""));
  EXPECT_EQ(installed.exitCode, 1603u);
  EXPECT_FALSE(Exists(install_.trace)) << "a program ran";
  ExpectNeverConfigured(install_, {});
  EXPECT_TRUE(InstalledSampleVersions().empty());
}

// The launch condition admits ALLUSERS=1 alone, read back from the package
// and evaluated by the engine with each value ALLUSERS may hold when it is
// read: "2" is what ALLUSERS=2 MSIINSTALLPERUSER=1 (a per-user
// installation on Windows) holds before Windows resets it to "", and a
// condition on ALLUSERS being set at all would let it through. (Wine's
// msiexec resets ALLUSERS=2 to 1 whatever MSIINSTALLPERUSER says, so that
// request installs per machine here and cannot be shown as a flow.)
TEST_F(MsiFlow, TheLaunchConditionAdmitsOnlyAPerMachineInstallation) {
  Lay(L"MsiLaunchCondition");
  MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  MSIHANDLE session = 0;
  ASSERT_EQ(MsiOpenPackageW(Package(L"KorvaneSuite.msi").c_str(), &session), static_cast<UINT>(ERROR_SUCCESS));
  MSIHANDLE database = MsiGetActiveDatabase(session);
  MSIHANDLE view = 0, record = 0;
  wchar_t condition[1024] = L"";
  DWORD size = 1024;
  ASSERT_TRUE(MsiDatabaseOpenViewW(database, L"SELECT `Condition` FROM `LaunchCondition`", &view) == ERROR_SUCCESS &&
              MsiViewExecute(view, 0) == ERROR_SUCCESS && MsiViewFetch(view, &record) == ERROR_SUCCESS &&
              MsiRecordGetStringW(record, 1, condition, &size) == ERROR_SUCCESS);
  const struct {
    const wchar_t* allUsers;
    bool admitted;
  } kValues[] = {{L"1", true}, {L"", false}, {L"2", false}, {L"0", false}};
  for (const auto& value : kValues) {
    MsiSetPropertyW(session, L"ALLUSERS", value.allUsers);
    EXPECT_EQ(MsiEvaluateConditionW(session, condition) == MSICONDITION_TRUE, value.admitted)
        << "ALLUSERS=\"" << Narrow(value.allUsers) << "\" with " << Narrow(condition);
  }
  MsiCloseHandle(record);
  MsiCloseHandle(view);
  MsiCloseHandle(database);
  MsiCloseHandle(session);
}

// What the include's conditions decide in each kind of transaction, read
// back from the package and evaluated by the installer engine as it
// evaluates them when it writes the script: after costing, with the
// transaction's properties and the programs' component states. This covers
// what no flow can run here: a patch and its removal (wixl cannot build
// patches), and the rollback actions of a failed repair or minor upgrade
// (Wine's msiexec runs none). A failed repair must not unconfigure a
// product that stays installed; a failed replacement must undo the new
// build's configure before the old build's is run again.
struct Transaction {
  const char* name;
  bool installed;              // the product is installed, every feature
  const wchar_t* properties;   // NAME=VALUE, blank-separated
  bool unconfigure;            // KrmxUnconfigure, and with it its rollback
  bool configureRollback;
  bool configure;
};
const Transaction kTransactions[] = {
    {"FirstInstallation", false, L"", false, true, true},
    {"InstallationWithoutThePrograms", false, L"ADDLOCAL=Complete,Documentation", false, false, false},
    {"Repair", true, L"REINSTALL=ALL REINSTALLMODE=omus", false, false, true},
    {"MinorUpgrade", true, L"REINSTALL=ALL REINSTALLMODE=vomus", true, true, true},
    {"Patch", true, L"REINSTALL=ALL REINSTALLMODE=omus PATCH=C:\\KtrTest\\update.msp", true, true, true},
    {"PatchRemoval", true, L"REINSTALL=ALL REINSTALLMODE=omus MSIPATCHREMOVE={0C3D4E35-7A3C-4F0B-9E4A-2F6A1B8C9D70}",
     true, true, true},
    {"ProgramsFeatureRemoval", true, L"REMOVE=Configuration", true, false, false},
    {"Removal", true, L"REMOVE=ALL", true, false, false},
};

// Whether each of the include's four actions would be scheduled.
struct Decision {
  bool unconfigureRollback = false, unconfigure = false, configureRollback = false, configure = false;
};
Decision Decide(const std::wstring& package, const std::wstring& properties) {
  Decision decision;
  MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  MSIHANDLE session = 0;
  if (MsiOpenPackageW(package.c_str(), &session) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot open " << Narrow(package);
    return decision;
  }
  for (size_t at = 0; at < properties.size();) {
    size_t end = properties.find(L' ', at);
    std::wstring pair = properties.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
    at = end == std::wstring::npos ? properties.size() : end + 1;
    size_t equals = pair.find(L'=');
    MsiSetPropertyW(session, pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str());
  }
  for (const wchar_t* action : {L"CostInitialize", L"FileCost", L"CostFinalize"}) {
    EXPECT_EQ(MsiDoActionW(session, action), static_cast<UINT>(ERROR_SUCCESS)) << Narrow(action);
  }
  MSIHANDLE database = MsiGetActiveDatabase(session);
  auto scheduled = [&](const wchar_t* action) {
    std::wstring query = L"SELECT `Condition` FROM `InstallExecuteSequence` WHERE `Action` = '" + std::wstring(action) + L"'";
    MSIHANDLE view = 0, record = 0;
    wchar_t condition[1024] = L"";
    DWORD size = 1024;
    bool found = MsiDatabaseOpenViewW(database, query.c_str(), &view) == ERROR_SUCCESS &&
                 MsiViewExecute(view, 0) == ERROR_SUCCESS && MsiViewFetch(view, &record) == ERROR_SUCCESS &&
                 MsiRecordGetStringW(record, 1, condition, &size) == ERROR_SUCCESS;
    EXPECT_TRUE(found) << "no row for " << Narrow(action);
    if (record) MsiCloseHandle(record);
    if (view) MsiCloseHandle(view);
    return found && MsiEvaluateConditionW(session, condition) == MSICONDITION_TRUE;
  };
  decision.unconfigureRollback = scheduled(L"KrmxUnconfigureRollback");
  decision.unconfigure = scheduled(L"KrmxUnconfigure");
  decision.configureRollback = scheduled(L"KrmxConfigureRollback");
  decision.configure = scheduled(L"KrmxConfigure");
  MsiCloseHandle(database);
  MsiCloseHandle(session);
  return decision;
}

TEST_F(MsiFlow, TheIncludesConditionsInEachKindOfTransaction) {
  Lay(L"MsiConditions");
  const std::wstring package = Package(L"KorvaneSuite-features.msi");
  for (bool installed : {false, true}) {
    if (installed) {
      ASSERT_EQ(Run(MsiLine(L"/i", L"KorvaneSuite-features.msi", install_, L"install.log")).exitCode, 0u);
    }
    for (const Transaction& t : kTransactions) {
      if (t.installed != installed) continue;
      SCOPED_TRACE(t.name);
      Decision decision = Decide(package, t.properties);
      EXPECT_EQ(decision.unconfigure, t.unconfigure);
      EXPECT_EQ(decision.unconfigureRollback, t.unconfigure) << "its rollback goes with it";
      EXPECT_EQ(decision.configureRollback, t.configureRollback);
      EXPECT_EQ(decision.configure, t.configure);
    }
  }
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

// configure's exit code 1 (no reg.exe in the system folder):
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
  HiddenSystemTool hidden(L"reg.exe");
  ASSERT_TRUE(hidden.Hidden());
  EnvChanges env;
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

// A second installation of the product, elsewhere, whose configure cannot
// be started (its configure.exe is no program): the installer fails with 1
// and takes back its own files, and since configure never ran it runs no
// unconfigure either, whose deletions would take the release's state from
// the first installation. That one keeps all of it, and its Programs and
// Features entry.
TEST_F(NsisFlow, ConfigureThatCannotStartLeavesAnotherInstallationAlone) {
  Lay(L"NsisConfigureCannotStart");
  ASSERT_EQ(Run(NsisSetup()).exitCode, 0u);
  ExpectConfigured(install_, kFirstBuild);
  const std::wstring elsewhere = install_.caseFolder + L"\\Other Suite";

  RunResult second =
      Run(L"\"" + Package(L"KorvaneSuite-setup-unstartable-configure.exe") + L"\" /S /D=" + elsewhere);
  EXPECT_EQ(second.exitCode, 1u);
  EXPECT_TRUE(FileSays(NsisLog(), L"configure exit code not started"));
  EXPECT_FALSE(FileSays(NsisLog(), L"(undoing a failed installation)")) << "unconfigure ran for a configure that never ran";
  std::vector<std::wstring> left = FilesBelow(elsewhere);
  EXPECT_TRUE(left.empty()) << Joined(left);
  ExpectConfigured(install_, kFirstBuild);
  ExpectUninstallEntry();
}

// An unconfigure that cannot be started (its file is no program any more):
// the uninstaller, run in place as a script that goes on runs it, logs it,
// stops before it deletes anything and ends with 1, so the product stays
// installed and configured, its Programs and Features entry included. Once
// unconfigure can start again, the same uninstaller removes it all.
TEST_F(NsisFlow, UnconfigureThatCannotStartStopsTheUninstaller) {
  Lay(L"NsisUnconfigureCannotStart");
  ASSERT_EQ(Run(NsisSetup()).exitCode, 0u);
  const std::string program = ReadBytes(install_.unconfigure);
  WriteBytes(install_.unconfigure, "not a program\r\n");
  const std::wstring inPlace = NsisUninstall() + L" _?=" + install_.root;

  RunResult refused = Run(inPlace);
  EXPECT_EQ(refused.exitCode, 1u);
  EXPECT_TRUE(FileSays(NsisLog(), L"unconfigure exit code not started"));
  ExpectConfigured(install_, kFirstBuild);
  EXPECT_TRUE(Exists(install_.root + L"\\uninstall.exe"));
  ExpectUninstallEntry();

  WriteBytes(install_.unconfigure, program);
  RunResult removed = Run(inPlace);
  EXPECT_EQ(removed.exitCode, 0u);
  EXPECT_TRUE(FileSays(NsisLog(), L"unconfigure exit code 0"));
  // Run in place, the uninstaller cannot delete itself.
  ExpectUnconfigured(install_, {kFirstBuild.version}, Values::kStored, {install_.root + L"\\uninstall.exe"});
  ExpectNoUninstallEntry();
}

// configure still running when the installer stops waiting for it (the
// variant's run limit is 0 s, so it always is): the installer ends it and
// every process it started before it fails, so that the undo's unconfigure
// has the last word. Nothing of configure's state stays: none of the
// values unconfigure deletes, no release root variable, no start-menu
// folder, no entry, and of the files at most configure's copies.
TEST_F(NsisFlow, ConfigureStillRunningIsEndedBeforeTheUndo) {
  Lay(L"NsisConfigureRunLimit");
  RunResult installed = Run(L"\"" + Package(L"KorvaneSuite-setup-run-limit.exe") + L"\" /S");
  EXPECT_EQ(installed.exitCode, 1u);
  EXPECT_TRUE(FileSays(NsisLog(), L"configure still ran after 0 s: it and the processes it started were ended"));
  EXPECT_TRUE(FileSays(NsisLog(), L"(undoing a failed installation)"));
  std::vector<std::wstring> present = StillPresent(ExpectedUnconfigureDeletions(kFirstBuild.version));
  EXPECT_TRUE(present.empty()) << "written after the undo:\n" << Joined(present);
  EXPECT_FALSE(StoredReleaseRoot(true).has_value());
  EXPECT_FALSE(StoredReleaseRoot(false).has_value());
  EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\Korvane"));
  EXPECT_FALSE(Exists(UserProgramsFolder() + L"\\Korvane"));
  ExpectNoUninstallEntry();
  const std::vector<std::wstring> copies = CopiedByConfigure(install_.root);
  for (const std::wstring& file : FilesBelow(install_.root)) {
    EXPECT_NE(std::find(copies.begin(), copies.end(), file), copies.end()) << Narrow(file) << " stayed";
  }
}

// A second build (version 18.2.1, another version text and start-menu
// name) finds the first by its Programs and Features entry and, before it
// lays a file, runs KrmxUnconfigureEarlier: in the same folder the first
// build's unconfigure runs from its own files, and the second build's files
// replace them; in another folder (/D=) the first build is removed through
// its own uninstaller, so that nothing of it is left that could later
// unconfigure the second. Either way none of the first build's
// configuration stays, the second is whole with the one entry, and its
// removal then leaves only what stays by design.
// Another folder may merely look like the first build's: a name with a
// soft hyphen (which no one sees), "ss" for a sharp s. Windows' file
// systems tell such names apart, as the sorting rules of a language do not
// (NSIS's own string comparison, lstrcmpi, takes each pair for one name):
// each is another folder, and its earlier installation is removed. (So is
// a letter followed by a combining accent beside the accented letter, which
// is not run here: Wine's shell links keep only the code page's names, and
// the new build's shortcut would name its folder otherwise.) The first
// build's folder reached through a link (a junction on Windows; the host's
// symbolic link here, Wine making no junctions) is the same folder: the
// upgrade is in place.
struct NsisUpgradeCase {
  const char* name;
  const wchar_t* firstFolder;    // below the case folder (/D=); null: the default folder
  const wchar_t* upgradeFolder;  // below the case folder (/D=); null: where the first build is
  bool linkToTheFirst;           // upgradeFolder is a link to the first build's folder
};
class NsisUpgrade : public NsisFlow, public ::testing::WithParamInterface<NsisUpgradeCase> {};

TEST_P(NsisUpgrade, LeavesNothingOfTheFirstBuild) {
  const NsisUpgradeCase& upgradeCase = GetParam();
  Lay(Widen(std::string("NsisUpgrade") + upgradeCase.name).c_str());
  if (upgradeCase.firstFolder != nullptr) install_ = MovedTo(install_, install_.caseFolder + L"\\" + upgradeCase.firstFolder);
  const Installation first = install_;
  std::wstring setup = NsisSetup();
  if (upgradeCase.firstFolder != nullptr) setup += L" /D=" + first.root;
  ASSERT_EQ(Run(setup).exitCode, 0u);
  ExpectConfigured(first, kFirstBuild);
  if (upgradeCase.upgradeFolder != nullptr) install_ = MovedTo(first, first.caseFolder + L"\\" + upgradeCase.upgradeFolder);
  if (upgradeCase.linkToTheFirst) {
    ASSERT_TRUE(MakeFolderLink(install_.root, first.root));
  }
  const bool anotherFolder = upgradeCase.upgradeFolder != nullptr && !upgradeCase.linkToTheFirst;

  std::wstring upgrade = L"\"" + Package(L"KorvaneSuite-setup-upgrade.exe") + L"\" /S";
  if (upgradeCase.upgradeFolder != nullptr) upgrade += L" /D=" + install_.root;
  RunResult upgraded = Run(upgrade);
  EXPECT_EQ(upgraded.exitCode, 0u);
  const std::wstring earlier = std::wstring(anotherFolder ? L"uninstaller" : L"unconfigure") +
                               L" exit code 0 (the earlier installation in " + first.root + L")";
  EXPECT_TRUE(FileSays(NsisLog(), earlier.c_str())) << ReadBytes(NsisLog());
  ExpectFirstBuildGone(CommonProgramsFolder());
  ExpectConfigured(install_, kSecondBuild);
  ExpectUninstallEntry();
  auto version = ReadValue(HKEY_LOCAL_MACHINE, kNsisUninstallKey, L"DisplayVersion");
  auto location = ReadValue(HKEY_LOCAL_MACHINE, kNsisUninstallKey, L"InstallLocation");
  ASSERT_TRUE(version && location);
  EXPECT_EQ(version->Text(), L"18.2.1");
  EXPECT_EQ(location->Text(), install_.root);
  if (anotherFolder) {
    EXPECT_EQ(FilesBelow(first.root), Sorted(CopiedByConfigure(first.root)))
        << "the first installation was not removed";
  }

  RunResult removed = Run(NsisUninstall());
  EXPECT_EQ(removed.exitCode, 0u);
  ExpectUnconfigured(install_, {kFirstBuild.version, kSecondBuild.version});
  ExpectNoUninstallEntry();
}

const NsisUpgradeCase kNsisUpgrades[] = {
    {"SameFolder", nullptr, nullptr, false},
    {"SameFolderThroughALink", L"KorvaneSuite", L"SuiteLink", true},
    {"AnotherFolder", nullptr, L"Other Suite", false},
    {"AnotherFolderWithASoftHyphen", L"Korvane Suite", L"Korvane Su\u00ADite", false},
    {"AnotherFolderWithSharpS", L"Korvane Strasse", L"Korvane Stra\u00DFe", false},
};
INSTANTIATE_TEST_SUITE_P(Folders, NsisUpgrade, ::testing::ValuesIn(kNsisUpgrades),
                         [](const ::testing::TestParamInfo<NsisUpgradeCase>& info) {
                           return std::string(info.param.name);
                         });

// Where no job can be had, a configure still running at the run limit (0 s
// in the fixture) is ended all the same: outside a job the program itself
// is what can be reached. The stand-in configure.exe (the tools' recorder,
// made to live on for 60 s) writes its ".after" record only if it lives
// that long.
TEST_F(NsisFlow, WithoutAJobAConfigurePastTheRunLimitIsEnded) {
  Lay(L"NsisNoJobConfigure");
  const std::wstring folder = install_.caseFolder + L"\\nojob";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(Package(L"NoJob-configure.exe").c_str(), (folder + L"\\NoJob-configure.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((SampleFolder() + L"\\install\\krmx\\GACInstall.exe").c_str(),
                        (folder + L"\\configure.exe").c_str(), FALSE));

  RunResult run = Run(L"\"" + folder + L"\\NoJob-configure.exe\"", {{L"KTR_RECORDER_DELAY_MS", std::wstring(L"60000")}});
  EXPECT_EQ(run.exitCode, 1u) << "configure that did not return fails";
  const std::wstring log = folder + L"\\NoJob.log";
  EXPECT_TRUE(FileSays(log, (L"no job for \"" + folder + L"\\configure.exe\": its children are not followed").c_str()))
      << ReadBytes(log);
  EXPECT_TRUE(FileSays(log, L"configure exit code still running")) << ReadBytes(log);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\records\\*.after").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "configure lived on to its end: it was not ended";
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

// Where no job can be had (as where Windows refuses both a nested job and
// breaking away), the header runs the program without one and says so,
// naming its command line. The fixture installer's job handle is no
// handle, and it runs KrmxUnconfigure on its own folder, where the stand-in
// unconfigure.exe (the sleeper) returns 7 at once.
TEST_F(NsisFlow, WithoutAJobTheLogNamesTheCommandLine) {
  Lay(L"NsisNoJob");
  const std::wstring folder = install_.caseFolder + L"\\nojob";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(Package(L"NoJob.exe").c_str(), (folder + L"\\NoJob.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(SampleTool(L"sleeper.exe").c_str(), (folder + L"\\unconfigure.exe").c_str(), FALSE));

  RunResult run = Run(L"\"" + folder + L"\\NoJob.exe\"");
  EXPECT_EQ(run.exitCode, 0u);
  const std::wstring log = folder + L"\\NoJob.log";
  EXPECT_TRUE(FileSays(log, (L"no job for \"" + folder + L"\\unconfigure.exe\" -INSTALL: its children are not followed").c_str()))
      << ReadBytes(log);
  EXPECT_TRUE(FileSays(log, L"unconfigure exit code 7")) << ReadBytes(log);
}

}  // namespace

}  // namespace ktr
