#include "report.h"

#include "product.h"
#include "registryvalues.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <utility>

namespace demo {

namespace {

bool Begins(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// A snapshot names a value by its key, a line feed and the value name. "K\nVersion" splits into K
// and Version, and "K\n" gives an empty name, the key's default value.
RegistryEntry Split(const std::wstring& entry, const Value& value) {
  size_t cut = entry.find(L'\n');
  RegistryEntry e;
  e.key = entry.substr(0, cut);
  e.name = entry.substr(cut + 1);
  e.value = value;
  return e;
}

// The values of a list in the reader's order: by key, then by name.
void SortNaturally(std::vector<RegistryEntry>* entries) {
  std::stable_sort(entries->begin(), entries->end(), [](const RegistryEntry& a, const RegistryEntry& b) {
    if (NaturalLess(a.key, b.key)) return true;
    if (NaturalLess(b.key, a.key)) return false;
    return NaturalLess(a.name, b.name);
  });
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
    if (e.changed) e.before = earlier->second;
    added.push_back(e);
  }
  SortNaturally(&added);
  return added;
}

bool IsReleaseRoot(const RegistryEntry& e) {
  return e.name == L"KTR_ROOT182" && e.key.find(L"Environment") != std::wstring::npos;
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

// What unconfigure does with each value configure stored, and why, by the
// product's own table of every value it writes: the one place the report
// reads it.
void AddWhatUnconfigureDoes(std::vector<RegistryEntry>* values) {
  const std::wstring versionText = VersionTextOf(*values);
  for (RegistryEntry& e : *values) {
    if (IsReleaseRoot(e)) {
      e.atRemoval = L"deleted with -INSTALL";
      continue;
    }
    const RegistryValue* row = FindRegistryValue(e.key, e.name, versionText);
    if (row == nullptr) continue;
    e.atRemoval = AtRemovalText(row->removal.atRemoval);
    e.keptByDesign = row->removal.atRemoval == AtRemoval::kKeptByDesign;
    if (row->removal.why != nullptr) e.why = row->removal.why;
  }
}

// Files and folders of a snapshot pair. Folders end in a backslash.
std::vector<std::wstring> NewPaths(const FileSnapshot& before, const FileSnapshot& after, bool folders) {
  // A folder counts as new only when it was absent before. A file also counts when its recorded
  // state differs, so an overwritten file is listed along with the created ones.
  std::vector<std::wstring> paths;
  for (const auto& entry : after) {
    if ((entry.first.back() == L'\\') != folders) continue;
    auto earlier = before.find(entry.first);
    if (earlier == before.end() || (!folders && earlier->second != entry.second)) paths.push_back(entry.first);
  }
  return paths;
}

// The added backslash keeps siblings apart: C:\App2\x is not under C:\App. Pass the folder without
// a trailing backslash. A snapshot's own entry for the folder, C:\App\, does count as under it.
bool Under(const std::wstring& path, const std::wstring& folder) { return StartsWithNoCase(path, folder + L"\\"); }

// The stand-in tools keep their records in the product folder's records\:
// they are the test bench's, not the programs'.
bool IsToolRecord(const std::wstring& path) { return path.find(L"\\records\\") != std::wstring::npos; }

bool InStartMenu(const std::wstring& path, const RunFacts& facts) {
  return Under(path, facts.commonPrograms) || Under(path, facts.userPrograms);
}

bool Holds(const std::wstring& folder, const std::vector<std::wstring>& paths) {
  return std::any_of(paths.begin(), paths.end(), [&](const std::wstring& path) {
    return path.size() > folder.size() && StartsWithNoCase(path, folder);
  });
}

// "2026-12-22 03:29:47.886 " as FILETIME units; 0 when the line has none.
ULONGLONG StampOf(const std::wstring& line) {
  // All seven fields must be read, otherwise the line is treated as having no stamp.
  // SystemTimeToFileTime also refuses impossible dates such as month 13, and that gives 0 as well.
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
  // In "C:\W\reg.exe" add, the closing quote is at index 13, so 12 characters are taken after the
  // opening one. Unquoted text ends at the first space. Without a path separator the search gives
  // npos, and adding 1 wraps to 0, which keeps the whole name.
  std::wstring program;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    program = commandLine.substr(1, commandLine.find(L'"', 1) - 1);
  } else {
    program = commandLine.substr(0, commandLine.find(L' '));
  }
  return program.substr(program.find_last_of(L"\\/") + 1);
}

// "<U+003C>" back to "<": the trace writes what could hide or end a line,
// and its escape character, that way.
std::wstring Unescaped(const std::wstring& text) {
  std::wstring out;
  ktr::UnescapeTrace(text, &out);
  return out;
}

// One event of a program's trace: the whole line (its time stamp first) and
// what follows "<program>[<pid>] ", as the trace wrote it.
struct TracedEvent {
  std::wstring line, what;
};

std::vector<TracedEvent> EventsOf(const std::wstring& trace, const wchar_t* program) {
  std::vector<TracedEvent> events;
  std::wstring marker = std::wstring(L" ") + program + L"[";
  for (const std::wstring& line : ktr::FileLines(trace)) {
    size_t at = line.find(marker);
    if (at == std::wstring::npos) continue;
    size_t event = line.find(L"] ", at);
    if (event == std::wstring::npos) continue;
    events.push_back({line, line.substr(event + 2)});
  }
  return events;
}

// The starts a program's trace recorded, timed from the run's start.
void ReadStarts(const std::vector<TracedEvent>& events, ProgramReport* report) {
  for (const TracedEvent& event : events) {
    const std::wstring& what = event.what;
    Start start;
    if (Begins(what, L"start created: ")) {
      start.created = true;
      start.commandLine = what.substr(15);
    } else if (Begins(what, L"start NOT created")) {
      start.commandLine = what.substr(6);
    } else {
      continue;
    }
    std::wstring failedLine = start.commandLine.substr(start.commandLine.find(L"): ") == std::wstring::npos
                                                           ? 0
                                                           : start.commandLine.find(L"): ") + 3);
    start.tool = ToolOf(start.created ? start.commandLine : failedLine);
    ULONGLONG stamp = StampOf(event.line);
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

void ReadStartMenuEvents(const std::vector<TracedEvent>& events, const RunFacts& facts, ProgramReport* report) {
  for (const TracedEvent& event : events) {
    std::wstring what = Unescaped(event.what);
    bool startMenu = Begins(what, L"start-menu ") || Begins(what, L"start menu") || Begins(what, L"shortcut ");
    if (!startMenu && Begins(what, L"folder ")) {
      std::wstring path = what.substr(what.find(L' ', 7) + 1);
      startMenu = InStartMenu(path, facts);
    }
    if (startMenu) report->startMenuEvents.push_back(what);
  }
}

// The folders a program's trace says it made ("folder create <path>: ok")
// or removed ("folder remove <path>: ok"), as the snapshots name folders.
std::vector<std::wstring> TracedFolders(const std::vector<TracedEvent>& events, const wchar_t* verb) {
  std::vector<std::wstring> folders;
  for (const TracedEvent& event : events) {
    std::wstring what = Unescaped(event.what);
    size_t outcome = what.rfind(L": ");
    if (!Begins(what, verb) || outcome == std::wstring::npos || what.compare(outcome, std::wstring::npos, L": ok") != 0) {
      continue;
    }
    size_t path = wcslen(verb);
    folders.push_back(what.substr(path, outcome - path) + L"\\");
  }
  return folders;
}

bool Traced(const std::vector<std::wstring>& folders, const std::wstring& folder) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::wstring& traced) { return _wcsicmp(traced.c_str(), folder.c_str()) == 0; });
}

// The outcome at the end of a traced step ("...: ok", "...: failed (error
// 5)"), and whether it says the step was done. A line that tells how a
// step goes on ("...: waiting for the pending deletion of ...") is no
// outcome.
bool DoneOutcome(const std::wstring& what) {
  size_t at = what.rfind(L": ");
  if (at == std::wstring::npos) return true;
  std::wstring outcome = what.substr(at + 2);
  return Begins(outcome, L"ok") || outcome == L"exists" || outcome == L"absent" || Begins(outcome, L"waiting ");
}

// The step a shell-extension or copy line of the trace names, as a reader
// says it: "thumbnail handler registration" is "the thumbnail handler's
// registration"; a copy given up is one of the font copies, the only copy
// that needs the Windows folder.
std::wstring StepNamed(const std::wstring& what) {
  if (Begins(what, L"copy ")) return L"the font copies";
  size_t handler = what.find(L" handler ");
  if (handler != std::wstring::npos) return L"the " + what.substr(0, handler) + L" handler's" + what.substr(handler + 8);
  return what;
}

// What each stage is to a reader when it is given up as a whole.
std::wstring StageStep(const std::wstring& stage, bool configure) {
  if (stage == L"start-menu entry") return configure ? L"the shortcut" : L"the shortcut's removal";
  if (stage == L"core assemblies and native images") return L"native-image generation";
  return L"the " + stage;
}

// The step an event of a program's trace says was refused, skipped or not
// done, with the trace's words for why; nothing for the others. A step's
// line reads "<what>: skipped, <why>" or "<what>: failed (error N)"; what
// the start menu refuses reads "start menu: <why>"; a run without the
// Windows folder says so once, at its start, and starts no registry tool.
std::optional<NotDone> NotDoneOf(const std::wstring& what, bool configure, const RunFacts& facts) {
  const wchar_t* shortcut = configure ? L"the shortcut" : L"the shortcut's removal";
  if (Begins(what, L"start menu: ")) return NotDone{shortcut, what.substr(12)};
  if (Begins(what, L"Windows folder: not known")) {
    return NotDone{configure ? L"the registry values" : L"the registry deletions",
                   L"the Windows folder is " + what.substr(16, what.find(L"): ") + 1 - 16)};
  }
  size_t skipped = what.find(L": skipped, ");
  if (skipped != std::wstring::npos) return NotDone{StepNamed(what.substr(0, skipped)), what.substr(skipped + 11)};
  if (DoneOutcome(what)) return std::nullopt;
  if (Begins(what, L"shortcut ")) return NotDone{shortcut, what};
  if (Begins(what, L"folder create ")) {
    std::wstring path = what.substr(14);
    return NotDone{InStartMenu(path, facts) ? shortcut : L"the add-in folders", what};
  }
  if (Begins(what, L"folder remove ") || Begins(what, L"folder kept ")) return NotDone{shortcut, what};
  if (Begins(what, L"copy ")) return NotDone{L"a file copy", what};
  return std::nullopt;
}

// The step a stage's closing line ("<stage> done", "<stage> done: 1 of 3
// steps skipped", "<stage> skipped: <why>", "<stage> refused", "<stage>
// failed (error N): <n> of <m> steps failed") says was not done as a whole
// or in part; nothing when it was done.
std::optional<NotDone> StageNotDone(const std::wstring& stage, const std::wstring& outcome, bool configure,
                                    const RunFacts& facts) {
  if (outcome == L"done" || (Begins(outcome, L"done: ") && outcome.find(L" skipped") == std::wstring::npos)) {
    return std::nullopt;
  }
  std::wstring why = Begins(outcome, L"done: ") ? outcome.substr(6) : outcome;
  // The one step of its stage that is ever skipped; the run set why.
  if (stage == L"core assemblies and native images" && facts.skipNgen && Begins(outcome, L"done: ")) why = L"SKIPNGEN=1";
  if (Begins(why, L"skipped: ")) why = why.substr(9);
  return NotDone{StageStep(stage, configure), why};
}

void AddNotDone(const NotDone& notDone, ProgramReport* report) {
  auto known = std::find_if(report->notDone.begin(), report->notDone.end(),
                            [&](const NotDone& n) { return n.step == notDone.step; });
  if (known == report->notDone.end()) {
    report->notDone.push_back(notDone);
  } else if (known->reason != notDone.reason && known->reason.find(L"; " + notDone.reason) == std::wstring::npos) {
    known->reason += L"; " + notDone.reason;
  }
}

// The steps a program did not do, one entry a step with every reason the
// trace gave for it. A stage's closing line names its step only when no
// line of the stage, nor one before it, already named it: the lines of the
// steps say more.
void ReadNotDone(const std::vector<TracedEvent>& events, bool configure, const RunFacts& facts, ProgramReport* report) {
  std::wstring stage;
  bool namedInStage = false;
  for (const TracedEvent& event : events) {
    const std::wstring what = Unescaped(event.what);
    if (Begins(what, L"stage ")) {
      stage = what.substr(6);
      namedInStage = false;
      continue;
    }
    if (!stage.empty() && Begins(what, (stage + L" ").c_str())) {
      std::optional<NotDone> notDone = StageNotDone(stage, what.substr(stage.size() + 1), configure, facts);
      bool known = std::any_of(report->notDone.begin(), report->notDone.end(),
                               [&](const NotDone& n) { return notDone && n.step == notDone->step; });
      if (notDone && !namedInStage && !known) report->notDone.push_back(*notDone);
      stage.clear();
      continue;
    }
    std::optional<NotDone> notDone = NotDoneOf(what, configure, facts);
    if (!notDone) continue;
    namedInStage = true;
    AddNotDone(*notDone, report);
  }
}

// What a program's trace tells: its starts, the start menu, the steps not done.
void ReadProgramTrace(const std::vector<TracedEvent>& events, bool configure, const RunFacts& facts,
                      ProgramReport* report) {
  ReadStarts(events, report);
  ReadStartMenuEvents(events, facts, report);
  ReadNotDone(events, configure, facts, report);
}

// An absent variable gives nullopt rather than empty text, so the renderers can tell unset from
// empty.
std::optional<std::wstring> ReleaseRootIn(const RegistrySnapshot& snapshot, const std::wstring& key) {
  auto value = snapshot.find(key + L"\nKTR_ROOT182");
  if (value == snapshot.end()) return std::nullopt;
  return DataText(value->second);
}

void AddProblemsOfTheRun(ProgramReport* report) {
  if (report->run.exitCode != 0) report->problems.push_back(L"exit code " + std::to_wstring(report->run.exitCode));
  if (!report->run.treeEnded) report->problems.push_back(L"its tree did not end within 300 s");
}

bool BelowTheMachine(const RegistryEntry& e) {
  return StartsWithNoCase(e.key, L"HKEY_LOCAL_MACHINE") || StartsWithNoCase(e.key, L"HKEY_CLASSES_ROOT");
}

// A user who is not an administrator: what Windows would refuse such a
// user, which this platform lets through.
void AddWhatWindowsWouldRefuse(const RunFacts& facts, ConfigureReport* configure, UnconfigureReport* unconfigure) {
  ConfigureReport& c = *configure;
  UnconfigureReport& u = *unconfigure;
  size_t machineValues = static_cast<size_t>(std::count_if(c.registrations.begin(), c.registrations.end(), BelowTheMachine));
  size_t fontCopies = static_cast<size_t>(std::count_if(c.filesPlaced.begin(), c.filesPlaced.end(),
                                                        [&](const std::wstring& file) { return Under(file, facts.fontsFolder); }));
  std::vector<std::wstring> refused;
  if (machineValues) {
    c.refusedToAUser.push_back(std::to_wstring(machineValues) +
                               L" registry values below HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT (which stores them "
                               L"in the machine's classes unless the key exists in the user's)");
    refused.push_back(Counted(machineValues, L"registry write", L"registry writes"));
  }
  for (const std::wstring& file : c.filesPlaced) {
    if (Under(file, facts.fontsFolder)) c.refusedToAUser.push_back(L"the font copy " + file);
  }
  if (fontCopies) refused.push_back(Counted(fontCopies, L"font copy", L"font copies"));
  c.refusedToAUser.push_back(
      L"and whatever the assembly-cache, native-image and registration tools write for the whole machine");
  for (size_t i = 0; i < refused.size(); ++i) c.refusedOnWindows += (i ? L" and " : L"") + refused[i];

  size_t machineRemovals = static_cast<size_t>(std::count_if(u.removed.begin(), u.removed.end(), BelowTheMachine));
  if (machineRemovals) {
    u.refusedToAUser.push_back(std::to_wstring(machineRemovals) +
                               L" registry values removed below HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT");
    u.refusedOnWindows = Counted(machineRemovals, L"registry deletion", L"registry deletions");
  }
  u.refusedToAUser.push_back(
      L"and whatever the assembly-cache, native-image and registration tools remove for the whole machine");
}

std::wstring ConfigureSummary(const ConfigureReport& c) {
  return L"exit code " + std::to_wstring(c.run.exitCode) + L", " +
         Counted(c.registrations.size(), L"registry value", L"registry values") +
         (c.releaseRoot ? L" and the release root variable stored, " : L" stored, ") +
         Counted(c.filesPlaced.size(), L"file", L"files") + L" placed, " +
         Counted(c.tools.size(), L"tool", L"tools") + L" started; whole tree ended after " +
         Seconds(c.run.treeEndedSeconds);
}

// "101 of the 120 removed (the release root variable and 100 of the 119
// registry values)": what the count counts, said with it.
std::wstring UnconfigureSummary(const UnconfigureReport& u, const ConfigureReport& c) {
  size_t registryRemoved = 0;
  bool rootRemoved = false;
  for (const RegistryEntry& e : u.removed) {
    if (IsReleaseRoot(e)) {
      rootRemoved = true;
    } else {
      ++registryRemoved;
    }
  }
  std::wstring registry = std::to_wstring(registryRemoved) + L" of the " +
                          Counted(c.registrations.size(), L"registry value", L"registry values");
  std::wstring removed =
      !c.releaseRoot ? registry + L" removed"
                     : std::to_wstring(u.removed.size()) + L" of the " + std::to_wstring(u.valuesBefore) +
                           L" removed (" +
                           (rootRemoved ? L"the release root variable and " + registry
                                        : registry + L"; the release root variable was not") +
                           L")";
  size_t others = u.remains.size() + u.filesRemaining.size() + u.foldersRemaining.size();
  return L"exit code " + std::to_wstring(u.run.exitCode) + L", " + removed + L", " +
         std::to_wstring(u.keptByDesign.size()) + L" kept by design, " +
         Counted(others, L"other thing remains", L"other things remain") + L"; whole tree ended after " +
         Seconds(u.run.treeEndedSeconds);
}

}  // namespace

