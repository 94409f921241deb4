// What the tests of the packaged sample share (packaged.h).
#include "packaged.h"

#include <algorithm>

namespace ktr {

// The search is a plain, case-sensitive substring match over the whole widened file, so an empty
// text matches whatever the file holds.
bool FileSays(const std::wstring& path, const wchar_t* text) {
  return Widen(ReadBytes(path)).find(text) != std::wstring::npos;
}

namespace {

// Adds the files below the folder, depth first.
void FilesBelowInto(const std::wstring& folder, std::vector<std::wstring>* files) {
  ForEachEntry(folder, [&](const WIN32_FIND_DATAW& found) {
    const std::wstring name = found.cFileName;
    if (name == L"records") return;
    const std::wstring path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      FilesBelowInto(path, files);
    } else {
      files->push_back(path);
    }
  });
}

}  // namespace

// The file system decides the order of enumeration, so the list is sorted to let
// ExpectUnconfigured compare it as a whole with another sorted list. Folders are not listed, so an
// empty one goes unnoticed.
std::vector<std::wstring> FilesBelow(const std::wstring& folder) {
  std::vector<std::wstring> files;
  FilesBelowInto(folder, &files);
  return Sorted(files);
}

const Build kFirstBuild = {L"1234", kSampleStartMenuFolder, kSampleShortcut};
// The menu folder is nested under "Korvane", which is the top folder the start menu checks look
// for.
const Build kSecondBuild = {L"1240", L"Korvane\\KRMX 2026 Update 1", L"KRMX 18.2.1.lnk"};

Installation MovedTo(const Installation& install, const std::wstring& root) {
  Installation moved = install;
  moved.root = root;
  moved.product = root + L"\\krmx";
  moved.binFolder = moved.product + L"\\setup\\x86\\bin";
  moved.configure = moved.binFolder + L"\\configure.exe";
  moved.unconfigure = moved.binFolder + L"\\unconfigure.exe";
  return moved;
}

bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return false;
  char* unixLink = unixName(link.c_str());
  char* unixTarget = unixName(target.c_str());
  bool made = false;
  if (unixLink != nullptr && unixTarget != nullptr) {
    // Wine starts a host program named by its host path; it splits the
    // line at every space, quoted or not.
    std::wstring line = L"/bin/ln -s " + Widen(unixTarget) + L" " + Widen(unixLink);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(L"/bin/ln", &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      // The handle of a host program is signalled when it starts, not when
      // it ends: the link is awaited itself (bounded).
      for (int tries = 0; tries < 600 && !made; ++tries) {
        const DWORD attributes = GetFileAttributesW(link.c_str());
        made = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!made) Sleep(100);
      }
    }
  }
  HeapFree(GetProcessHeap(), 0, unixLink);
  HeapFree(GetProcessHeap(), 0, unixTarget);
  return made;
}

// The list is fixed rather than read from disk, so a file that has disappeared still gets checked.
std::vector<std::wstring> PackageFiles(const std::wstring& root) {
  std::vector<std::wstring> files;
  for (const wchar_t* file :
       {L"Addins\\configuration\\README.txt", L"commonfiles\\globalsettings\\relinfo.xml",
        L"commonfiles\\registry\\winx64\\append\\README.txt", L"krmx\\GACInstall.exe", L"krmx\\ngenwrapper.exe",
        L"krmx\\Korvane.Geometry.dll", L"krmx\\Korvane.Foundation.dll", L"krmx\\ngen.txt", L"krmx\\version.txt",
        L"krmx\\ThumbnailHandler.dll", L"krmx\\KorvanePreviewHandler.dll", L"krmx\\Korvane ASME.ttf",
        L"krmx\\Korvane ISO.ttf", L"krmx\\Vovir7.ttf", L"krmx\\Velto\\18.2\\Vtx.Korvane.Connector.dll",
        L"krmx\\Velto\\18.2\\Vtx.Korvane.Core.dll", L"krmx\\Velto\\18.2\\Vtx.Korvane.Wrapper.dll",
        L"krmx\\Velto\\18.2\\Korvane.xml", L"krmx\\Velto\\18.2\\KorvaneImport.xml",
        L"krmx\\setup\\x86\\bin\\configure.exe", L"krmx\\setup\\x86\\bin\\unconfigure.exe"}) {
    files.push_back(root + L"\\" + file);
  }
  return files;
}

