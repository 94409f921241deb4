// The demo's report as one model, built from the snapshots taken around each
// run, the programs' traces and the engine's log. The text, the JSON and the
// page are all rendered from it, so they say the same.
#pragma once

#include "snapshot.h"
#include "testsupport.h"

#include <optional>
#include <string>
#include <vector>

namespace demo {

// One registry value that a run added, changed or removed.
struct RegistryEntry {
  std::wstring key, name;       // name empty: the key's default value
  Value value;                  // as configure stored it; for what stays, as it is now
  bool changed = false;         // an earlier value was overwritten
  std::optional<Value> before;  // that earlier value
  // What unconfigure does with the value, by the product's own table: one
  // of "deleted with its key", "deleted by name", "kept by design",
  // "deleted with -INSTALL"; and, for a value kept by design, why.
  std::wstring atRemoval, why;
  bool keptByDesign = false;
  // After unconfigure: "removed", "kept by design" or "REMAINS" (for the
  // engine's own values: "removed" or "stays"), and the value then.
  std::wstring outcome;
  std::optional<Value> left;
};

// A step a program's trace says it refused, skipped or could not do, with
// the trace's own words for why.
struct NotDone {
  std::wstring step;    // "the shortcut", "the font copies", ...
  std::wstring reason;
};

// One child start the trace recorded.
struct Start {
  std::wstring commandLine;
  std::wstring tool;      // the started program's file name: reg.exe, GACInstall.exe, ...
  bool created = false;   // false: "start NOT created" (with the error in commandLine)
  double seconds = -1;    // from the run's start; -1 when the line had no time stamp
};

// What is shared by the reports of both programs.
struct ProgramReport {
  std::wstring title;                  // "configure", "unconfigure -INSTALL"
  std::vector<std::wstring> problems;  // empty: ok
  ktr::RunResult run;
  std::vector<Start> starts;           // every traced start, in order
  size_t created = 0, registryStarts = 0;
  std::vector<std::wstring> tools;     // the command lines of the created starts other than reg.exe
  std::vector<std::wstring> failed;    // "NOT created: ..." lines
  std::vector<std::wstring> engineLog; // the engine's own lines about this run
  // What the trace says about the start menu (the folder name read, refused
  // names, shortcut saves and deletions, folders made and removed), with the
  // trace's <U+XXXX> escapes turned back into the characters they stand for.
  std::vector<std::wstring> startMenuEvents;
  std::vector<NotDone> notDone;
  // Why the program (or the engine) returns before its whole tree of
  // children has ended: who waits for what.
  std::wstring returnNote;
  // With --user: what Windows would refuse such a user ("119 registry
  // writes and 3 font copies"), which this platform lets through.
  std::wstring refusedOnWindows;
  std::wstring summary;                // the verdict's counts: "exit code 0, 119 registry values and ..."
  // "ok", "NOT OK (<problems>)", each followed by the steps not done and,
  // with --user, what Windows would refuse.
  std::wstring Verdict() const;
};

struct Shortcut {
  std::wstring path;
  ktr::ShortcutInfo link;
};

// Files and folders (which end in a backslash) are told apart by who made
// them: the program (its trace names each folder it made or removed), the
// installer engine (the installation's own), or the stand-in tools, whose
// records are the test bench's.
struct ConfigureReport : ProgramReport {
  std::vector<RegistryEntry> registrations;  // added or changed, the release root variable apart
  std::vector<RegistryEntry> engineValues;   // what the installer engine wrote for itself
  std::optional<RegistryEntry> releaseRoot;
  bool releaseRootInMachineStore = false;
  std::vector<Shortcut> shortcuts;
  // With no shortcut saved, what the report says in its place: "none saved
  // (<why>)", or that the one of an earlier run is as it was.
  std::wstring noShortcut;
  std::vector<std::wstring> foldersCreated, filesPlaced;  // configure's
  std::vector<std::wstring> packageFolders, packageFiles; // the engine's
  std::vector<std::wstring> recordFolders;                // the stand-in tools'
  std::vector<std::wstring> refusedToAUser;  // with --user: what Windows would refuse
};

struct UnconfigureReport : ProgramReport {
  size_t valuesBefore = 0;  // the values configure stored, the release root variable included
  std::vector<RegistryEntry> removed, keptByDesign, remains;
  std::vector<std::wstring> foldersRemoved;        // unconfigure's
  std::vector<std::wstring> engineFoldersRemoved;  // the engine's
  std::vector<std::wstring> foldersRemaining;      // start-menu folders, and folders that hold nothing kept
  std::vector<std::wstring> foldersKept;           // they hold files kept by design
  std::vector<std::wstring> recordFolders;         // the stand-in tools' records, or folders that hold only them
  std::vector<std::wstring> filesRemoved, filesKept, filesRemaining;
  std::vector<std::wstring> refusedToAUser;  // with --user: what Windows would refuse
};

// The release root variable in one environment store, through both runs.
struct EnvironmentStore {
  std::wstring name;  // "machine" or "user"
  std::wstring key;
  std::optional<std::wstring> before, configured, after;  // KTR_ROOT182, when set
};

struct Report {
  std::wstring title;    // names the run: how the programs were run, and by whom
  std::wstring installRoot;
  std::wstring engine;   // "" when the programs were started directly, else the runner's name
  std::wstring runBy;
  bool asUser = false, skipNgen = false, reusedPrefix = false;
  std::wstring relinfo;  // the release information used instead of the sample's, if any
  std::vector<EnvironmentStore> environment;  // the machine's store, then the user's
  ConfigureReport configure;
  UnconfigureReport unconfigure;
  bool Ok() const { return configure.problems.empty() && unconfigure.problems.empty(); }
};

// What one run was observed to do: the snapshots before and after it, its
// result, its trace and the engine's log.
struct Observed {
  RegistrySnapshot registryBefore, registryAfter;
  FileSnapshot filesBefore, filesAfter;
  ktr::RunResult run;
  std::wstring trace;                  // the trace file
  std::vector<std::wstring> engineLog; // the engine's lines about this run
};

// The facts of the whole demo run that the snapshots cannot tell.
struct RunFacts {
  std::wstring installRoot, fontsFolder, commonPrograms, userPrograms;
  std::wstring engine, runBy, relinfo;
  std::wstring runUnder;  // for the title: "run directly", "under msiexec", ...
  std::wstring configureReturn, unconfigureReturn;  // why each returns before its tree ends
  bool asUser = false, skipNgen = false, reusedPrefix = false;
};

// configured.registryBefore and .filesBefore are the state before configure;
// unconfigured's "before" snapshots are configured's "after" ones.
Report BuildReport(const RunFacts& facts, const Observed& configured, const std::vector<Shortcut>& shortcuts,
                   const Observed& unconfigured);

// Helpers the renderers share.
std::wstring ShownName(const std::wstring& name);  // "(default)" for the default value
std::wstring Seconds(double seconds);               // "1.23 s"
// "1 file", "2 files": a count with its noun, singular or plural.
std::wstring Counted(size_t n, const wchar_t* one, const wchar_t* many);
// Registry keys and value names in the order a reader expects: letter case
// ignored, and runs of digits compared as numbers, so that Korvane.3.4
// comes before Korvane.10.1.
bool NaturalLess(const std::wstring& a, const std::wstring& b);

}  // namespace demo
