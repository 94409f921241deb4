// The programs under real installer engines: the sample installation's MSI
// package, installed and removed by msiexec, and its NSIS installer and
// uninstaller, each in a fresh copy of the prefix. The engine's process
// ends before configure's children do, so every run awaits the engine's
// whole tree; then what the programs did is read back as in the other
// end-to-end tests, and the engine's own log for the programs' results.
#include "e2e.h"

#include <algorithm>

namespace ktr {

namespace {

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
};

std::wstring Package(const wchar_t* file) { return SampleFolder() + L"\\" + file; }

const Engine kEngines[] = {
    {"Msi",
     [](const Installation& i) {
       return L"msiexec.exe /i \"" + Package(L"KorvaneSuite.msi") + L"\" /qn /l*v \"" + i.caseFolder + L"\\install.log\"";
     },
     [](const Installation& i) {
       return L"msiexec.exe /x \"" + Package(L"KorvaneSuite.msi") + L"\" /qn /l*v \"" + i.caseFolder + L"\\remove.log\"";
     },
     [](const Installation& i, bool removal) { return i.caseFolder + (removal ? L"\\remove.log" : L"\\install.log"); },
     L": RunConfigure. Return value 1.", L": RunUnconfigure. Return value 1.",
     // Windows logs a failed action as "Return value 3." and ends with 1603;
     // Wine's msiexec logs "Return value 0." and ends with 1627.
     {L": RunConfigure. Return value 3.", L": RunConfigure. Return value 0."}, {1603, 1627},
     // Windows runs the rollback script in the reverse order of its
     // entries, so RollbackConfigure (scheduled after InstallFiles) runs
     // while unconfigure.exe is still installed. Wine's msi takes the
     // installed files back first and then cannot find unconfigure.exe
     // ("can't find executable"), so here the rollback action is attempted
     // but does not run.
     false},
    {"Nsis", [](const Installation&) { return L"\"" + Package(L"KorvaneSuite-setup.exe") + L"\" /S"; },
     [](const Installation& i) { return L"\"" + i.root + L"\\uninstall.exe\" /S"; },
     [](const Installation&, bool) { return GetEnv(L"TEMP").value_or(L"C:\\windows\\temp") + L"\\KorvaneSuite-setup.log"; },
     L"configure exit code 0", L"unconfigure exit code 0", {L"configure exit code 1"}, {1}, true},
};

class Installer : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    install_ = PackagedInstallation(Widen(GetParam().name));
    SetNetFrameworkKey(L"Client", install_.netfx);
    DeleteFileW(GetParam().log(install_, false).c_str());
  }
  RunResult Run(const std::wstring& line, EnvChanges env = {}) {
    env.emplace_back(L"KTR_SETUP_LOG", install_.trace);
    RunResult run = RunTree(line, env, 300000);
    EXPECT_TRUE(run.treeEnded) << Narrow(line) << ": the engine's tree did not end; still running:"
                               << StillRunningText(run);
    return run;
  }
  bool LogSays(bool removal, const wchar_t* text) const {
    return Widen(ReadBytes(GetParam().log(install_, removal))).find(text) != std::wstring::npos;
  }
  bool LogSaysOneOf(bool removal, const std::vector<const wchar_t*>& texts) const {
    return std::any_of(texts.begin(), texts.end(), [&](const wchar_t* text) { return LogSays(removal, text); });
  }
  Installation install_;
};