// Entries in left are relative to the root and must be spelled exactly as in PackageFiles, down to
// the lower-case "krmx". A name that matches nothing is ignored without notice.
std::vector<std::wstring> PackageFilesBut(const std::wstring& root, const std::vector<const wchar_t*>& left) {
  std::vector<std::wstring> files;
  for (const std::wstring& file : PackageFiles(root)) {
    if (std::none_of(left.begin(), left.end(), [&](const wchar_t* name) { return file == root + L"\\" + name; })) {
      files.push_back(file);
    }
  }
  return files;
}

std::vector<std::wstring> CopiedByConfigure(const std::wstring& root) {
  const std::wstring addins = root + L"\\Addins\\Korvane\\bin\\win64\\";
  return {addins + L"Vtx.Korvane.Connector.dll", addins + L"Vtx.Korvane.Core.dll", addins + L"Vtx.Korvane.Wrapper.dll",
          root + L"\\Addins\\configuration\\Korvane.xml",
          root + L"\\commonfiles\\registry\\winx64\\append\\KorvaneImport.xml"};
}

std::vector<ExpectedDeletion> PerVersionKeys(const std::wstring& version) {
  std::vector<ExpectedDeletion> keys;
  for (const ExpectedDeletion& d : ExpectedUnconfigureDeletions(version)) {
    const std::wstring suffix = L"." + version + L".0";
    // For version 1234 the suffix is ".1234.0", so a key ending in "Name.1234.0" is kept and one
    // ending in ".1240.0" is not. The size test comes first because the unsigned subtraction would
    // otherwise wrap for a key shorter than the suffix.
    if (d.key.size() > suffix.size() && d.key.compare(d.key.size() - suffix.size(), suffix.size(), suffix) == 0) {
      keys.push_back(d);
    }
  }
  return keys;
}

// Names in removed are relative to the root and must be absent, while the remaining package files
// must exist. The checks are EXPECTs, so one failure doesn't hide the later ones.
void ExpectConfigured(const Installation& install, const Build& build, Scope scope,
                      const std::vector<const wchar_t*>& removed) {
  std::vector<std::wstring> missing = MissingValues(ExpectedConfigureValues(install.root, build.version));
  EXPECT_TRUE(missing.empty()) << missing.size() << " of 119 values wrong:\n" << Joined(missing);
  const bool machine = scope == Scope::kMachine;
  EXPECT_EQ(StoredReleaseRoot(machine), install.root) << (machine ? "machine" : "user") << " scope";
  EXPECT_FALSE(StoredReleaseRoot(!machine).has_value()) << "nothing in the other scope's store";
  const std::wstring menu = machine ? CommonProgramsFolder() : UserProgramsFolder();
  const std::wstring otherMenu = machine ? UserProgramsFolder() : CommonProgramsFolder();
  ShortcutInfo link = ReadShortcut(menu + L"\\" + build.menuFolder + L"\\" + build.shortcut);
  EXPECT_TRUE(link.loaded) << Narrow(menu) << "\\" << Narrow(build.menuFolder) << "\\" << Narrow(build.shortcut);
  EXPECT_EQ(link.target, install.root + L"\\KRMX\\Korvane.exe");
  // This looks for the top "Korvane" folder, not the build's own menu folder, so a leftover from
  // another build in that start menu fails too.
  EXPECT_FALSE(Exists(otherMenu + L"\\Korvane")) << "nothing in the other scope's start menu";
  for (const std::wstring& file : PackageFilesBut(install.root, removed)) {
    EXPECT_TRUE(Exists(file)) << Narrow(file);
  }
  for (const wchar_t* file : removed) {
    EXPECT_FALSE(Exists(install.root + L"\\" + file)) << Narrow(file);
  }
  for (const std::wstring& file : CopiedByConfigure(install.root)) {
    EXPECT_TRUE(Exists(file)) << Narrow(file);
  }
  // Only the first four characters are compared, which fits four-digit versions such as 1234 and
  // 1240.
  EXPECT_EQ(ReadBytes(install.product + L"\\version.txt").substr(0, 4), Narrow(build.version));
}

