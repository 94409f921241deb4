// The demo: runs configure and then unconfigure -INSTALL on the sample
// installation (laid directly, or installed and removed by one of its
// packages under a real installer engine), awaits each program's whole tree
// of children, and reports what changed.
//   demo.exe [--user] [--skip-ngen] [--relinfo FILE] [--installer msi|nsis|inno]
//            [--reused-prefix] [--json FILE]
#include "snapshot.h"
#include "testsupport.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using demo::FileSnapshot;
using demo::RegistrySnapshot;
using demo::Value;

// The defaults describe a direct run as administrator on a freshly laid installation. An empty
// string means that the option was not given, which is why wmain tests the strings with empty().
struct Options {
  bool asUser = false;
  bool skipNgen = false;
  // Changes only the wording of the report and a flag in the JSON; the snapshots are taken and
  // compared in the same way with or without it.
  bool reusedPrefix = false;
  std::wstring relinfo;    // a release-information file to use instead of the sample's
  std::wstring installer;  // "", "msi", "nsis" or "inno"
  std::wstring json;
};

// Writes the bytes by count instead of through a printf format, so a percent sign in registry data
// or in a path comes out as it is.
void Print(const std::wstring& text) {
  std::string bytes = ktr::Narrow(text);
  fwrite(bytes.data(), 1, bytes.size(), stdout);
}