std::wstring ProgramReport::Verdict() const {
  std::wstring text = L"ok";
  if (!problems.empty()) {
    text = L"NOT OK (";
    for (size_t i = 0; i < problems.size(); ++i) text += (i ? L", " : L"") + problems[i];
    text += L")";
  }
  if (!refusedOnWindows.empty()) {
    text += (problems.empty() ? L" on this platform only" : L"") +
            std::wstring(L": Windows would refuse a user who is not an administrator ") + refusedOnWindows;
  }
  for (size_t i = 0; i < notDone.size(); ++i) {
    text += (i ? L", " : L"; not done: ") + notDone[i].step + L" (" + notDone[i].reason + L")";
  }
  return text;
}

std::wstring ShownName(const std::wstring& name) { return name.empty() ? L"(default)" : name; }

// Has no special case for the -1 of a start without a time stamp, which would print as "-1.00 s";
// callers must check for that first.
std::wstring Seconds(double seconds) {
  wchar_t text[32];
  swprintf(text, 32, L"%.2f s", seconds);
  return text;
}

std::wstring Counted(size_t n, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(n) + L" " + (n == 1 ? one : many);
}

bool NaturalLess(const std::wstring& a, const std::wstring& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (iswdigit(a[i]) && iswdigit(b[j])) {
      size_t endA = i, endB = j;
      while (endA < a.size() && iswdigit(a[endA])) ++endA;
      while (endB < b.size() && iswdigit(b[endB])) ++endB;
      // Leading zeros aside, the longer number is the larger.
      size_t startA = i, startB = j;
      while (startA + 1 < endA && a[startA] == L'0') ++startA;
      while (startB + 1 < endB && b[startB] == L'0') ++startB;
      if (endA - startA != endB - startB) return endA - startA < endB - startB;
      int order = a.compare(startA, endA - startA, b, startB, endB - startB);
      if (order != 0) return order < 0;
      i = endA;
      j = endB;
      continue;
    }
    wint_t x = towupper(a[i]), y = towupper(b[j]);
    if (x != y) return x < y;
    ++i;
    ++j;
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // equal to a reader: an order all the same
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
  report.title = L"KRMX configure and unconfigure " + facts.runUnder + L", as " +
                 (facts.asUser ? L"a user who is not an administrator" : L"an administrator") + L": what they did";
  const bool packaged = !facts.engine.empty();
  const std::vector<TracedEvent> configureEvents = EventsOf(configured.trace, L"configure");
  const std::vector<TracedEvent> unconfigureEvents = EventsOf(unconfigured.trace, L"unconfigure");

  // What configure did.
  ConfigureReport& c = report.configure;
  c.title = L"configure";
  c.run = configured.run;
  c.engineLog = configured.engineLog;
  c.shortcuts = shortcuts;
  c.returnNote = facts.configureReturn;
  std::vector<RegistryEntry> added = Added(configured.registryBefore, configured.registryAfter, true);
  AddWhatUnconfigureDoes(&added);
  c.engineValues = Added(configured.registryBefore, configured.registryAfter, false);
  // With a package the engine lays the installation; its files are told
  // apart from what configure placed by where they lie, its folders by
  // configure's trace, which names each folder configure made.
  auto placedByConfigure = [&](const std::wstring& path) {
    if (!packaged || !Under(path, facts.installRoot)) return true;
    return Under(path, facts.installRoot + L"\\Addins\\Korvane") ||
           StartsWithNoCase(path, facts.installRoot + L"\\Addins\\configuration\\Korvane.xml") ||
           StartsWithNoCase(path, facts.installRoot + L"\\commonfiles\\registry\\winx64\\append\\KorvaneImport.xml");
  };
  for (const std::wstring& path : NewPaths(configured.filesBefore, configured.filesAfter, false)) {
    if (IsToolRecord(path)) continue;
    (placedByConfigure(path) ? c.filesPlaced : c.packageFiles).push_back(path);
  }
  const std::vector<std::wstring> madeByConfigure = TracedFolders(configureEvents, L"folder create ");
  for (const std::wstring& folder : NewPaths(configured.filesBefore, configured.filesAfter, true)) {
    if (IsToolRecord(folder)) {
      c.recordFolders.push_back(folder);
    } else if (packaged && !Traced(madeByConfigure, folder)) {
      c.packageFolders.push_back(folder);
    } else {
      c.foldersCreated.push_back(folder);
    }
  }
  ReadProgramTrace(configureEvents, true, facts, &c);
  if (c.shortcuts.empty()) {
    auto refused = std::find_if(c.notDone.begin(), c.notDone.end(), [](const NotDone& n) { return n.step == L"the shortcut"; });
    c.noShortcut = refused != c.notDone.end() ? L"none saved (" + refused->reason + L")"
                   : facts.reusedPrefix       ? L"none new (the prefix was used before, and the shortcut is as it was)"
                                              : L"none saved";
  }
  for (const auto& store : {std::make_pair(L"machine", kMachineEnvironmentKey), std::make_pair(L"user", kUserEnvironmentKey)}) {
    report.environment.push_back({store.first, store.second, ReleaseRootIn(configured.registryBefore, store.second),
                                  ReleaseRootIn(configured.registryAfter, store.second),
                                  ReleaseRootIn(unconfigured.registryAfter, store.second)});
  }
  AddProblemsOfTheRun(&c);
  if (!c.failed.empty()) c.problems.push_back(Counted(c.failed.size(), L"start", L"starts") + L" failed");
  if (c.created == 0) c.problems.push_back(L"no trace: the program did not run");

  // What unconfigure removed and left, and so what became of each value
  // configure stored.
  UnconfigureReport& u = report.unconfigure;
  u.title = L"unconfigure -INSTALL";
  u.run = unconfigured.run;
  u.engineLog = unconfigured.engineLog;
  u.returnNote = facts.unconfigureReturn;
  u.valuesBefore = added.size();
  for (RegistryEntry& e : added) {
    auto left = unconfigured.registryAfter.find(e.key + L"\n" + e.name);
    if (left == unconfigured.registryAfter.end()) {
      e.outcome = L"removed";
      u.removed.push_back(e);
      continue;
    }
    e.outcome = e.keptByDesign ? L"kept by design" : L"REMAINS";
    e.left = left->second;
    RegistryEntry now = e;
    now.value = left->second;
    (e.keptByDesign ? u.keptByDesign : u.remains).push_back(now);
  }
  std::stable_sort(u.keptByDesign.begin(), u.keptByDesign.end(),
                   [](const RegistryEntry& a, const RegistryEntry& b) { return ReasonRank(a.why) < ReasonRank(b.why); });
  for (RegistryEntry& e : c.engineValues) {
    auto left = unconfigured.registryAfter.find(e.key + L"\n" + e.name);
    e.outcome = left == unconfigured.registryAfter.end() ? L"removed" : L"stays";
    if (left != unconfigured.registryAfter.end()) e.left = left->second;
  }
  for (const RegistryEntry& e : added) {
    if (IsReleaseRoot(e)) {
      c.releaseRoot = e;
      c.releaseRootInMachineStore = StartsWithNoCase(e.key, L"HKEY_LOCAL_MACHINE");
    } else {
      c.registrations.push_back(e);
    }
  }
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
  // Start-menu folders must go. A folder that stays is kept by design when
  // it holds a file the design keeps (the add-ins, the configuration
  // files), is the stand-in tools' when it holds only their records, and
  // remains otherwise.
  std::vector<std::wstring> recordsLeft;
  for (const auto& entry : unconfigured.filesAfter) {
    if (IsToolRecord(entry.first)) recordsLeft.push_back(entry.first);
  }
  const std::vector<std::wstring> removedByUnconfigure = TracedFolders(unconfigureEvents, L"folder remove ");
  std::vector<std::wstring> folders = c.foldersCreated;
  folders.insert(folders.end(), c.packageFolders.begin(), c.packageFolders.end());
  folders.insert(folders.end(), c.recordFolders.begin(), c.recordFolders.end());
  std::sort(folders.begin(), folders.end());
  for (const std::wstring& folder : folders) {
    if (!unconfigured.filesAfter.count(folder)) {
      bool byEngine = packaged && !Traced(removedByUnconfigure, folder);
      (byEngine ? u.engineFoldersRemoved : u.foldersRemoved).push_back(folder);
    } else if (InStartMenu(folder, facts)) {
      u.foldersRemaining.push_back(folder);
    } else if (Holds(folder, u.filesKept)) {
      u.foldersKept.push_back(folder);
    } else if (IsToolRecord(folder) || Holds(folder, recordsLeft)) {
      u.recordFolders.push_back(folder);
    } else {
      u.foldersRemaining.push_back(folder);
    }
  }
  ReadProgramTrace(unconfigureEvents, false, facts, &u);
  AddProblemsOfTheRun(&u);
  if (!u.remains.empty()) u.problems.push_back(Counted(u.remains.size(), L"value remains", L"values remain"));
  if (!u.filesRemaining.empty() || !u.foldersRemaining.empty()) {
    u.problems.push_back(Counted(u.filesRemaining.size() + u.foldersRemaining.size(), L"file or folder remains",
                                 L"files or folders remain"));
  }
  if (u.created == 0) u.problems.push_back(L"no trace: the program did not run");

  if (facts.asUser) AddWhatWindowsWouldRefuse(facts, &c, &u);
  c.summary = ConfigureSummary(c);
  u.summary = UnconfigureSummary(u, c);
  return report;
}

}  // namespace demo
