// The fault and load suite: broken installations and environments, each run
// end to end in its own copy of the prepared prefix and awaited. For every
// case the exit code is the one the design gives (never an exception code),
// nothing is written outside the places the programs own, and nothing an
// earlier run registered is lost.
#include "e2e.h"
#include "snapshot.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace ktr {

namespace {

enum class Step { Configure, Unconfigure };

struct FaultCase {
  const char* name;
  std::function<void(Installation&, EnvChanges&)> prepare;
  std::vector<Step> steps;  // the last step's exit code is judged
  DWORD exitCode;
  std::function<void(const Installation&)> check;  // may be empty
  bool trace = true;
  int repeat = 1;  // the steps run in a row; configure-only runs are each checked for the 119 values
  bool atDriveRoot = false;  // the installation laid at Q:\ (install root "Q:\")
  // Runs on a thread of its own while the steps run, until told to stop.
  std::function<void(const Installation&, const std::atomic<bool>& stop)> alongside = {};
  bool judgeEveryStep = false;  // every step's exit code, not only the last one's
  bool holdRelinfoOpen = false;  // relinfo.xml open without sharing while the steps run
  bool hideRegistryTool = false;  // reg.exe taken out of the system folder while the steps run
};

bool OwnedFile(const Installation& install, const std::wstring& path) {
  std::vector<std::wstring> owned = {
      install.root + L"\\Addins\\Korvane\\", install.root + L"\\Addins\\configuration\\Korvane.xml",
      install.root + L"\\commonfiles\\registry\\winx64\\append\\KorvaneImport.xml",
      install.product + L"\\records\\", install.netfx + L"\\records\\", install.caseFolder + L"\\FullFramework",
      install.trace,
      FontsFolder() + L"\\Korvane ASME.ttf", FontsFolder() + L"\\Korvane ISO.ttf", FontsFolder() + L"\\Vovir7.ttf",
  };
  for (const std::wstring& programs : {CommonProgramsFolder(), UserProgramsFolder()}) {
    owned.push_back(programs + L"\\Korvane\\");
    owned.push_back(programs + L"\\KRMX");
  }
  for (const std::wstring& place : owned) {
    if (demo::StartsWithNoCase(path, place)) return true;
  }
  return false;
}

std::vector<std::wstring> Watched(const Installation& install) {
  return {install.caseFolder, install.root, CommonProgramsFolder(), UserProgramsFolder(), FontsFolder(),
          L"C:\\ProgramData"};
}

// Values of the 119 that are not there (or not as stored).
size_t LostValues(const Installation& install, const std::wstring& version = L"1234") {
  return MissingValues(ExpectedConfigureValues(install.root, version)).size();
}

std::vector<std::wstring> TraceLinesWith(const Installation& install, const std::wstring& needle) {
  std::vector<std::wstring> lines;
  for (const std::wstring& event : TraceEvents(install.trace)) {
    if (event.find(needle) != std::wstring::npos) lines.push_back(event);
  }
  return lines;
}

void WriteRelinfo(Installation& install, const std::string& text) {
  WriteBytes(install.root + L"\\commonfiles\\globalsettings\\relinfo.xml", text);
}

void WriteVersion(Installation& install, const std::string& text) {
  WriteBytes(install.product + L"\\version.txt", text);
}

// The tools a relative Windows folder would have reached, each a recorder:
// reg.exe below <current drive>\\system32 (WinDir empty) and below
// Windows\\system32 of the current folder (WinDir "Windows"), RegAsm.exe at
// the drive root (InstallPath empty) and in Framework of the current folder
// (InstallPath "Framework"). The case's own folder becomes the programs'
// current folder.
void PlantRelativeTools(Installation& install) {
  SetCurrentDirectoryW(install.caseFolder.c_str());
  std::wstring recorder = install.product + L"\\GACInstall.exe";
  CreateDirectoryW(L"C:\\system32", nullptr);
  CopyFileW(recorder.c_str(), L"C:\\system32\\reg.exe", FALSE);
  CopyFileW(recorder.c_str(), L"C:\\RegAsm.exe", FALSE);
  CreateDirectoryW((install.caseFolder + L"\\Framework").c_str(), nullptr);
  CopyFileW(recorder.c_str(), (install.caseFolder + L"\\Framework\\RegAsm.exe").c_str(), FALSE);
  CreateDirectoryW((install.caseFolder + L"\\Windows").c_str(), nullptr);
  CreateDirectoryW((install.caseFolder + L"\\Windows\\system32").c_str(), nullptr);
  CopyFileW(recorder.c_str(), (install.caseFolder + L"\\Windows\\system32\\reg.exe").c_str(), FALSE);
}

size_t PlantedStarts(const Installation& install) {
  return Recorded(L"C:\\system32", L"reg.exe").size() + Recorded(L"C:", L"RegAsm.exe").size() +
         Recorded(install.caseFolder + L"\\Framework", L"RegAsm.exe").size() +
         Recorded(install.caseFolder + L"\\Windows\\system32", L"reg.exe").size();
}

// A program planted where a folder value holding a quote would lead: with
// WinDir or InstallPath "<case>\\Quoted\\planted.exe\" x", the quoted tool
// path would end after planted.exe, and CreateProcessW start it.
std::wstring PlantQuotedTool(Installation& install) {
  std::wstring folder = install.caseFolder + L"\\Quoted";
  CreateDirectoryW(folder.c_str(), nullptr);
  CopyFileW((install.product + L"\\GACInstall.exe").c_str(), (folder + L"\\planted.exe").c_str(), FALSE);
  return folder + L"\\planted.exe\" x";
}

size_t QuotedToolStarts(const Installation& install) {
  return Recorded(install.caseFolder + L"\\Quoted", L"planted.exe").size();
}

// A Windows folder of the user's own, with recorders as its reg.exe and
// regsvr32.exe and a Fonts folder: where a WinDir or SystemRoot that the
// user set (HKCU\Environment, which an elevated installer's environment
// takes in on Windows) would lead.
std::wstring PlantUsersWindowsFolder(Installation& install) {
  std::wstring folder = install.caseFolder + L"\\UserWindows";
  for (const wchar_t* sub : {L"", L"\\system32", L"\\Fonts"}) CreateDirectoryW((folder + sub).c_str(), nullptr);
  for (const wchar_t* tool : {L"reg.exe", L"regsvr32.exe"}) {
    CopyFileW((install.product + L"\\GACInstall.exe").c_str(), (folder + L"\\system32\\" + tool).c_str(), FALSE);
  }
  SetString(HKEY_CURRENT_USER, L"Environment", L"WinDir", folder);
  return folder;
}

size_t UsersWindowsFolderUses(const Installation& install) {
  std::wstring folder = install.caseFolder + L"\\UserWindows";
  return Recorded(folder + L"\\system32", L"reg.exe").size() + Recorded(folder + L"\\system32", L"regsvr32.exe").size() +
         ListFiles(folder + L"\\Fonts").size();
}

// Every reg.exe and regsvr32.exe start came from the system's own folder,
// and the trace says once a run that the environment's WinDir was not used.
void ExpectToolsFromTheSystemFolder(const Installation& install, size_t runs) {
  const std::wstring system32 = L"\"" + WindowsFolder() + L"\\system32\\";
  size_t tools = 0;
  for (const std::wstring& start : TracedStarts(install)) {
    if (start.find(L"reg.exe\" ") == std::wstring::npos && start.find(L"regsvr32.exe\" ") == std::wstring::npos) continue;
    ++tools;
    EXPECT_EQ(start.rfind(system32, 0), 0u) << Narrow(start);
  }
  EXPECT_GT(tools, 0u);
  EXPECT_EQ(TraceLinesWith(install, L"Windows folder: " + WindowsFolder()).size(), runs);
  EXPECT_EQ(TraceLinesWith(install, L"environment WinDir names another folder than the system's Windows folder: not used").size(), runs);
}

void WriteUtf16(const std::wstring& path, const std::string& text, bool bigEndian, bool mark = true) {
  std::string bytes = !mark ? "" : bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  std::wstring wide = Widen(text);
  for (wchar_t c : wide) {
    char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  WriteBytes(path, bytes);
}

// Shortcuts another product may own, where an empty folder name and
// revision would point the start-menu step: they must stay.
void PlantForeignShortcuts() {
  for (const wchar_t* name : {L"\\KRMX.lnk", L"\\KRMX .lnk"}) WriteBytes(CommonProgramsFolder() + name, "another product's");
}

void ExpectForeignShortcutsKept() {
  for (const wchar_t* name : {L"\\KRMX.lnk", L"\\KRMX .lnk"}) {
    EXPECT_EQ(ReadBytes(CommonProgramsFolder() + name), "another product's") << Narrow(name);
  }
}

std::wstring GlobalRelinfo(const Installation& install) {
  return install.root + L"\\commonfiles\\globalsettings\\relinfo.xml";
}

std::string SampleRelinfo() { return ReadBytes(SampleFolder() + L"\\install\\commonfiles\\globalsettings\\relinfo.xml"); }

std::wstring SampleShortcut(const std::wstring& programs) {
  return programs + L"\\" + kSampleStartMenuFolder + L"\\" + kSampleShortcut;
}

// The start-menu step left out, with the trace saying why, once per run.
void ExpectStartMenuStepSkipped(const Installation& install, const std::wstring& why, size_t runs) {
  std::vector<std::wstring> skipped = TraceLinesWith(install, L"start-menu entry skipped: " + GlobalRelinfo(install) +
                                                                 L" is there but cannot be read: " + why);
  EXPECT_EQ(skipped.size(), runs) << Narrow(why);
  EXPECT_TRUE(TraceLinesWith(install, L"shortcut ").empty()) << "a shortcut was saved or deleted";
  EXPECT_FALSE(Exists(SampleShortcut(CommonProgramsFolder())));
  ExpectForeignShortcutsKept();
}

// Both programs read the sample's folder name, and the shortcut and its
// folders went again, while the Programs folder's own KRMX.lnk and
// "KRMX .lnk" stayed.
void ExpectSampleEntryRoundTrip(const Installation& install) {
  EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\Korvane")) << "the shortcut and its folders went";
  ExpectForeignShortcutsKept();
  EXPECT_EQ(TraceLinesWith(install, L"start-menu folder name: \"Korvane\\KRMX 2026\"").size(), 2u);
}

// The length of a version text that makes the release key's Version line
// `length` characters long with this prefix's Windows folder.
size_t VersionForLineOf(size_t length) {
  std::wstring around = L"\"" + WindowsFolder() +
                        L"\\system32\\reg.exe\" ADD \"HKEY_CLASSES_ROOT\\Korvane.VeltoKRMX.182\" /t REG_SZ /f /v Version /d \"\" /reg:64";
  return length - around.size();
}

std::optional<std::wstring> StoredVersion() {
  auto value = ReadValue(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182", L"Version");
  if (!value) return std::nullopt;
  return value->Text();
}

// A Startup folder set, as the user (HKCU) or for all users (HKLM), to a
// folder that need not be there: in User Shell Folders as given, and in
// Shell Folders expanded, where the shell keeps what it last read.
void SetStartupFolder(HKEY root, const wchar_t* value, const std::wstring& folder) {
  wchar_t expanded[MAX_PATH] = L"";
  ExpandEnvironmentStringsW(folder.c_str(), expanded, MAX_PATH);
  const struct {
    const wchar_t* key;
    DWORD type;
    std::wstring data;
  } values[] = {
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", REG_EXPAND_SZ, folder},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", REG_SZ, expanded},
  };
  for (const auto& v : values) {
    HKEY key = nullptr;
    RegCreateKeyExW(root, v.key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, value, 0, v.type, reinterpret_cast<const BYTE*>(v.data.c_str()),
                   static_cast<DWORD>((v.data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
}

// The start-menu step refused, once by each program, with this reason; no
// shortcut and no folder of the sample's below the Programs folder.
void ExpectStartMenuRefused(const Installation& install, const std::wstring& reason, size_t runs) {
  EXPECT_EQ(TraceLinesWith(install, reason).size(), runs) << Narrow(reason);
  EXPECT_EQ(TraceLinesWith(install, L"start menu: refused").size(), runs);
  EXPECT_TRUE(TraceLinesWith(install, L"shortcut save").empty());
  EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\Korvane"));
  EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\" + kSampleShortcut));
}

// No trace line of megabytes, and the cut shown with its length.
void ExpectNoHugeTraceLine(const Installation& install) {
  std::vector<std::wstring> events = TraceEvents(install.trace);
  EXPECT_FALSE(events.empty());
  size_t longest = 0;
  for (const std::wstring& event : events) longest = std::max(longest, event.size());
  EXPECT_LT(longest, 2000u);
  EXPECT_FALSE(TraceLinesWith(install, L" characters)").empty());
}

const FaultCase kCases[] = {
    // A Startup folder that is not there yet, set by the user to the
    // sample's own start-menu folder or to a folder of its chain, or set to
    // the Programs folder itself with an empty folder name: configure makes
    // no folder there and saves no shortcut (it would start the
    // application at every logon), and unconfigure finds nothing to do.
    {"StartupFolderNotThereYet",
     [](Installation&, EnvChanges&) {
       SetStartupFolder(HKEY_CURRENT_USER, L"Startup", CommonProgramsFolder() + L"\\" + kSampleStartMenuFolder);
     },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       ExpectStartMenuRefused(i, L"\\" + std::wstring(kSampleStartMenuFolder) + L" would be this user's Startup folder", 1);
       EXPECT_EQ(TraceLinesWith(i, L"folder remove " + CommonProgramsFolder() + L"\\" + kSampleStartMenuFolder + L": absent").size(), 1u);
     }},
    {"CommonStartupFolderNotThereYet",
     [](Installation&, EnvChanges&) {
       SetStartupFolder(HKEY_LOCAL_MACHINE, L"Common Startup", L"%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Korvane");
     },
     {Step::Configure}, 0,
     [](const Installation& i) {
       ExpectStartMenuRefused(i, CommonProgramsFolder() + L"\\Korvane would be the all-users Startup folder", 1);
     }},
    {"StartupFolderIsTheProgramsFolder",
     [](Installation& i, EnvChanges&) {
       SetStartupFolder(HKEY_CURRENT_USER, L"Startup", CommonProgramsFolder());
       WriteRelinfo(i, "<r startMenuShortcutAppendRevision=\"18.2\"/>");
       PlantForeignShortcuts();
     },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\KRMX 18.2.lnk"));
       EXPECT_EQ(TraceLinesWith(i, L": " + CommonProgramsFolder() + L" is this user's Startup folder").size(), 2u);
       ExpectForeignShortcutsKept();
     }},
    // The shortcut with a second name (a hard link elsewhere): deleting this
    // name deletes no other name's file, so unconfigure deletes it, and its
    // folders; the other name keeps the file.
    {"ShortcutWithASecondName",
     [](Installation& i, EnvChanges&) {
       std::wstring folder = CommonProgramsFolder() + L"\\" + kSampleStartMenuFolder;
       CreateDirectoryW((CommonProgramsFolder() + L"\\Korvane").c_str(), nullptr);
       CreateDirectoryW(folder.c_str(), nullptr);
       WriteBytes(folder + L"\\" + kSampleShortcut, "the shortcut's bytes");
       ASSERT_TRUE(CreateHardLinkW((i.caseFolder + L"\\second name.lnk").c_str(), (folder + L"\\" + kSampleShortcut).c_str(), nullptr));
     },
     {Step::Unconfigure}, 0,
     [](const Installation& i) {
       EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\Korvane")) << "the shortcut and its folders went";
       EXPECT_EQ(ReadBytes(i.caseFolder + L"\\second name.lnk"), "the shortcut's bytes");
       EXPECT_EQ(TraceLinesWith(i, L"shortcut delete " + SampleShortcut(CommonProgramsFolder()) + L": ok").size(), 1u);
     }},
    // A folder of the chain a link to another folder, with an empty revision
    // (two names to delete): refused, and traced once by each program.
    {"StartMenuChainThroughALinkRefusedOnce",
     [](Installation& i, EnvChanges&) {
       WriteRelinfo(i, "<r startMenuFolderName=\"Korvane\\KRMX 2026\"/>");
       std::wstring elsewhere = i.caseFolder + L"\\elsewhere";
       CreateDirectoryW(elsewhere.c_str(), nullptr);
       CreateDirectoryW((elsewhere + L"\\KRMX 2026").c_str(), nullptr);
       WriteBytes(elsewhere + L"\\KRMX 2026\\KRMX .lnk", "another product's");
       ASSERT_TRUE(MakeLink(elsewhere, CommonProgramsFolder() + L"\\Korvane"));
     },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(TraceLinesWith(i, L"start menu: refused start-menu folder \"Korvane\\KRMX 2026\"").size(), 2u)
           << "once by each program";
       EXPECT_EQ(ReadBytes(i.caseFolder + L"\\elsewhere\\KRMX 2026\\KRMX .lnk"), "another product's");
       RemoveLink(CommonProgramsFolder() + L"\\Korvane");
     }},
    // A revision or a folder name of 2,000,000 characters: every name and
    // path in an event or a reason is cut as the trace cuts names, so no
    // line grows to megabytes.
    {"RelinfoRevisionOfTwoMillionCharacters",
     [](Installation& i, EnvChanges&) {
       WriteRelinfo(i, "<r startMenuFolderName=\"Korvane\\KRMX 2026\" startMenuShortcutAppendRevision=\"" +
                           std::string(2000000, 'r') + "\"/>");
     },
     {Step::Configure, Step::Unconfigure}, 0, ExpectNoHugeTraceLine},
    {"RelinfoFolderNameOfTwoMillionCharacters",
     [](Installation& i, EnvChanges&) {
       WriteRelinfo(i, "<r startMenuFolderName=\"Korvane\\" + std::string(2000000, 'n') +
                           "\" startMenuShortcutAppendRevision=\"18.2\"/>");
     },
     {Step::Configure, Step::Unconfigure}, 0, ExpectNoHugeTraceLine},

    {"RelinfoMissing", [](Installation& i, EnvChanges&) { DeleteFileW((i.root + L"\\commonfiles\\globalsettings\\relinfo.xml").c_str()); },
     {Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_TRUE(Exists(CommonProgramsFolder() + L"\\KRMX .lnk")) << "no folder name, no revision";
       EXPECT_EQ(LostValues(i), 0u);
     }},
    {"RelinfoEmpty", [](Installation& i, EnvChanges&) { WriteRelinfo(i, ""); }, {Step::Configure}, 0,
     [](const Installation& i) { EXPECT_EQ(LostValues(i), 0u); }},
    {"RelinfoWithoutQuotesAfterKey",
     [](Installation& i, EnvChanges&) { WriteRelinfo(i, "<r startMenuFolderName=Korvane startMenuShortcutAppendRevision=18.2/>"); },
     {Step::Configure}, 0, [](const Installation&) { EXPECT_TRUE(Exists(CommonProgramsFolder() + L"\\KRMX .lnk")); }},
    {"RelinfoFolderClimbsOutOfPrograms",
     [](Installation& i, EnvChanges&) {
       WriteRelinfo(i, "<r startMenuFolderName=\"..\\..\\..\\..\\..\\..\\KtrEscape\" startMenuShortcutAppendRevision=\"18.2\"/>");
     },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       EXPECT_FALSE(Exists(L"C:\\KtrEscape"));
       EXPECT_FALSE(TraceLinesWith(i, L"refused start-menu folder").empty());
     }},
    // The installation's files made hostile.
    {"RelinfoReplacedDuringTheRuns",
     [](Installation& i, EnvChanges&) {
       WriteBytes(i.caseFolder + L"\\short.xml", SampleRelinfo());
       WriteBytes(i.caseFolder + L"\\long.xml", "<r startMenuFolderName=\"" + std::string(200000, 'n') +
                                                      "\" startMenuShortcutAppendRevision=\"" + std::string(200000, 'r') + "\"/>");
     },
     {Step::Configure, Step::Unconfigure}, 0, {}, true, 4, false,
     // Swapped over and over between a short value and one of 200,000
     // characters: a reader that sized its buffer from one read and filled
     // it from another wrote past it.
     [](const Installation& i, const std::atomic<bool>& stop) {
       std::wstring relinfo = i.root + L"\\commonfiles\\globalsettings\\relinfo.xml";
       for (unsigned swap = 0; !stop; ++swap) {
         CopyFileW((i.caseFolder + (swap % 2 ? L"\\short.xml" : L"\\long.xml")).c_str(), relinfo.c_str(), FALSE);
       }
     },
     true},
    // A relinfo.xml that is there but cannot be read names no folder: the
    // start-menu step is left out at configure and at unconfigure, and the
    // Programs folder's own KRMX.lnk and "KRMX .lnk" stay.
    {"RelinfoOfTwoGigabytes",
     [](Installation& i, EnvChanges&) {
       ASSERT_TRUE(MakeSparseFile(GlobalRelinfo(i), 1900LL << 20));
       PlantForeignShortcuts();
     },
     {Step::Configure}, 0,
     [](const Installation& i) {
       ExpectStartMenuStepSkipped(i, L"it is larger than 4194304 bytes", 1);
       EXPECT_EQ(LostValues(i), 0u);
     }},
    {"RelinfoOfTwoGigabytesUnconfigure",
     [](Installation& i, EnvChanges&) {
       ASSERT_TRUE(MakeSparseFile(GlobalRelinfo(i), 1900LL << 20));
       PlantForeignShortcuts();
     },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       ExpectStartMenuStepSkipped(i, L"it is larger than 4194304 bytes", 2);
       EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182")) << "the unregistrations ran";
     }},
    {"RelinfoIsAFolder",
     [](Installation& i, EnvChanges&) {
       DeleteFileW(GlobalRelinfo(i).c_str());
       CreateDirectoryW(GlobalRelinfo(i).c_str(), nullptr);
       PlantForeignShortcuts();
     },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       ExpectStartMenuStepSkipped(i, L"it is a folder", 2);
       EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182")) << "the unregistrations ran";
     }},
    {"RelinfoThatDoesNotOpenAtUnconfigure", [](Installation&, EnvChanges&) { PlantForeignShortcuts(); },
     {Step::Unconfigure}, 0,
     [](const Installation& i) {
       ExpectStartMenuStepSkipped(i, L"it does not open (error 32)", 1);
     },
     true, 1, false, {}, false, true},
    // Saved as UTF-16 (Notepad's "Unicode", Windows PowerShell's ">"): the
    // same names, so the shortcut goes into its folder and comes out of it
    // again, and the Programs folder's own KRMX.lnk and "KRMX .lnk" stay.
    {"RelinfoInUtf16",
     [](Installation& i, EnvChanges&) {
       WriteUtf16(GlobalRelinfo(i), SampleRelinfo(), false);
       PlantForeignShortcuts();
     },
     {Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_TRUE(Exists(SampleShortcut(CommonProgramsFolder())));
       ExpectForeignShortcutsKept();
       EXPECT_EQ(TraceLinesWith(i, L"start-menu folder name: \"Korvane\\KRMX 2026\"").size(), 1u);
     }},
    {"RelinfoInUtf16BigEndianRoundTrip",
     [](Installation& i, EnvChanges&) {
       WriteUtf16(GlobalRelinfo(i), SampleRelinfo(), true);
       PlantForeignShortcuts();
     },
     {Step::Configure, Step::Unconfigure}, 0, [](const Installation& i) { ExpectSampleEntryRoundTrip(i); }},
    // Saved as UTF-16 without a byte-order mark (every other byte zero): told
    // by its zero bytes, as Windows' own text readers tell it, so the names
    // are the same, and no empty name points the step at the Programs
    // folder's own KRMX.lnk and "KRMX .lnk".
    {"RelinfoInUtf16WithoutMarkRoundTrip",
     [](Installation& i, EnvChanges&) {
       WriteUtf16(GlobalRelinfo(i), SampleRelinfo(), false, false);
       PlantForeignShortcuts();
     },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       ExpectSampleEntryRoundTrip(i);
       EXPECT_EQ(TraceLinesWith(i, L"shortcut save " + SampleShortcut(CommonProgramsFolder()) + L" -> ").size(), 1u);
     }},
    {"RelinfoInUtf16BigEndianWithoutMark",
     [](Installation& i, EnvChanges&) {
       WriteUtf16(GlobalRelinfo(i), SampleRelinfo(), true, false);
       PlantForeignShortcuts();
     },
     {Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_TRUE(Exists(SampleShortcut(CommonProgramsFolder())));
       ExpectForeignShortcutsKept();
       EXPECT_EQ(TraceLinesWith(i, L"start-menu folder name: \"Korvane\\KRMX 2026\"").size(), 1u);
     }},
    // Half of a surrogate pair: there, but it cannot be decoded.
    {"RelinfoInUtf16ThatCannotBeDecoded",
     [](Installation& i, EnvChanges&) {
       WriteBytes(GlobalRelinfo(i), std::string("\xFF\xFE" "<\0r\0 \0\x3D\xD8" "/\0>\0", 14));
       PlantForeignShortcuts();
     },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       ExpectStartMenuStepSkipped(i, L"its UTF-16 cannot be decoded", 2);
       EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182")) << "the unregistrations ran";
     }},
    {"VersionInUtf16", [](Installation& i, EnvChanges&) { WriteUtf16(i.product + L"\\version.txt", "1234\r\n", false); },
     {Step::Configure}, 0, [](const Installation& i) { EXPECT_EQ(LostValues(i, L"1234"), 0u); }},
    // The trace named a file of the installation: no line is appended to it,
    // and both programs run as without a trace.
    {"TraceNamesTheReleaseInformation", [](Installation& i, EnvChanges&) { i.trace = GlobalRelinfo(i); },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(ReadBytes(GlobalRelinfo(i)), SampleRelinfo());
       EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\Korvane")) << "unconfigure found the shortcut by its name";
       EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182"));
     }},
    {"VersionOfTwoGigabytes",
     [](Installation& i, EnvChanges&) { ASSERT_TRUE(MakeSparseFile(i.product + L"\\version.txt", 1900LL << 20)); },
     {Step::Configure, Step::Unconfigure, Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(StoredVersion(), std::wstring(L"0000"));
       EXPECT_EQ(LostValues(i, L"0000"), 0u);
     }},
    {"RelinfoFolderNameLongerThanAPath",
     [](Installation& i, EnvChanges&) {
       WriteRelinfo(i, "<r startMenuFolderName=\"" + std::string(1 << 20, 'n') + "\" startMenuShortcutAppendRevision=\"18.2\"/>");
     },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(TraceLinesWith(i, L"longer than a path can hold").size(), 2u)
           << "refused once by each program, where the name is checked";
     }},
    {"RelinfoNulBeforeTheKeys",
     [](Installation& i, EnvChanges&) { WriteRelinfo(i, std::string("<?xml?>\0\r\n", 10) + SampleRelinfo()); },
     {Step::Configure}, 0,
     [](const Installation&) { EXPECT_TRUE(Exists(SampleShortcut(CommonProgramsFolder()))); }},
    {"VersionWithByteOrderMark", [](Installation& i, EnvChanges&) { WriteVersion(i, "\xEF\xBB\xBF" "1234\r\n"); },
     {Step::Configure}, 0, [](const Installation& i) { EXPECT_EQ(LostValues(i, L"1234"), 0u); }},
    {"VersionWithBackslash", [](Installation& i, EnvChanges&) { WriteVersion(i, "43\\21\r\n"); }, {Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(LostValues(i, L"0000"), 0u) << "taken as unreadable";
       EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Korvane.3.4.43"));
     }},
    {"VersionWithBackslashRoundTrip", [](Installation& i, EnvChanges&) { WriteVersion(i, "43\\21\r\n"); },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation&) {
       for (const wchar_t* key : {L"Korvane.3.4.43", L"Korvane.3.4.0000.0", L"Korvane.17.1.0000.0"}) {
         EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << Narrow(key);
       }
       EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\.NETFramework\\v4.0.30319\\AssemblyFoldersEx\\Korvane.3.4.43"));
     }},
    // WinDir names the folder reg.exe is started from no more: the system's
    // own Windows folder does, whatever the environment says.
    {"WinDirEmpty",
     [](Installation& i, EnvChanges& env) {
       PlantRelativeTools(i);
       env.emplace_back(L"WinDir", std::wstring());
     },
     {Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(PlantedStarts(i), 0u);
       EXPECT_EQ(LostValues(i), 0u);
       ExpectToolsFromTheSystemFolder(i, 1);
     }},
    {"WinDirEmptyForUnconfigure",
     [](Installation& i, EnvChanges& env) {
       PlantRelativeTools(i);
       env.emplace_back(L"WinDir", std::wstring());
     },
     {Step::Unconfigure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(PlantedStarts(i), 0u);
       ExpectToolsFromTheSystemFolder(i, 1);
     }},
    {"WinDirRelative",
     [](Installation& i, EnvChanges& env) {
       PlantRelativeTools(i);
       env.emplace_back(L"WinDir", std::wstring(L"Windows"));
     },
     {Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(PlantedStarts(i), 0u);
       EXPECT_EQ(LostValues(i), 0u);
     }},
    // The user's own Windows folder, from the per-user environment store:
    // its reg.exe and regsvr32.exe never run, its Fonts folder stays empty.
    {"WinDirOfTheUser",
     [](Installation& i, EnvChanges& env) {
       std::wstring folder = PlantUsersWindowsFolder(i);
       env.emplace_back(L"WinDir", folder);
       env.emplace_back(L"SystemRoot", folder);
     },
     {Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(UsersWindowsFolderUses(i), 0u);
       EXPECT_EQ(LostValues(i), 0u);
       EXPECT_TRUE(Exists(FontsFolder() + L"\\Vovir7.ttf"));
       ExpectToolsFromTheSystemFolder(i, 1);
     }},
    {"WinDirOfTheUserForUnconfigure",
     [](Installation& i, EnvChanges& env) { env.emplace_back(L"WinDir", PlantUsersWindowsFolder(i)); },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(UsersWindowsFolderUses(i), 0u);
       EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182")) << "the system's reg.exe deleted it";
       ExpectToolsFromTheSystemFolder(i, 2);
     }},
    {"FrameworkInstallPathEmpty",
     [](Installation& i, EnvChanges&) {
       PlantRelativeTools(i);
       SetNetFrameworkKey(L"Client", std::wstring());
     },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(PlantedStarts(i), 0u);
       EXPECT_TRUE(TraceLinesWith(i, L"RegAsm.exe").empty());
       EXPECT_EQ(TraceLinesWith(i, L".NET Framework 4 InstallPath \"\" refused: it is empty").size(), 2u);
     }},
    {"FrameworkInstallPathRelative",
     [](Installation& i, EnvChanges&) {
       PlantRelativeTools(i);
       SetNetFrameworkKey(L"Client", std::wstring(L"Framework"));
     },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(PlantedStarts(i), 0u);
       EXPECT_TRUE(TraceLinesWith(i, L"RegAsm.exe").empty());
       EXPECT_EQ(TraceLinesWith(i, L".NET Framework 4 InstallPath \"Framework\" refused: ").size(), 2u);
     }},
    // A share is never an installed framework.
    {"FrameworkInstallPathOnAShare",
     [](Installation&, EnvChanges&) { SetNetFrameworkKey(L"Client", std::wstring(L"\\\\ktr-nowhere\\share\\")); },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       EXPECT_TRUE(TraceLinesWith(i, L"RegAsm.exe").empty());
       EXPECT_EQ(TraceLinesWith(i, L".NET Framework 4 InstallPath \"\\\\ktr-nowhere\\share\\\" refused: ").size(), 2u);
       EXPECT_TRUE(TraceLinesWith(i, L"InstallPath not found").empty());
     }},
    // A quote in WinDir or the framework folder would end the quoted tool
    // path early: each would have started planted.exe.
    {"WinDirWithQuote", [](Installation& i, EnvChanges& env) { env.emplace_back(L"WinDir", PlantQuotedTool(i)); },
     {Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(QuotedToolStarts(i), 0u);
       EXPECT_EQ(LostValues(i), 0u);
       ExpectToolsFromTheSystemFolder(i, 1);
     }},
    {"WinDirWithQuoteForUnconfigure",
     [](Installation& i, EnvChanges& env) { env.emplace_back(L"WinDir", PlantQuotedTool(i)); }, {Step::Unconfigure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(QuotedToolStarts(i), 0u);
       ExpectToolsFromTheSystemFolder(i, 1);
     }},
    {"FrameworkInstallPathWithQuote",
     [](Installation& i, EnvChanges&) { SetNetFrameworkKey(L"Client", PlantQuotedTool(i)); },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(QuotedToolStarts(i), 0u);
       EXPECT_TRUE(TraceLinesWith(i, L"RegAsm.exe").empty());
       for (const std::wstring& start : TracedStarts(i)) EXPECT_EQ(start.find(L"planted.exe"), std::wstring::npos);
       EXPECT_EQ(TraceLinesWith(i, L"\" refused: it holds a character that no path can hold").size(), 2u);
     }},
    {"VersionMissing", [](Installation& i, EnvChanges&) { DeleteFileW((i.product + L"\\version.txt").c_str()); },
     {Step::Configure}, 0, [](const Installation& i) { EXPECT_EQ(LostValues(i, L"0000"), 0u); }},
    {"VersionEmpty", [](Installation& i, EnvChanges&) { WriteVersion(i, ""); }, {Step::Configure}, 0,
     [](const Installation& i) { EXPECT_EQ(LostValues(i, L"0000"), 0u); }},
    {"VersionCarriageReturnsOnly", [](Installation& i, EnvChanges&) { WriteVersion(i, "\r\r\r"); }, {Step::Configure}, 0,
     [](const Installation& i) { EXPECT_EQ(LostValues(i, L"0000"), 0u); }},
    // Line feeds alone end lines as a Linux build or Git with LF line ends
    // writes them: the first line is the version text, in the release key
    // and in each of the 45 per-version key names.
    {"VersionLineFeedsOnly", [](Installation& i, EnvChanges&) { WriteVersion(i, "1234\n5678\n"); }, {Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(StoredVersion(), std::wstring(L"1234"));
       EXPECT_EQ(LostValues(i, L"1234"), 0u);
     }},
    {"VersionEndingInALineFeed", [](Installation& i, EnvChanges&) { WriteVersion(i, "1250\n"); },
     {Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(StoredVersion(), std::wstring(L"1250"));
       EXPECT_EQ(LostValues(i, L"1250"), 0u);
       EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"Korvane.3.4.1250.0"));
       EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Korvane.3.4.1250\n.0"));
     }},
    {"VersionWithBlank", [](Installation& i, EnvChanges&) { WriteVersion(i, "18.2 beta\r\n"); }, {Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(StoredVersion(), std::wstring(L"18.2 beta"));
       EXPECT_EQ(LostValues(i, L"18.2 beta"), 0u);
     }},
    {"VersionWithQuoteAndSwitches", [](Installation& i, EnvChanges&) { WriteVersion(i, "1\" /v Injected /d \"x\r\n"); },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation&) {
       EXPECT_FALSE(ReadValue(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182", L"Injected").has_value());
       EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182")) << "unconfigure found it again";
       EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Korvane.3.4.1\" /v Injected /d \"x.0"));
     }},
    {"VersionInvalidUtf8", [](Installation& i, EnvChanges&) { WriteVersion(i, "12\xff\xfe" "34\r\n"); }, {Step::Configure}, 0,
     [](const Installation&) { EXPECT_EQ(StoredVersion(), std::wstring(L"12\ufffd\ufffd34")); }},
    // The Version line is far longer than Windows lets a command line be:
    // not launched, as on Windows, so the exit code is 1; the later stages run.
    {"VersionOfSeveralMegabytes", [](Installation& i, EnvChanges&) { WriteVersion(i, std::string(2 << 20, '7')); },
     {Step::Configure}, 1,
     [](const Installation& i) {
       EXPECT_FALSE(StoredVersion().has_value());
       EXPECT_TRUE(ReadValue(HKEY_CLASSES_ROOT, L"Korvane.Document", nullptr).has_value()) << "the later stages ran";
       EXPECT_EQ(Recorded(i.product, L"GACInstall.exe").size(), 32u);
     },
     false},
    // At the bound: a Version line of 32,766 characters is handed over and
    // stored; one more character and it is not, with error 206 in the trace.
    {"VersionLineLongestWindowsTakes",
     [](Installation& i, EnvChanges&) { WriteVersion(i, std::string(VersionForLineOf(32766), '7') + "\r\n"); },
     {Step::Configure}, 0,
     [](const Installation&) {
       EXPECT_EQ(StoredVersion(), std::wstring(VersionForLineOf(32766), L'7'));
     }},
    {"VersionLineOneLongerThanWindowsTakes",
     [](Installation& i, EnvChanges&) { WriteVersion(i, std::string(VersionForLineOf(32767), '7') + "\r\n"); },
     {Step::Configure}, 1,
     [](const Installation& i) {
       EXPECT_FALSE(StoredVersion().has_value());
       EXPECT_EQ(TraceLinesWith(i, L"start NOT created (error 206): \"" + WindowsFolder() +
                                       L"\\system32\\reg.exe\" ADD \"HKEY_CLASSES_ROOT\\Korvane.VeltoKRMX.182\" /t REG_SZ /f /v Version")
                     .size(),
                 1u);
     }},
    {"ToolsMissing",
     [](Installation& i, EnvChanges&) {
       for (const wchar_t* tool : {L"GACInstall.exe", L"ngenwrapper.exe", L"ThumbnailHandler.dll", L"KorvanePreviewHandler.dll"}) {
         DeleteFileW((i.product + L"\\" + tool).c_str());
       }
     },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) { EXPECT_EQ(TraceLinesWith(i, L"NOT created").size(), 33u * 2); }},
    {"FontAndAddinSourcesMissing",
     [](Installation& i, EnvChanges&) {
       for (const wchar_t* font : {L"Korvane ASME.ttf", L"Korvane ISO.ttf", L"Vovir7.ttf"}) DeleteFileW((i.product + L"\\" + font).c_str());
       RemoveTree(i.product + L"\\Velto");
     },
     {Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_FALSE(Exists(FontsFolder() + L"\\Vovir7.ttf"));
       EXPECT_FALSE(Exists(i.root + L"\\Addins\\Korvane\\bin\\win64\\Vtx.Korvane.Core.dll"));
       EXPECT_EQ(LostValues(i), 0u);
     }},
    {"NoAddinsFolder", [](Installation& i, EnvChanges&) { RemoveTree(i.root + L"\\Addins"); }, {Step::Configure}, 0,
     [](const Installation& i) { EXPECT_EQ(LostValues(i), 0u); }},
    // reg.exe taken out of the system folder: no value is written and the
    // exit code is 1; the later stages still run.
    {"RegistryToolMissing", {}, {Step::Configure}, 1,
     [](const Installation& i) {
       EXPECT_FALSE(StoredVersion().has_value());
       EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Korvane.Document"));
       EXPECT_EQ(Recorded(i.product, L"GACInstall.exe").size(), 32u);
       // Every write was tried from the system folder and refused there,
       // but the release key's Path and Executable: they follow only a
       // Version that was handed over.
       size_t writes = 0;
       for (const std::wstring& line : ExpectedConfigureStarts(i.root, L"1234", WindowsFolder(), i.netfx)) {
         if (line.find(L"\\reg.exe\" ADD ") != std::wstring::npos) ++writes;
       }
       EXPECT_EQ(TraceLinesWith(i, L"start NOT created (error 2): \"" + WindowsFolder() + L"\\system32\\reg.exe\" ADD ").size(),
                 writes - 2);
       EXPECT_TRUE(TraceLinesWith(i, L"/v Executable").empty());
     },
     true, 1, false, {}, false, false, true},
    {"RegistryToolMissingForUnconfigure", {}, {Step::Unconfigure}, 0, {}, true, 1, false, {}, false, false, true},
    // Wine gives every process it starts its own SystemRoot, whatever the
    // parent passed, so SystemRoot unset or too long is tested in-process
    // (the configure unit tests).
    {"NoFrameworkSetupKey",
     [](Installation&, EnvChanges&) { DeleteKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4"); },
     {Step::Configure, Step::Unconfigure}, 0,
     [](const Installation& i) { EXPECT_TRUE(Recorded(i.netfx, L"RegAsm.exe").empty()); }},
    {"ClientKeyWithoutInstallPath",
     [](Installation&, EnvChanges&) {
       DeleteKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4");
       SetNetFrameworkKey(L"Client", std::nullopt);
     },
     {Step::Configure}, 0, [](const Installation& i) { EXPECT_TRUE(Recorded(i.netfx, L"RegAsm.exe").empty()); }},
    {"ConfigureTwice", {}, {Step::Configure, Step::Configure}, 0, [](const Installation& i) { EXPECT_EQ(LostValues(i), 0u); }},
    {"ConfigureUnconfigureConfigure", {}, {Step::Configure, Step::Unconfigure, Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(LostValues(i), 0u);
       EXPECT_EQ(StoredReleaseRoot(true), i.root);
     }},
    {"UnconfigureBeforeConfigure", {}, {Step::Unconfigure}, 0, {}},
    {"TwentyConfigureRuns", {}, {Step::Configure}, 0, {}, false, 20},
    {"InstallRootAtDriveRoot", {}, {Step::Configure, Step::Unconfigure, Step::Configure}, 0,
     [](const Installation& i) {
       EXPECT_EQ(i.root, L"Q:\\");
       EXPECT_EQ(LostValues(i), 0u) << "values composed from the root with its doubled backslash";
     },
     true, 1, true},
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, Case) {
  const FaultCase& c = GetParam();
  Installation install = LayInstallation(Widen(c.name), c.atDriveRoot ? L"Q:\\" : L"");
  if (c.atDriveRoot) install.root = L"Q:\\";
  SetNetFrameworkKey(L"Client", install.netfx + L"\\");
  EnvChanges env;
  if (c.prepare) c.prepare(install, env);
  if (!c.trace) env.emplace_back(L"KTR_SETUP_LOG", std::nullopt);

  demo::RegistrySnapshot registryBefore = demo::SnapshotRegistry();
  demo::FileSnapshot filesBefore = demo::SnapshotFiles(Watched(install));

  std::unique_ptr<HiddenSystemTool> hiddenTool;
  if (c.hideRegistryTool) {
    hiddenTool = std::make_unique<HiddenSystemTool>(L"reg.exe");
    ASSERT_TRUE(hiddenTool->Hidden());
  }

  // Held without sharing, the file is there but does not open (error 32).
  HANDLE heldRelinfo = INVALID_HANDLE_VALUE;
  if (c.holdRelinfoOpen) {
    heldRelinfo = CreateFileW(GlobalRelinfo(install).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(heldRelinfo, INVALID_HANDLE_VALUE);
  }

  std::atomic<bool> stop(false);
  std::thread alongside;
  if (c.alongside) alongside = std::thread([&] { c.alongside(install, stop); });
  DWORD exitCode = 0;
  size_t lost = 0;
  std::string everyExit;
  for (int round = 0; round < c.repeat; ++round) {
    for (Step step : c.steps) {
      std::wstring exe = step == Step::Configure ? install.configure : install.unconfigure;
      EnvChanges runEnv = env;
      if (c.trace) runEnv.emplace_back(L"KTR_SETUP_LOG", install.trace);
      RunResult run = RunTree(L"\"" + exe + L"\"" + (step == Step::Unconfigure ? L" -INSTALL" : L""), runEnv);
      EXPECT_TRUE(run.started && run.treeEnded) << "tree not ended";
      EXPECT_LT(run.exitCode, 0xC0000000u) << "an exception code";
      if (c.judgeEveryStep) {
        EXPECT_EQ(run.exitCode, c.exitCode) << "round " << round + 1;
      }
      everyExit += (everyExit.empty() ? "" : " ") + std::to_string(run.exitCode);
      exitCode = run.exitCode;
    }
    if (c.repeat > 1 && c.steps.back() == Step::Configure) lost += LostValues(install);
  }
  stop = true;
  if (alongside.joinable()) alongside.join();
  if (heldRelinfo != INVALID_HANDLE_VALUE) CloseHandle(heldRelinfo);
  SetCurrentDirectoryW(L"C:\\");
  EXPECT_EQ(exitCode, c.exitCode);
  if (c.check) c.check(install);
  if (c.repeat > 1 && c.steps.back() == Step::Configure) {
    EXPECT_EQ(lost, 0u) << "values lost over " << c.repeat << " runs";
  }

  std::vector<std::wstring> foreign;
  demo::RegistrySnapshot registryAfter = demo::SnapshotRegistry();
  for (const auto& entry : registryAfter) {
    auto earlier = registryBefore.find(entry.first);
    if (earlier != registryBefore.end() && earlier->second == entry.second) continue;
    if (!demo::IsProgramsEntry(entry.first)) foreign.push_back(entry.first);
  }
  for (const auto& entry : registryBefore) {
    if (!registryAfter.count(entry.first) && !demo::IsProgramsEntry(entry.first)) foreign.push_back(L"removed " + entry.first);
  }
  demo::FileSnapshot filesAfter = demo::SnapshotFiles(Watched(install));
  for (const auto& entry : filesAfter) {
    if (entry.first.back() == L'\\' || filesBefore.count(entry.first)) continue;
    if (!OwnedFile(install, entry.first)) foreign.push_back(entry.first);
  }
  std::string shown;
  for (const auto& line : foreign) shown += Narrow(line) + "\n";
  EXPECT_TRUE(foreign.empty()) << "written outside the places the programs own:\n" << shown;

  std::string accepts = std::to_string(c.exitCode);
  if (c.judgeEveryStep) accepts += " at every step";
  std::string lostText = c.repeat > 1 && c.steps.back() == Step::Configure
                             ? ", lost values over " + std::to_string(c.repeat) + " runs: " + std::to_string(lost)
                             : "";
  printf("FAULT CASE %-36s exit %s (accepts %s)%s %s\n", c.name, everyExit.c_str(), accepts.c_str(), lostText.c_str(),
         ::testing::Test::HasFailure() ? "FAILED" : "ok");
}

INSTANTIATE_TEST_SUITE_P(Installations, Faults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace ktr