std::wstring Json(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    switch (c) {
      case L'"': out += L"\\\""; break;
      case L'\\': out += L"\\\\"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      case L'\t': out += L"\\t"; break;
      default:
        if (c < 0x20) {
          wchar_t escaped[8];
          swprintf(escaped, 8, L"\\u%04x", c);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + L"\"";
}

std::wstring JsonList(const std::vector<std::wstring>& items) {
  std::wstring json = L"[";
  // The comma goes before each item except the first, so an empty list gives [] and no comma is
  // left at the end.
  for (size_t i = 0; i < items.size(); ++i) json += std::wstring(i ? L"," : L"") + Json(items[i]);
  return json + L"]";
}

std::wstring JsonBool(bool value) { return value ? L"true" : L"false"; }

std::wstring Seconds(double seconds) {
  wchar_t text[32];
  swprintf(text, 32, L"%.2f s", seconds);
  return text;
}

// Compares without regard to case, so ".LNK" also matches ".lnk". The length test has to come
// first: without it a text shorter than the suffix would make the pointer start before the text.
bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
  size_t length = wcslen(suffix);
  return text.size() >= length && _wcsicmp(text.c_str() + text.size() - length, suffix) == 0;
}

// One registry value of a snapshot, split into key and name.
struct Entry {
  std::wstring key, name;
  Value value;
  bool changed = false;  // an earlier value was overwritten
};

// A snapshot names a value by its key, a line feed and the value name. The cut at the first line
// feed turns "K\nName" into "K" and "Name"; with nothing after the line feed the name is empty,
// which stands for the default value.
Entry Split(const std::wstring& entry, const Value& value) {
  size_t cut = entry.find(L'\n');
  return {entry.substr(0, cut), entry.substr(cut + 1), value, false};
}

std::wstring ShownName(const std::wstring& name) { return name.empty() ? L"(default)" : name; }

std::wstring EntryText(const Entry& e) { return e.key + L"  " + ShownName(e.name) + L" = " + demo::DataText(e.value); }

// The default value keeps its empty name here, whereas the report shows it as "(default)", so a
// reader of the JSON can tell it from a value that really bears that name.
std::wstring EntryJson(const Entry& e) {
  return L"{\"key\":" + Json(e.key) + L",\"name\":" + Json(e.name) + L",\"type\":" + Json(demo::TypeName(e.value.type)) +
         L",\"data\":" + Json(demo::DataText(e.value)) + L",\"changed\":" + JsonBool(e.changed) + L"}";
}

std::wstring EntriesJson(const std::vector<Entry>& entries) {
  std::wstring json = L"[";
  for (size_t i = 0; i < entries.size(); ++i) json += std::wstring(i ? L"," : L"") + EntryJson(entries[i]);
  return json + L"]";
}

// The programs' own values that are new or changed in `after`. The stand-in
// thumbnail handler's marker is the test bench's, not the programs'.
std::vector<Entry> Added(const RegistrySnapshot& before, const RegistrySnapshot& after, bool programs) {
  std::vector<Entry> added;
  // Walks the later snapshot only, so a value that was deleted between the two snapshots does not
  // show up in the result.
  for (const auto& entry : after) {
    auto earlier = before.find(entry.first);
    if (earlier != before.end() && earlier->second == entry.second) continue;
    if (entry.first.find(L"\\KtrTest\\") != std::wstring::npos) continue;
    // The flag picks the side: true gives the values that IsProgramsEntry accepts, false the
    // others. wmain calls this once for each, which keeps an installer engine's own records out of
    // the count of registrations.
    if (demo::IsProgramsEntry(entry.first) != programs) continue;
    Entry e = Split(entry.first, entry.second);
    e.changed = earlier != before.end();
    added.push_back(e);
  }
  return added;
}

// The key only has to contain "Environment", so the variable is recognised in the machine's store
// and in the user's; wmain tells the two apart afterwards by the root of the key.
bool IsReleaseRoot(const Entry& e) { return e.name == L"KTR_ROOT182" && e.key.find(L"Environment") != std::wstring::npos; }

// What unconfigure leaves of configure's registrations by design: the
// drawing types, the product extensions and their type keys, and the font
// values (the font files stay installed).
bool KeptByDesign(const Entry& e) {
  for (const wchar_t* kept : {L"HKEY_CLASSES_ROOT\\.dwg", L"HKEY_CLASSES_ROOT\\.dxf", L"HKEY_CLASSES_ROOT\\AutoCAD.Drawing.17",
                              L"HKEY_CLASSES_ROOT\\AutoCADDrawingInterchange.17", L"HKEY_CLASSES_ROOT\\.krdoc",
                              L"HKEY_CLASSES_ROOT\\.krjournal", L"HKEY_CLASSES_ROOT\\.krscript",
                              L"HKEY_CLASSES_ROOT\\VELTO v182 ",
                              L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"}) {
    // A prefix test, so the keys below a listed one are kept as well. The entry that ends in a
    // blank covers the type keys of all extensions at once, since they are named "VELTO v182 <ext>
    // File".
    if (demo::StartsWithNoCase(e.key, kept)) return true;
  }
  return false;
}

// Files and folders of a snapshot pair. Folders end in a backslash.
std::vector<std::wstring> NewPaths(const FileSnapshot& before, const FileSnapshot& after, bool folders) {
  std::vector<std::wstring> paths;
  for (const auto& entry : after) {
    // The last character decides what a path is, so no path in a snapshot may be empty.
    if ((entry.first.back() == L'\\') != folders) continue;
    auto earlier = before.find(entry.first);
    // A folder counts only when it was absent before. A file also counts when its recorded state
    // differs, so one that was overwritten in place is listed as placed, too.
    if (earlier == before.end() || (!folders && earlier->second != entry.second)) paths.push_back(entry.first);
  }
  return paths;
}

// Tests presence alone: a file that was altered but still exists is not gone. The result keeps the
// order of the given paths.
std::vector<std::wstring> GonePaths(const std::vector<std::wstring>& paths, const FileSnapshot& after) {
  std::vector<std::wstring> gone;
  for (const std::wstring& path : paths) {
    if (!after.count(path)) gone.push_back(path);
  }
  return gone;
}

// The lines of a text file (a trace, an engine's log), line ends dropped.
std::vector<std::wstring> FileLines(const std::wstring& path) {
  std::vector<std::wstring> lines;
  std::wstring text = ktr::Widen(ktr::ReadBytes(path));
  size_t start = 0;
  // A line feed at the very end adds no empty line: "a\r\nb\n" gives "a" and "b". Blank lines
  // within the text stay as empty strings, and a last line without a line feed is taken up to the
  // end of the text.
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The starts a trace recorded: reg.exe lines counted, the tools listed.
struct Starts {
  std::vector<std::wstring> failed, tools;
  // Every recorded creation is counted in created and then either in registry or in tools, so
  // created equals registry plus the size of tools. Failed starts are in none of these.
  size_t created = 0, registry = 0;
};

// Picks one program's lines out of a trace and sorts them by what they say. The blank and the
// bracket around the name matter: " configure[" does not match a line of "unconfigure[", although
// the one name ends in the other.
Starts ReadStarts(const std::wstring& trace, const wchar_t* program) {
  Starts starts;
  std::wstring marker = std::wstring(L" ") + program + L"[";
  for (const std::wstring& line : FileLines(trace)) {
    size_t at = line.find(marker);
    // When the marker is missing, this search starts at npos and finds nothing, so both positions
    // may be tested together in the next line.
    size_t event = line.find(L"] ", at);
    if (at == std::wstring::npos || event == std::wstring::npos) continue;
    std::wstring what = line.substr(event + 2);
    // rfind with position 0 looks at the start of the text only, which makes it a prefix test.
    if (what.rfind(L"start created: ", 0) == 0) {
      ++starts.created;
      // 15 is the length of "start created: ", so what is left is the command line itself.
      std::wstring command = what.substr(15);
      // The closing quote and the blank after the name belong to the form in which the registry
      // lines are composed, with the tool's path in quotes. They also keep other programs whose
      // names begin with "reg", such as regsvr32.exe, among the tools.
      if (command.find(L"\\reg.exe\" ") != std::wstring::npos) {
        ++starts.registry;
      } else {
        starts.tools.push_back(command);
      }
    }
    // Drops the six characters of "start ", so the list shows "NOT created" and whatever follows
    // it.
    if (what.rfind(L"start NOT created", 0) == 0) starts.failed.push_back(what.substr(6));
  }
  return starts;
}

// Returns a fragment that begins with a comma, to be put inside an object that is still open and
// already has a member. The name of the registry count is passed in because configure writes
// values and unconfigure deletes them.
std::wstring StartsJson(const Starts& starts, const wchar_t* registryName) {
  return L",\"childrenStarted\":" + std::to_wstring(starts.created) + L",\"" + registryName + L"\":" +
         std::to_wstring(starts.registry) + L",\"toolStarts\":" + JsonList(starts.tools) + L",\"failedStarts\":" +
         JsonList(starts.failed);
}

// The heading with its count is given for an empty list as well, so the report shows a zero
// instead of leaving the subject out.
std::wstring Listed(const wchar_t* title, const std::vector<std::wstring>& items, const wchar_t* mark = L"") {
  std::wstring text = std::wstring(title) + L": " + std::to_wstring(items.size()) + L"\n";
  for (const std::wstring& item : items) text += L"  " + std::wstring(mark) + item + L"\n";
  return text;
}

// What ran the programs, and how each run is started.
struct Runner {
  std::wstring what;       // for the report
  std::wstring configure;  // command lines
  std::wstring unconfigure;
  // Both stay empty when the programs are started directly, and both name the same file for NSIS;
  // the readers of the logs handle these two cases.
  std::wstring installLog, removeLog;  // the engine's logs, if any
};

// Only composes text, apart from deleting an old NSIS log. The NSIS and Inno Setup uninstallers
// are addressed below the installation root, where they exist only once the setup has run, so the
// two command lines have to be run in this order.
Runner MakeRunner(const Options& options, const ktr::Installation& install) {
  Runner runner;
  if (options.installer == L"msi") {
    std::wstring package = ktr::SampleFolder() + L"\\KorvaneSuite.msi";
    runner.what = L"the sample's MSI package, installed and removed by msiexec";
    runner.installLog = install.caseFolder + L"\\install.log";
    runner.removeLog = install.caseFolder + L"\\remove.log";
    // The same package file serves installation (/i) and removal (/x). /qn suppresses the user
    // interface, so no dialog can hold up the wait, and /l*v writes the verbose log that
    // EngineResults reads.
    runner.configure = L"msiexec.exe /i \"" + package + L"\" /qn /l*v \"" + runner.installLog + L"\"";
    runner.unconfigure = L"msiexec.exe /x \"" + package + L"\" /qn /l*v \"" + runner.removeLog + L"\"";
  } else if (options.installer == L"nsis") {
    runner.what = L"the sample's NSIS installer and uninstaller, run silently";
    // One file takes the lines of both the installer and the uninstaller, which is why the removal
    // part of the report picks out those that mention unconfigure.
    runner.installLog = runner.removeLog = ktr::GetEnv(L"TEMP").value_or(L"C:\\windows\\temp") + L"\\KorvaneSuite-setup.log";
    // This log lies in the temporary folder and not in the case folder, so one from an earlier run
    // may still be there; without the deletion its lines could be reported as this run's.
    DeleteFileW(runner.installLog.c_str());
    runner.configure = L"\"" + ktr::SampleFolder() + L"\\KorvaneSuite-setup.exe\" /S";
    runner.unconfigure = L"\"" + install.root + L"\\uninstall.exe\" /S";
  } else if (options.installer == L"inno") {
    runner.what = L"the sample's Inno Setup setup and its uninstaller, run silently";
    runner.installLog = install.caseFolder + L"\\install.log";
    runner.removeLog = install.caseFolder + L"\\remove.log";
    runner.configure = L"\"" + ktr::SampleFolder() + L"\\KorvaneSuite-inno-setup.exe\" /VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" +
                       runner.installLog + L"\"";
    runner.unconfigure = L"\"" + install.root + L"\\unins000.exe\" /VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + runner.removeLog + L"\"";
  } else {
    runner.what = L"the programs started directly";
    // The quotes keep a path with blanks together as the program name, and they leave room for the
    // argument that unconfigure takes after it.
    runner.configure = L"\"" + install.configure + L"\"";
    runner.unconfigure = L"\"" + install.unconfigure + L"\" -INSTALL";
  }
  return runner;
}

// The lines of an engine's log that tell what the programs returned: the
// NSIS and Inno Setup scripts' own lines (Inno's without the time it puts
// first), and msiexec's last "Action ended" line of each action that runs a
// program (its first one is the scheduling of a deferred action).
std::vector<std::wstring> EngineResults(const std::wstring& log) {
  std::vector<std::wstring> lines;
  if (log.empty()) return lines;
  // Pairs of an action's mark and its latest line. A vector instead of a map keeps the actions in
  // the order in which the log first names them.
  std::vector<std::pair<std::wstring, std::wstring>> lastOfAction;
  for (const std::wstring& line : FileLines(log)) {
    if (line.find(L"exit code") != std::wstring::npos) {
      // Inno Setup's "2026-12-22 03:29:47.886   " before each line.
      bool timed = line.size() > 26 && line[4] == L'-' && line[10] == L' ' && line[19] == L'.';
      // In the form shown above, the date and time fill the first 23 characters, so the search for
      // the message starts at position 23 and skips the blanks there. A line of another form is
      // taken whole.
      lines.push_back(timed ? line.substr(line.find_first_not_of(L' ', 23)) : line);
    }
    // The colon before and the full stop after each name make the match exact: ": KrmxConfigure."
    // does not match a line about KrmxConfigureRollback.
    for (const wchar_t* action : {L": KrmxConfigure.", L": KrmxUnconfigure.", L": KrmxConfigureRollback.",
                                  L": KrmxUnconfigureRollback."}) {
      if (line.find(L"Action ended") == std::wstring::npos || line.find(action) == std::wstring::npos) continue;
      auto known = std::find_if(lastOfAction.begin(), lastOfAction.end(), [&](const auto& a) { return a.first == action; });
      if (known == lastOfAction.end()) {
        lastOfAction.emplace_back(action, line);
      } else {
        // Overwriting leaves the last line of each action standing once the whole log has been
        // read, so the results can be added only after the loop.
        known->second = line;
      }
    }
  }
  for (const auto& action : lastOfAction) {
    // A rollback action's only line is its scheduling; it runs only when
    // the installation or the removal fails.
    bool rollback = action.first.find(L"Rollback.") != std::wstring::npos;
    // Return value 1 is msiexec's success, which for a rollback action tells nothing. A rollback
    // line with another value, such as 3, is still reported.
    if (!rollback || action.second.find(L"Return value 1.") == std::wstring::npos) {
      lines.push_back(action.second);
    }
  }
  return lines;
}

}  // namespace

// Takes snapshots of the registry and the folders before configure, between the two programs and
// after unconfigure, and draws all findings from their differences and from the programs' traces.
// Returns 0 when both verdicts are ok, 1 when either has a problem, 2 for a bad option or a
// release-information file that cannot be copied, and 3 when the JSON file does not hold what was
// written.
int wmain(int argc, wchar_t** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    // An option that needs a value but stands last fails this test, matches no branch and ends in
    // the error message below.
    bool hasValue = i + 1 < argc;
    if (arg == L"--user") {
      options.asUser = true;
    } else if (arg == L"--skip-ngen") {
      options.skipNgen = true;
    } else if (arg == L"--reused-prefix") {
      options.reusedPrefix = true;
    } else if (arg == L"--json" && hasValue) {
      options.json = argv[++i];
    } else if (arg == L"--relinfo" && hasValue) {
      options.relinfo = argv[++i];
    } else if (arg == L"--installer" && hasValue) {
      options.installer = argv[++i];
    } else {
      fprintf(stderr, "demo.exe: unknown option or missing value: %s\n", ktr::Narrow(arg).c_str());
      return 2;
    }
  }

  bool packaged = !options.installer.empty();
  ktr::Installation install = packaged ? ktr::PackagedInstallation(L"demo") : ktr::LayInstallation(L"demo");
  // Done before the first snapshot, like the copy of the release information after it, so that
  // what the demo prepares itself is not counted as configure's work.
  ktr::SetNetFrameworkKey(L"Client", install.netfx + L"\\");
  if (!options.relinfo.empty() &&
      !CopyFileW(options.relinfo.c_str(), (install.root + L"\\commonfiles\\globalsettings\\relinfo.xml").c_str(), FALSE)) {
    fprintf(stderr, "demo.exe: cannot read %s\n", ktr::Narrow(options.relinfo).c_str());
    return 2;
  }
  Runner runner = MakeRunner(options, install);
  const std::wstring fonts = ktr::FontsFolder();
  // The file snapshots cover these four folders only; a file that a program placed elsewhere would
  // not appear in the report.
  const std::vector<std::wstring> folders = {ktr::CommonProgramsFolder(), ktr::UserProgramsFolder(), fonts, install.root};
  // Serves both runs, so it is closed only after unconfigure has ended. Without --user it stays
  // null.
  HANDLE token = options.asUser ? ktr::CreateNonAdminToken() : nullptr;
  ktr::EnvChanges env;
  if (options.skipNgen) env.emplace_back(L"SKIPNGEN", std::wstring(L"1"));
  // Each program gets a trace file of its own, named to it through KTR_SETUP_LOG in its
  // environment.
  const std::wstring configureTrace = install.caseFolder + L"\\configure-trace.log";
  const std::wstring unconfigureTrace = install.caseFolder + L"\\unconfigure-trace.log";

  // configure
  RegistrySnapshot registryBefore = demo::SnapshotRegistry();
  // The baseline for everything that follows: whatever is created or changed between here and the
  // next snapshot is put down to the configure run.
  FileSnapshot filesBefore = demo::SnapshotFiles(folders);
  ktr::EnvChanges configureEnv = env;
  configureEnv.emplace_back(L"KTR_SETUP_LOG", configureTrace);
  // The wait has to cover the whole tree, with a limit of 300000 ms. The reg.exe children are
  // detached and may still be writing after configure itself has returned, so a snapshot taken at
  // its return could miss values.
  ktr::RunResult configured = ktr::RunTree(runner.configure, configureEnv, 300000, token);
  RegistrySnapshot registryConfigured = demo::SnapshotRegistry();
  FileSnapshot filesConfigured = demo::SnapshotFiles(folders);

  // The shortcut as configure saved it, read before unconfigure deletes it.
  std::vector<std::pair<std::wstring, ktr::ShortcutInfo>> shortcuts;
  for (const std::wstring& file : NewPaths(filesBefore, filesConfigured, false)) {
    if (EndsWith(file, L".lnk")) shortcuts.emplace_back(file, ktr::ReadShortcut(file));
  }

  // unconfigure
  ktr::EnvChanges unconfigureEnv = env;
  unconfigureEnv.emplace_back(L"KTR_SETUP_LOG", unconfigureTrace);
  // Runs on the state that configure left, with the same token and limit, so the last snapshot
  // shows what is still there once its children have ended as well.
  ktr::RunResult unconfigured = ktr::RunTree(runner.unconfigure, unconfigureEnv, 300000, token);
  RegistrySnapshot registryAfter = demo::SnapshotRegistry();
  FileSnapshot filesAfter = demo::SnapshotFiles(folders);
  if (token != nullptr) CloseHandle(token);

  // What configure did.
  std::vector<Entry> added = Added(registryBefore, registryConfigured, true);
  std::vector<Entry> registrations;
  const Entry* releaseRoot = nullptr;
  for (const Entry& e : added) {
    if (IsReleaseRoot(e)) {
      // Points into added, so that vector must not grow or be reordered from here on. The release
      // root variable is reported on its own and is therefore not among the registrations.
      releaseRoot = &e;
    } else {
      registrations.push_back(e);
    }
  }
  std::vector<Entry> engineValues = Added(registryBefore, registryConfigured, false);
  std::vector<std::wstring> placed = NewPaths(filesBefore, filesConfigured, false);
  std::vector<std::wstring> foldersCreated = NewPaths(filesBefore, filesConfigured, true);
  // With a package the engine lays the installation; its files are told apart
  // from what configure placed by where they lie.
  auto placedByConfigure = [&](const std::wstring& path) {
    // Everything counts as configure's when there is no package, and so does anything outside the
    // installation root. Within the root of a packaged installation only the three places named
    // below do; the other files there are the engine's.
    if (!packaged || !demo::StartsWithNoCase(path, install.root + L"\\")) return true;
    return demo::StartsWithNoCase(path, install.root + L"\\Addins\\Korvane\\") ||
           demo::StartsWithNoCase(path, install.root + L"\\Addins\\configuration\\Korvane.xml") ||
           demo::StartsWithNoCase(path, install.root + L"\\commonfiles\\registry\\winx64\\append\\KorvaneImport.xml");
  };
  std::vector<std::wstring> configureFiles, engineFiles;
  for (const std::wstring& path : placed) {
    if (path.find(L"\\records\\") != std::wstring::npos) continue;  // the stand-in tools' records
    (placedByConfigure(path) ? configureFiles : engineFiles).push_back(path);
  }
  Starts configureStarts = ReadStarts(configureTrace, L"configure");

  // What unconfigure removed and left.
  std::vector<Entry> removed, keptByDesign, remains;
  // Puts key and name together again with the line feed that Split cut at, since this is how the
  // snapshot names its values.
  auto now = [&](const Entry& e) { return registryAfter.find(e.key + L"\n" + e.name); };
  for (const Entry& e : added) {
    auto left = now(e);
    // Only a value that is missing altogether counts as removed. One that is still there with
    // other data counts as left and is shown with the data it has now.
    if (left == registryAfter.end()) {
      removed.push_back(e);
    } else {
      Entry stays = e;
      stays.value = left->second;
      (KeptByDesign(e) ? keptByDesign : remains).push_back(stays);
    }
  }
  std::vector<std::wstring> filesRemoved = GonePaths(configureFiles, filesAfter);
  std::vector<std::wstring> filesKept, filesRemaining;
  for (const std::wstring& file : configureFiles) {
    if (!filesAfter.count(file)) continue;
    // Fonts and files below the installation root may stay. Anything else configure placed, such
    // as a start-menu shortcut, has to be gone and otherwise counts against unconfigure.
    bool byDesign = demo::StartsWithNoCase(file, fonts + L"\\") || demo::StartsWithNoCase(file, install.root + L"\\");
    (byDesign ? filesKept : filesRemaining).push_back(file);
  }
  for (const std::wstring& file : engineFiles) {
    if (filesAfter.count(file)) filesRemaining.push_back(file);  // the installation itself should be gone
  }
  std::vector<std::wstring> foldersRemoved = GonePaths(foldersCreated, filesAfter);
  // Start-menu folders must go; the installation's folders that stay hold
  // what the design keeps (the add-ins, the configuration files) or the
  // stand-in tools' records, and any file left in them is listed itself.
  std::vector<std::wstring> foldersLeft, foldersStaying;
  for (const std::wstring& folder : foldersCreated) {
    if (!filesAfter.count(folder)) continue;
    // Folders in either start menu count against unconfigure when they stay. The others are only
    // listed in the report and do not affect the verdict.
    bool startMenu = demo::StartsWithNoCase(folder, ktr::CommonProgramsFolder() + L"\\") || demo::StartsWithNoCase(folder, ktr::UserProgramsFolder() + L"\\");
    (startMenu ? foldersLeft : foldersStaying).push_back(folder);
  }
  Starts unconfigureStarts = ReadStarts(unconfigureTrace, L"unconfigure");

  // The verdicts.
  std::vector<std::wstring> configureProblems, unconfigureProblems;
  // Each finding adds one text to the list, and an empty list is what makes a verdict ok and the
  // exit code 0.
  if (configured.exitCode != 0) configureProblems.push_back(L"exit code " + std::to_wstring(configured.exitCode));
  if (!configured.treeEnded) configureProblems.push_back(L"its tree did not end within 300 s");
  if (!configureStarts.failed.empty()) configureProblems.push_back(std::to_wstring(configureStarts.failed.size()) + L" starts failed");
  // Catches a program that never ran although its installer returned 0: with no start recorded in
  // the trace, the missing registrations would otherwise go unnoticed.
  if (configureStarts.created == 0) configureProblems.push_back(L"no trace: the program did not run");
  if (unconfigured.exitCode != 0) unconfigureProblems.push_back(L"exit code " + std::to_wstring(unconfigured.exitCode));
  if (!unconfigured.treeEnded) unconfigureProblems.push_back(L"its tree did not end within 300 s");
  if (!remains.empty()) unconfigureProblems.push_back(std::to_wstring(remains.size()) + L" values remain");
  if (!filesRemaining.empty() || !foldersLeft.empty()) {
    // Files and folders are counted together: two files and one folder give "3 files or folders
    // remain".
    unconfigureProblems.push_back(std::to_wstring(filesRemaining.size() + foldersLeft.size()) + L" files or folders remain");
  }
  if (unconfigureStarts.created == 0) unconfigureProblems.push_back(L"no trace: the program did not run");
  // Joins the findings with commas. Exit code 1 and two failed starts, for example, give "NOT OK
  // (exit code 1, 2 starts failed)".
  auto verdict = [](const std::vector<std::wstring>& problems) {
    std::wstring text = problems.empty() ? L"ok" : L"NOT OK (";
    for (size_t i = 0; i < problems.size(); ++i) text += (i ? L", " : L"") + problems[i];
    return problems.empty() ? text : text + L")";
  };

  std::wstring report;
  // The two verdicts come first and the details follow. The number of values stored leaves out the
  // release root variable, while the number unconfigure is measured against includes it: with 40
  // registrations and the variable, the lines say 40 and 41.
  report += L"configure:   " + verdict(configureProblems) + L" - exit code " + std::to_wstring(configured.exitCode) + L", " +
            std::to_wstring(registrations.size()) + L" registry values stored, " + std::to_wstring(configureFiles.size()) +
            L" files placed, " + std::to_wstring(configureStarts.tools.size()) + L" tools started; whole tree ended after " +
            Seconds(configured.treeEndedSeconds) + L"\n";
  report += L"unconfigure: " + verdict(unconfigureProblems) + L" - exit code " + std::to_wstring(unconfigured.exitCode) +
            L", " + std::to_wstring(removed.size()) + L" of the " + std::to_wstring(added.size()) + L" values removed, " +
            std::to_wstring(keptByDesign.size()) + L" kept by design, " +
            std::to_wstring(remains.size() + filesRemaining.size() + foldersLeft.size()) +
            L" other things remain; whole tree ended after " + Seconds(unconfigured.treeEndedSeconds) + L"\n\n";
  report += L"Sample installation: " + install.root + L"\n";
  report += L"Run by: " + runner.what + L"\n";
  report += std::wstring(L"Run as: ") + (options.asUser ? L"a user who is not an administrator" : L"an administrator") +
            (options.skipNgen ? L", SKIPNGEN=1" : L"") + L"\n";
  if (!options.relinfo.empty()) report += L"Release information: " + options.relinfo + L"\n";
  if (options.reusedPrefix) {
    report += L"This prefix was used before: the counts below show only what changed since the previous run.\n";
  }

  report += L"\n== configure ==\n";
  report += L"Exit code " + std::to_wstring(configured.exitCode) +
            (configured.exitCode == 0 ? L": the release key's Version, Path and Executable values were handed to reg.exe.\n"
                                      : L": not every release-key value was handed to reg.exe (see the failed starts), or the "
                                        L"installer failed.\n");
  report += std::wstring(packaged ? L"The installer returned after " : L"It returned after ") +
            Seconds(configured.returnedSeconds) + L"; its whole tree of children had ended after " +
            Seconds(configured.treeEndedSeconds) + (configured.treeEnded ? L"" : L" (NOT ENDED: time limit reached)") + L".\n";
  for (const std::wstring& line : EngineResults(runner.installLog)) report += L"The engine's log: " + line + L"\n";
  report += L"\nRegistry values added or changed: " + std::to_wstring(registrations.size()) + L"\n";
  // The key is printed as a heading only when it differs from that of the entry before. This
  // relies on the values of one key following each other; a key met again later would get a second
  // heading.
  std::wstring lastKey;
  for (const Entry& e : registrations) {
    if (e.key != lastKey) report += L"  " + e.key + L"\n";
    lastKey = e.key;
    report += L"      " + ShownName(e.name) + L"  " + demo::TypeName(e.value.type) + L"  " + demo::DataText(e.value) +
              (e.changed ? L"   (was different)" : L"") + L"\n";
  }
  if (!engineValues.empty()) {
    report += L"Values the installer engine wrote for itself (its records of the package): " +
              std::to_wstring(engineValues.size()) + L"\n";
  }
  // Stays false when the variable was not found, and is read only where releaseRoot is known not
  // to be null.
  bool machine = releaseRoot != nullptr && demo::StartsWithNoCase(releaseRoot->key, L"HKEY_LOCAL_MACHINE");
  report += releaseRoot == nullptr ? std::wstring(L"\nRelease root variable: not stored (or unchanged)\n")
                                   : L"\nRelease root variable: KTR_ROOT182 = " + demo::DataText(releaseRoot->value) + L"  (" +
                                         (machine ? L"machine store, scope 1" : L"user store, scope 0") + L")\n";
  // Stays null in the JSON when configure saved no shortcut. The JSON has room for one, so with
  // several the last is kept there, while the report lists each.
  std::wstring shortcutJson = L"null";
  for (const auto& shortcut : shortcuts) {
    const std::wstring& file = shortcut.first;
    const ktr::ShortcutInfo& link = shortcut.second;
    report += L"Shortcut: " + file + L"\n    target " + link.target + L"\n    arguments \"" + link.arguments +
              L"\"\n    working folder " + link.workingDirectory + L"\n    description " + link.description +
              L"\n    icon " + link.iconFile + L"," + std::to_wstring(link.iconIndex) + L"\n    show command " +
              std::to_wstring(link.showCommand) + L"\n";
    shortcutJson = L"{\"path\":" + Json(file) + L",\"target\":" + Json(link.target) + L",\"arguments\":" +
                   Json(link.arguments) + L",\"workingDirectory\":" + Json(link.workingDirectory) +
                   L",\"description\":" + Json(link.description) + L",\"icon\":" + Json(link.iconFile) +
                   L",\"iconIndex\":" + std::to_wstring(link.iconIndex) + L",\"showCommand\":" +
                   std::to_wstring(link.showCommand) + L"}";
  }
  report += Listed(L"Folders created", foldersCreated);
  report += Listed(L"Files placed", configureFiles);
  if (packaged) report += L"Files the package installed: " + std::to_wstring(engineFiles.size()) + L"\n";
  report += L"\nChild processes started: " + std::to_wstring(configureStarts.created) + L" (" +
            std::to_wstring(configureStarts.registry) +
            (options.reusedPrefix ? L" reg.exe writes, of which the values above are those that changed; "
                                  : L" reg.exe writes, listed above by what they stored; ") +
            std::to_wstring(configureStarts.tools.size()) + L" tool starts):\n";
  for (const std::wstring& line : configureStarts.tools) report += L"  " + line + L"\n";
  report += Listed(L"Failed to start", configureStarts.failed);

  std::vector<std::wstring> refused;
  // Nothing was refused in this run. The list is worked out from where the values and files went,
  // and it is built only for --user; otherwise it stays empty and goes into the JSON as [].
  if (options.asUser) {
    size_t machineValues = 0;
    for (const Entry& e : registrations) {
      // The condition adds 1 or 0. Values in the user's own store are not counted, nor is the
      // release root variable, which is no longer among the registrations.
      machineValues += demo::StartsWithNoCase(e.key, L"HKEY_LOCAL_MACHINE") || demo::StartsWithNoCase(e.key, L"HKEY_CLASSES_ROOT");
    }
    if (machineValues) {
      refused.push_back(std::to_wstring(machineValues) +
                        L" registry values below HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT (which stores them in the "
                        L"machine's classes unless the key exists in the user's)");
    }
    for (const std::wstring& file : configureFiles) {
      if (demo::StartsWithNoCase(file, fonts + L"\\")) refused.push_back(L"the font copy " + file);
    }
    // Added whatever the counts above are, so under --user the list has at least this line.
    refused.push_back(L"and whatever the assembly-cache, native-image and registration tools write for the whole machine");
    report += L"\nWindows would refuse these to a user who is not an administrator; this platform enforces no access "
              L"rights and let them through, so this run shows which store, start menu and scope the programs choose, "
              L"not that a user's installation works:\n";
    for (const std::wstring& line : refused) report += L"  " + line + L"\n";
  }

  report += L"\n== unconfigure -INSTALL ==\n";
  report += L"Exit code " + std::to_wstring(unconfigured.exitCode) +
            (packaged ? L" (the removal's; unconfigure itself always returns 0).\n" : L" (unconfigure always returns 0).\n");
  report += std::wstring(packaged ? L"The removal returned after " : L"It returned after ") +
            Seconds(unconfigured.returnedSeconds) + L"; its whole tree of children had ended after " +
            Seconds(unconfigured.treeEndedSeconds) + (unconfigured.treeEnded ? L"" : L" (NOT ENDED: time limit reached)") +
            L".\n";
  for (const std::wstring& line : EngineResults(runner.removeLog)) {
    // With a log for each run, every line is the removal's. When both runs share one file, only
    // the lines that mention unconfigure belong here.
    if (runner.removeLog != runner.installLog || line.find(L"unconfigure") != std::wstring::npos) {
      report += L"The engine's log: " + line + L"\n";
    }
  }
  report += L"Registry values removed: " + std::to_wstring(removed.size()) + L" of the " + std::to_wstring(added.size()) +
            L" configure stored (the release root variable included).\n";
  // These values do not affect the verdict, but they are listed one by one, so that anything
  // KeptByDesign takes in by mistake can be seen.
  report += L"Kept by design (drawing types, product extensions and their type keys, font values): " +
            std::to_wstring(keptByDesign.size()) + L"\n";
  for (const Entry& e : keptByDesign) report += L"  [kept by design] " + EntryText(e) + L"\n";
  report += L"Other values that remain: " + std::to_wstring(remains.size()) + L"\n";
  for (const Entry& e : remains) report += L"  [REMAINS] " + EntryText(e) + L"\n";
  report += Listed(L"Folders removed", foldersRemoved);
  report += Listed(L"Folders that remain in the start menu", foldersLeft, L"[REMAINS] ");
  report += Listed(L"Installation folders that stay (they hold what the design keeps, or the stand-in tools' records)",
                   foldersStaying);
  report += Listed(L"Files removed", filesRemoved);
  report += Listed(L"Files kept by design (fonts, add-ins, configuration files)", filesKept, L"[kept by design] ");
  report += Listed(L"Other files that remain", filesRemaining, L"[REMAINS] ");
  report += L"Child processes started: " + std::to_wstring(unconfigureStarts.created) + L" (" +
            std::to_wstring(unconfigureStarts.registry) + L" reg.exe deletions; " +
            std::to_wstring(unconfigureStarts.tools.size()) + L" tool starts):\n";
  for (const std::wstring& line : unconfigureStarts.tools) report += L"  " + line + L"\n";
  report += Listed(L"Failed to start", unconfigureStarts.failed);
  Print(report);

  // The object is put together as text: each string goes through Json, which adds its quotes,
  // while numbers and booleans go in bare. It stays open here, and the next two statements add a
  // member each, beginning with a comma.
  std::wstring json = L"{\"installRoot\":" + Json(install.root) + L",\"runBy\":" + Json(runner.what) +
                      L",\"installer\":" + (packaged ? Json(options.installer) : L"null") + L",\"asUser\":" +
                      JsonBool(options.asUser) + L",\"skipNgen\":" + JsonBool(options.skipNgen) + L",\"reusedPrefix\":" +
                      JsonBool(options.reusedPrefix);
  // The lists are the same ones the report was made from, so the two cannot disagree on the
  // counts.
  json += L",\"configure\":{\"verdict\":" + Json(verdict(configureProblems)) + L",\"exitCode\":" +
          std::to_wstring(configured.exitCode) + L",\"returnedSeconds\":" + std::to_wstring(configured.returnedSeconds) +
          L",\"treeEnded\":" + JsonBool(configured.treeEnded) + L",\"treeEndedSeconds\":" +
          std::to_wstring(configured.treeEndedSeconds) + L",\"registry\":" + EntriesJson(registrations) +
          L",\"releaseRoot\":" +
          (releaseRoot == nullptr ? std::wstring(L"null")
                                  : L"{\"name\":\"KTR_ROOT182\",\"value\":" + Json(demo::DataText(releaseRoot->value)) +
                                        L",\"scope\":" + Json(machine ? L"machine" : L"user") + L"}") +
          L",\"shortcut\":" + shortcutJson + L",\"foldersCreated\":" + JsonList(foldersCreated) + L",\"filesPlaced\":" +
          JsonList(configureFiles) + StartsJson(configureStarts, L"registryWrites") + L",\"engineLog\":" +
          JsonList(EngineResults(runner.installLog)) + L",\"refusedToAUser\":" + JsonList(refused) + L"}";
  // The last text closes two objects, this one and the outer one, so a further top-level member
  // would have to go in before it.
  json += L",\"unconfigure\":{\"verdict\":" + Json(verdict(unconfigureProblems)) + L",\"exitCode\":" +
          std::to_wstring(unconfigured.exitCode) + L",\"returnedSeconds\":" +
          std::to_wstring(unconfigured.returnedSeconds) + L",\"treeEnded\":" + JsonBool(unconfigured.treeEnded) +
          L",\"treeEndedSeconds\":" + std::to_wstring(unconfigured.treeEndedSeconds) + L",\"removed\":" +
          EntriesJson(removed) + L",\"keptByDesign\":" + EntriesJson(keptByDesign) + L",\"remains\":" +
          EntriesJson(remains) + L",\"foldersRemoved\":" + JsonList(foldersRemoved) + L",\"foldersRemaining\":" +
          JsonList(foldersLeft) + L",\"foldersStaying\":" + JsonList(foldersStaying) + L",\"filesRemoved\":" + JsonList(filesRemoved) + L",\"filesKept\":" +
          JsonList(filesKept) + L",\"filesRemaining\":" + JsonList(filesRemaining) +
          StartsJson(unconfigureStarts, L"registryDeletions") + L",\"engineLog\":" +
          JsonList(EngineResults(runner.removeLog)) + L"}}";

  if (!options.json.empty()) {
    ktr::WriteBytes(options.json, ktr::Narrow(json) + "\n");
    // Reading the file back shows whether the whole text arrived, since no result of the writing
    // is looked at. The report has already been printed by then, so a failure here costs only the
    // JSON.
    if (ktr::ReadBytes(options.json) != ktr::Narrow(json) + "\n") {
      fprintf(stderr, "demo.exe: could not write %s\n", ktr::Narrow(options.json).c_str());
      return 3;
    }
  }
  return configureProblems.empty() && unconfigureProblems.empty() ? 0 : 1;
}
