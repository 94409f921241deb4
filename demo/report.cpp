#include "report.h"

#include "engines.h"
#include "product.h"
#include "registryvalues.h"

#include <algorithm>
#include <cwchar>
#include <utility>

namespace demo {

namespace {

RegistryEntry Split(const std::wstring& entry, const Value& value) {
  size_t cut = entry.find(L'\n');
  RegistryEntry e;
  e.key = entry.substr(0, cut);
  e.name = entry.substr(cut + 1);
  e.value = value;
  return e;
}

// The programs' own values that are new or changed in `after` (programs
// true), or the others' (the installer engine's). The stand-in thumbnail
// handler's marker is the test bench's, not the programs'.
std::vector<RegistryEntry> Added(const RegistrySnapshot& before, const RegistrySnapshot& after, bool programs) {
  std::vector<RegistryEntry> added;
  for (const auto& entry : after) {
    auto earlier = before.find(entry.first);
    if (earlier != before.end() && earlier->second == entry.second) continue;
    if (entry.first.find(L"\\KtrTest\\") != std::wstring::npos) continue;
    if (IsProgramsEntry(entry.first) != programs) continue;
    RegistryEntry e = Split(entry.first, entry.second);
    e.changed = earlier != before.end();
    added.push_back(e);
  }
  return added;
}

bool IsReleaseRoot(const RegistryEntry& e) {
  return e.name == L"KTR_ROOT182" && e.key.find(L"Environment") != std::wstring::npos;
}

// Files and folders of a snapshot pair. Folders end in a backslash.
std::vector<std::wstring> NewPaths(const FileSnapshot& before, const FileSnapshot& after, bool folders) {
  std::vector<std::wstring> paths;
  for (const auto& entry : after) {
    if ((entry.first.back() == L'\\') != folders) continue;
    auto earlier = before.find(entry.first);
    if (earlier == before.end() || (!folders && earlier->second != entry.second)) paths.push_back(entry.first);
  }
  return paths;
}

bool Under(const std::wstring& path, const std::wstring& folder) { return StartsWithNoCase(path, folder + L"\\"); }

// "2026-12-22 03:29:47.886 " as FILETIME units; 0 when the line has none.
ULONGLONG StampOf(const std::wstring& line) {
  SYSTEMTIME time = {};
  if (swscanf(line.c_str(), L"%4hu-%2hu-%2hu %2hu:%2hu:%2hu.%3hu", &time.wYear, &time.wMonth, &time.wDay, &time.wHour,
              &time.wMinute, &time.wSecond, &time.wMilliseconds) != 7) {
    return 0;
  }
  FILETIME file;
  if (!SystemTimeToFileTime(&time, &file)) return 0;
  return (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

// The started program's file name: the first argument's last component.
std::wstring ToolOf(const std::wstring& commandLine) {
  std::wstring program;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    program = commandLine.substr(1, commandLine.find(L'"', 1) - 1);
  } else {
    program = commandLine.substr(0, commandLine.find(L' '));
  }
  return program.substr(program.find_last_of(L"\\/") + 1);
}

// The starts a program's trace recorded, timed from the run's start.
void ReadStarts(const std::wstring& trace, const wchar_t* program, ProgramReport* report) {
  std::wstring marker = std::wstring(L" ") + program + L"[";
  for (const std::wstring& line : ktr::FileLines(trace)) {
    size_t at = line.find(marker);
    size_t event = line.find(L"] ", at);
    if (at == std::wstring::npos || event == std::wstring::npos) continue;
    std::wstring what = line.substr(event + 2);
    Start start;
    if (what.rfind(L"start created: ", 0) == 0) {
      start.created = true;
      start.commandLine = what.substr(15);
    } else if (what.rfind(L"start NOT created", 0) == 0) {
      start.commandLine = what.substr(6);
    } else {
      continue;
    }
    std::wstring failedLine = start.commandLine.substr(start.commandLine.find(L"): ") == std::wstring::npos
                                                           ? 0
                                                           : start.commandLine.find(L"): ") + 3);
    start.tool = ToolOf(start.created ? start.commandLine : failedLine);
    ULONGLONG stamp = StampOf(line);
    if (stamp != 0 && report->run.startedAt != 0) {
      start.seconds = (static_cast<double>(stamp) - static_cast<double>(report->run.startedAt)) / 1e7;
    }
    if (start.created) {
      ++report->created;
      if (start.commandLine.find(L"\\reg.exe\" ") != std::wstring::npos) {
        ++report->registryStarts;
      } else {
        report->tools.push_back(start.commandLine);
      }
    } else {
      report->failed.push_back(start.commandLine);
    }
    report->starts.push_back(start);
  }
}

// The version text configure keyed the per-version keys by: the one it
// stored as the release key's Version, the table's value of the version text.
std::wstring VersionTextOf(const std::vector<RegistryEntry>& registrations) {
  for (const RegistryValue& row : RegistryValues()) {
    if (row.data.text == nullptr || std::wstring(row.data.text) != L"<version text>") continue;
    const StoredValue version = ExpandValue(row, RegistryFacts());
    for (const RegistryEntry& e : registrations) {
      if (_wcsicmp(e.key.c_str(), version.key.c_str()) == 0 && _wcsicmp(e.name.c_str(), version.name->c_str()) == 0) {
        return DataText(e.value);
      }
    }
  }
  return kDefaultVersionText;
}

// Where a reason first stands in the product's table, so that the values
// kept for one reason are shown together, in the table's order.
size_t ReasonRank(const std::wstring& why) {
  size_t rank = 0;
  for (const RegistryValue& row : RegistryValues()) {
    if (row.removal.why != nullptr && why == row.removal.why) return rank;
    ++rank;
  }
  return rank;
}

// "<U+003C>" back to "<": the trace writes what could hide or end a line,
// and its escape character, that way.
std::wstring Unescaped(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned code = 0;
    int used = 0;
    if (text.compare(i, 3, L"<U+") == 0 && swscanf(text.c_str() + i, L"<U+%4x>%n", &code, &used) == 1 && used == 8) {
      out += static_cast<wchar_t>(code);
      i += 7;
    } else {
      out += text[i];
    }
  }
  return out;
}

void ReadStartMenuEvents(const std::wstring& trace, const wchar_t* program, const RunFacts& facts,
                         ProgramReport* report) {
  std::wstring marker = std::wstring(L" ") + program + L"[";
  for (const std::wstring& line : ktr::FileLines(trace)) {
    size_t at = line.find(marker);
    size_t event = line.find(L"] ", at);
    if (at == std::wstring::npos || event == std::wstring::npos) continue;
    std::wstring what = Unescaped(line.substr(event + 2));
    bool startMenu = what.rfind(L"start-menu ", 0) == 0 || what.rfind(L"start menu", 0) == 0 ||
                     what.rfind(L"shortcut ", 0) == 0;
    if (!startMenu && what.rfind(L"folder ", 0) == 0) {
      std::wstring path = what.substr(what.find(L' ', 7) + 1);
      startMenu = Under(path, facts.commonPrograms) || Under(path, facts.userPrograms);
    }
    if (startMenu) report->startMenuEvents.push_back(what);
  }
}

std::optional<std::wstring> ReleaseRootIn(const RegistrySnapshot& snapshot, const std::wstring& key) {
  auto value = snapshot.find(key + L"\nKTR_ROOT182");
  if (value == snapshot.end()) return std::nullopt;
  return DataText(value->second);
}

void AddProblemsOfTheRun(ProgramReport* report) {
  if (report->run.exitCode != 0) report->problems.push_back(L"exit code " + std::to_wstring(report->run.exitCode));
  if (!report->run.treeEnded) report->problems.push_back(L"its tree did not end within 300 s");
}

}  // namespace

std::wstring ProgramReport::Verdict() const {
  if (problems.empty()) return L"ok";
  std::wstring text = L"NOT OK (";
  for (size_t i = 0; i < problems.size(); ++i) text += (i ? L", " : L"") + problems[i];
  return text + L")";
}

std::wstring ShownName(const std::wstring& name) { return name.empty() ? L"(default)" : name; }

std::wstring Seconds(double seconds) {
  wchar_t text[32];
  swprintf(text, 32, L"%.2f s", seconds);
  return text;
}

Report BuildReport(const RunFacts& facts, const Observed& configured, const std::vector<Shortcut>& shortcuts,
                   const Observed& unconfigured) {
  Report report;
  report.installRoot = facts.installRoot;
  report.engine = facts.engine;
  report.runBy = facts.runBy;
  report.relinfo = facts.relinfo;
  report.asUser = facts.asUser;
  report.skipNgen = facts.skipNgen;
  report.reusedPrefix = facts.reusedPrefix;
  const bool packaged = !facts.engine.empty();

  // What configure did.
  ConfigureReport& c = report.configure;
  c.title = L"configure";
  c.run = configured.run;
  c.engineLog = configured.engineLog;
  c.shortcuts = shortcuts;
  // Each value with what the product's table says unconfigure does with
  // it, and why when it stays.
  std::vector<RegistryEntry> added = Added(configured.registryBefore, configured.registryAfter, true);
  const std::wstring versionText = VersionTextOf(added);
  for (RegistryEntry& e : added) {
    const RegistryValue* row = FindRegistryValue(e.key, e.name, versionText);
    if (row != nullptr) {
      e.atRemoval = AtRemovalText(row->removal.atRemoval);
      if (row->removal.why != nullptr) e.why = row->removal.why;
    } else if (IsReleaseRoot(e)) {
      e.atRemoval = L"deleted with -INSTALL";
    }
  }
  for (const RegistryEntry& e : added) {
    if (IsReleaseRoot(e)) {
      c.releaseRoot = e;
      c.releaseRootInMachineStore = StartsWithNoCase(e.key, L"HKEY_LOCAL_MACHINE");
    } else {
      c.registrations.push_back(e);
    }
  }
  c.engineValues = Added(configured.registryBefore, configured.registryAfter, false);
  c.foldersCreated = NewPaths(configured.filesBefore, configured.filesAfter, true);
  // With a package the engine lays the installation; its files are told
  // apart from what configure placed by where they lie.
  auto placedByConfigure = [&](const std::wstring& path) {
    if (!packaged || !Under(path, facts.installRoot)) return true;
    return Under(path, facts.installRoot + L"\\Addins\\Korvane") ||
           StartsWithNoCase(path, facts.installRoot + L"\\Addins\\configuration\\Korvane.xml") ||
           StartsWithNoCase(path, facts.installRoot + L"\\commonfiles\\registry\\winx64\\append\\KorvaneImport.xml");
  };
  for (const std::wstring& path : NewPaths(configured.filesBefore, configured.filesAfter, false)) {
    if (path.find(L"\\records\\") != std::wstring::npos) continue;  // the stand-in tools' records
    (placedByConfigure(path) ? c.filesPlaced : c.packageFiles).push_back(path);
  }
  ReadStarts(configured.trace, L"configure", &c);
  ReadStartMenuEvents(configured.trace, L"configure", facts, &c);
  for (const auto& store : {std::make_pair(L"machine", kMachineEnvironmentKey), std::make_pair(L"user", kUserEnvironmentKey)}) {
    report.environment.push_back({store.first, store.second, ReleaseRootIn(configured.registryBefore, store.second),
                                  ReleaseRootIn(configured.registryAfter, store.second),
                                  ReleaseRootIn(unconfigured.registryAfter, store.second)});
  }
  AddProblemsOfTheRun(&c);
  if (!c.failed.empty()) c.problems.push_back(std::to_wstring(c.failed.size()) + L" starts failed");
  if (c.created == 0) c.problems.push_back(L"no trace: the program did not run");
  if (facts.asUser) {
    size_t machineValues = 0;
    for (const RegistryEntry& e : c.registrations) {
      machineValues += StartsWithNoCase(e.key, L"HKEY_LOCAL_MACHINE") || StartsWithNoCase(e.key, L"HKEY_CLASSES_ROOT");
    }
    if (machineValues) {
      c.refusedToAUser.push_back(std::to_wstring(machineValues) +
                                 L" registry values below HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT (which stores them "
                                 L"in the machine's classes unless the key exists in the user's)");
    }
    for (const std::wstring& file : c.filesPlaced) {
      if (Under(file, facts.fontsFolder)) c.refusedToAUser.push_back(L"the font copy " + file);
    }
    c.refusedToAUser.push_back(
        L"and whatever the assembly-cache, native-image and registration tools write for the whole machine");
  }

  // What unconfigure removed and left.
  UnconfigureReport& u = report.unconfigure;
  u.title = L"unconfigure -INSTALL";
  u.run = unconfigured.run;
  u.engineLog = unconfigured.engineLog;
  u.valuesBefore = added.size();
  for (RegistryEntry e : added) {
    auto left = unconfigured.registryAfter.find(e.key + L"\n" + e.name);
    if (left == unconfigured.registryAfter.end()) {
      u.removed.push_back(e);
      continue;
    }
    e.value = left->second;
    bool kept = e.atRemoval == AtRemovalText(AtRemoval::kKeptByDesign);
    (kept ? u.keptByDesign : u.remains).push_back(e);
  }
  std::stable_sort(u.keptByDesign.begin(), u.keptByDesign.end(),
                   [](const RegistryEntry& a, const RegistryEntry& b) { return ReasonRank(a.why) < ReasonRank(b.why); });
  for (const std::wstring& file : c.filesPlaced) {
    if (!unconfigured.filesAfter.count(file)) {
      u.filesRemoved.push_back(file);
    } else {
      bool byDesign = Under(file, facts.fontsFolder) || Under(file, facts.installRoot);
      (byDesign ? u.filesKept : u.filesRemaining).push_back(file);
    }
  }
  for (const std::wstring& file : c.packageFiles) {
    if (unconfigured.filesAfter.count(file)) u.filesRemaining.push_back(file);  // the installation itself should be gone
  }
  // Start-menu folders must go; the installation's folders that stay hold
  // what the design keeps (the add-ins, the configuration files) or the
  // stand-in tools' records, and any file left in them is listed itself.
  for (const std::wstring& folder : c.foldersCreated) {
    if (!unconfigured.filesAfter.count(folder)) {
      u.foldersRemoved.push_back(folder);
      continue;
    }
    bool startMenu = Under(folder, facts.commonPrograms) || Under(folder, facts.userPrograms);
    (startMenu ? u.foldersRemaining : u.foldersStaying).push_back(folder);
  }
  ReadStarts(unconfigured.trace, L"unconfigure", &u);
  ReadStartMenuEvents(unconfigured.trace, L"unconfigure", facts, &u);
  AddProblemsOfTheRun(&u);
  if (!u.remains.empty()) u.problems.push_back(std::to_wstring(u.remains.size()) + L" values remain");
  if (!u.filesRemaining.empty() || !u.foldersRemaining.empty()) {
    u.problems.push_back(std::to_wstring(u.filesRemaining.size() + u.foldersRemaining.size()) +
                         L" files or folders remain");
  }
  if (u.created == 0) u.problems.push_back(L"no trace: the program did not run");
  return report;
}

}  // namespace demo