// Several versions can be passed, and the deletions expected for each one must have happened.
// Paths in extra are full paths, unlike the relative names ExpectConfigured takes.
void ExpectUnconfigured(const Installation& install, const std::vector<const wchar_t*>& versions, Values values,
                        std::vector<std::wstring> extra) {
  for (const wchar_t* version : versions) {
    std::vector<std::wstring> present = StillPresent(ExpectedUnconfigureDeletions(version));
    EXPECT_TRUE(present.empty()) << "still present (version " << Narrow(version) << "):\n" << Joined(present);
  }
  std::vector<ExpectedValue> kept = ExpectedLeftovers(install.root);
  std::vector<std::wstring> lost = MissingValues(kept);
  if (values == Values::kStored) {
    EXPECT_TRUE(lost.empty()) << "leftovers that should stay:\n" << Joined(lost);
  } else {
    // Equal sizes mean that every leftover is missing, so a single stored value fails the check.
    EXPECT_EQ(lost.size(), kept.size()) << "without reg.exe nothing was stored";
  }
  EXPECT_FALSE(StoredReleaseRoot(true).has_value());
  EXPECT_FALSE(StoredReleaseRoot(false).has_value());
  EXPECT_FALSE(Exists(CommonProgramsFolder() + L"\\Korvane")) << "the shortcut and its folders are gone";
  EXPECT_FALSE(Exists(UserProgramsFolder() + L"\\Korvane"));
  std::vector<std::wstring> expected = CopiedByConfigure(install.root);
  expected.insert(expected.end(), extra.begin(), extra.end());
  // The comparison is exact in both directions: the files configure copied must remain, and any
  // file beyond those and extra is a failure. Paths must also match the case of the names on disk.
  EXPECT_EQ(FilesBelow(install.root), Sorted(expected));
}

// Clearing the records between runs makes ToolLooks return only what later tools wrote.
void ForgetToolRecords(const Installation& install) {
  RemoveTree(install.product + L"\\records");
  RemoveTree(install.netfx + L"\\records");
}

void PackagedFlow::Lay(const wchar_t* caseName) {
  install_ = PackagedInstallation(caseName);
  SetNetFrameworkKey(L"Client", install_.netfx);
}

RunResult PackagedFlow::Run(const std::wstring& line, EnvChanges env, HANDLE token) {
  env.emplace_back(L"KTR_SETUP_LOG", install_.trace);
  RunResult run = RunTree(line, env, 300000, token);
  EXPECT_TRUE(run.started) << Narrow(line);
  EXPECT_TRUE(run.treeEnded) << Narrow(line) << ": the engine's tree did not end; still running:"
                             << StillRunningText(run);
  return run;
}

void ExpectFirstBuildGone(const std::wstring& programsFolder) {
  std::vector<std::wstring> old = StillPresent(PerVersionKeys(kFirstBuild.version));
  EXPECT_TRUE(old.empty()) << "the first build's per-version keys stayed:\n" << Joined(old);
  EXPECT_FALSE(Exists(programsFolder + L"\\" + kFirstBuild.menuFolder)) << "the first build's folder stayed";
}

// The event must equal a whole trace entry; a partial match doesn't count.
bool TraceHolds(const Installation& install, const wchar_t* event) {
  std::vector<std::wstring> events = TraceEvents(install.trace);
  return std::find(events.begin(), events.end(), event) != events.end();
}

std::vector<std::wstring> ToolLooks(const Installation& install) {
  std::vector<std::wstring> looks;
  const std::wstring records = install.product + L"\\records";
  auto read = [&](const WIN32_FIND_DATAW& found) { looks.push_back(Widen(ReadBytes(records + L"\\" + found.cFileName))); };
  ForEachEntry(records, read, L"*.after");
  return looks;
}

// The count is exact, so looks left from an earlier run count as well unless ForgetToolRecords is
// called in between.
void ExpectToolsFoundTheirFiles(const Installation& install) {
  std::vector<std::wstring> looks = ToolLooks(install);
  EXPECT_EQ(looks.size(), 33u) << "32 cache removals and the native-image uninstall";
  for (const std::wstring& file : {install.product + L"\\GACInstall.exe", install.product + L"\\ngenwrapper.exe",
                                   install.root + L"\\KRMX\\Korvane.Geometry.dll",
                                   install.root + L"\\KRMX\\Korvane.Foundation.dll"}) {
    size_t seen = 0;
    for (const std::wstring& look : looks) {
      EXPECT_EQ(look.find(file + L": gone"), std::wstring::npos) << Narrow(file) << " was gone while a tool ran";
      // The comparison adds 0 or 1 per look. A look that doesn't mention the file passes the check
      // above, so the total must be above zero to show that at least one tool saw the file
      // present.
      seen += look.find(file + L": present") != std::wstring::npos;
    }
    EXPECT_GT(seen, 0u) << Narrow(file);
  }
}

}  // namespace ktr