// Every file below the folder, the stand-in tools' records left out.
void FilesBelow(const std::wstring& folder, std::vector<std::wstring>* files) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L".." || name == L"records") continue;
    std::wstring path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      FilesBelow(path, files);
    } else {
      files->push_back(path);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

TEST_P(Installer, InstallRunsConfigureAndRemovalRunsUnconfigure) {
  const Engine& engine = GetParam();
  RunResult installed = Run(engine.installLine(install_));
  EXPECT_EQ(installed.exitCode, 0u);
  EXPECT_TRUE(LogSays(false, engine.configured)) << Narrow(engine.log(install_, false));

  std::vector<std::wstring> missing = MissingValues(ExpectedConfigureValues(install_.root, L"1234"));
  EXPECT_TRUE(missing.empty()) << missing.size() << " of 119 values wrong:\n" << Joined(missing);
  EXPECT_EQ(StoredReleaseRoot(true), install_.root) << "machine scope under the installer's rights";
  const std::wstring menuFolder = CommonProgramsFolder() + L"\\" + kSampleStartMenuFolder;
  ShortcutInfo link = ReadShortcut(menuFolder + L"\\" + kSampleShortcut);
  EXPECT_TRUE(link.loaded);
  EXPECT_EQ(link.target, install_.root + L"\\KRMX\\Korvane.exe");
  EXPECT_EQ(Sorted(Recorded(install_.product, L"GACInstall.exe")), Sorted(ExpectedGacInstallLines(install_.root)));
  EXPECT_EQ(Recorded(install_.product, L"ngenwrapper.exe"), std::vector<std::wstring>{ExpectedNgenInstallLine(install_.root)});
  EXPECT_EQ(Recorded(install_.netfx, L"RegAsm.exe").size(), 1u);
  EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, L"Software\\KtrTest\\ThumbnailHandler", L"Registered").has_value());
  RemoveTree(install_.product + L"\\records");
  RemoveTree(install_.netfx + L"\\records");

  RunResult removed = Run(engine.removeLine(install_));
  EXPECT_EQ(removed.exitCode, 0u);
  EXPECT_TRUE(LogSays(true, engine.unconfigured)) << Narrow(engine.log(install_, true));

  std::vector<std::wstring> present = StillPresent(ExpectedUnconfigureDeletions(L"1234"));
  EXPECT_TRUE(present.empty()) << "still present:\n" << Joined(present);
  std::vector<std::wstring> lost = MissingValues(ExpectedLeftovers(install_.root));
  EXPECT_TRUE(lost.empty()) << "leftovers that should stay:\n" << Joined(lost);
  EXPECT_FALSE(StoredReleaseRoot(true).has_value());
  EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\Korvane")) << "the shortcut and its folders are gone";
  EXPECT_EQ(Sorted(Recorded(install_.product, L"GACInstall.exe")), Sorted(ExpectedGacRemovalLines(install_.root)));
  EXPECT_EQ(Recorded(install_.product, L"ngenwrapper.exe"), std::vector<std::wstring>{ExpectedNgenUninstallLine(install_.root)});
  EXPECT_EQ(Recorded(install_.netfx, L"RegAsm.exe").size(), 1u);
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, L"Software\\KtrTest\\ThumbnailHandler", L"Registered").has_value());

  // Of the installation folder only what configure copied stays (the design
  // keeps the add-ins and configuration files).
  std::vector<std::wstring> left;
  FilesBelow(install_.root, &left);
  const std::wstring addins = install_.root + L"\\Addins\\Korvane\\bin\\win64\\";
  EXPECT_EQ(Sorted(left), Sorted({addins + L"Vtx.Korvane.Connector.dll", addins + L"Vtx.Korvane.Core.dll",
                                  addins + L"Vtx.Korvane.Wrapper.dll", install_.root + L"\\Addins\\configuration\\Korvane.xml",
                                  install_.root + L"\\commonfiles\\registry\\winx64\\append\\KorvaneImport.xml"}));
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
  std::vector<std::wstring> events = TraceEvents(install_.trace);
  EXPECT_NE(std::find(events.begin(), events.end(), L"configure exit code 1"), events.end());
  EXPECT_FALSE(Exists(install_.configure)) << "the installation's files were taken back";
  EXPECT_FALSE(Exists(install_.product + L"\\version.txt"));
  if (engine.undoRunsHere) {
    EXPECT_NE(std::find(events.begin(), events.end(), L"unconfigure exit code 0"), events.end());
    EXPECT_FALSE(StoredReleaseRoot(true).has_value()) << "unconfigure -INSTALL undid configure's variable";
    EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\Korvane")) << "and its shortcut";
  } else {
    EXPECT_TRUE(LogSays(false, L"RollbackConfigure")) << "the rollback action was attempted";
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Installer, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<Engine>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace ktr

namespace ktr {

namespace {

// unconfigure returns while its tools still run from the product folder.
// Made slow here (each lives on for three seconds, as real ones may), they
// show what the NSIS uninstaller's wait is for: it deletes the files only
// once none of them is in use, so every tool still finds the files it was
// started on and nothing of the installation stays behind.
TEST(NsisRemoval, WaitsForTheToolsBeforeItDeletesTheirFiles) {
  Installation install = PackagedInstallation(L"NsisSlowTools");
  SetNetFrameworkKey(L"Client", install.netfx);
  RunResult installed = RunTree(L"\"" + SampleFolder() + L"\\KorvaneSuite-setup.exe\" /S");
  ASSERT_TRUE(installed.treeEnded);
  ASSERT_EQ(installed.exitCode, 0u);
  RemoveTree(install.product + L"\\records");

  RunResult removed = RunTree(L"\"" + install.root + L"\\uninstall.exe\" /S",
                              {{L"KTR_RECORDER_DELAY_MS", std::wstring(L"3000")}}, 300000);
  ASSERT_TRUE(removed.treeEnded);
  EXPECT_EQ(removed.exitCode, 0u);
  std::vector<std::wstring> looks;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((install.product + L"\\records\\*.after").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    looks.push_back(Widen(ReadBytes(install.product + L"\\records\\" + found.cFileName)));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(looks.size(), 33u) << "32 cache removals and the native-image uninstall";
  for (const std::wstring& file : {install.product + L"\\GACInstall.exe", install.product + L"\\ngenwrapper.exe",
                                   install.root + L"\\KRMX\\Korvane.Geometry.dll",
                                   install.root + L"\\KRMX\\Korvane.Foundation.dll"}) {
    size_t seen = 0;
    for (const std::wstring& look : looks) {
      EXPECT_EQ(look.find(file + L": gone"), std::wstring::npos) << Narrow(file) << " was gone while a tool ran";
      seen += look.find(file + L": present") != std::wstring::npos;
    }
    EXPECT_GT(seen, 0u) << Narrow(file);
  }
  std::vector<std::wstring> left;
  FilesBelow(install.product, &left);
  EXPECT_TRUE(left.empty()) << "of the product folder only the tools' records stay:\n" << Joined(left);
}

}  // namespace

}  // namespace ktr
