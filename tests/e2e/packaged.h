// What the tests of the packaged sample share, whatever engine lays it: the
// files the packages lay, the two builds of the release, and the end states
// an installation and a removal must leave (the registry, both environment
// stores, both start menus and the files).
#pragma once

#include "e2e.h"

namespace ktr {

// Whether the file holds the text (an engine's log, say).
bool FileSays(const std::wstring& path, const wchar_t* text);

// Every file below the folder, the stand-in tools' records left out, sorted.
std::vector<std::wstring> FilesBelow(const std::wstring& folder);

// What a release of the sample looks like to the test: its version text,
// start-menu folder and shortcut name.
struct Build {
  const wchar_t* version;
  const wchar_t* menuFolder;
  const wchar_t* shortcut;
};
extern const Build kFirstBuild;
extern const Build kSecondBuild;

// The same case's installation in another folder: its root, product
// folder and programs there, its trace and tools' folders as they are.
Installation MovedTo(const Installation& install, const std::wstring& root);

// Makes `link` a symbolic link to the folder `target`, as the host makes
// one (Wine's own CreateSymbolicLinkW makes none; to a Windows program the
// host's link is a reparse point that a path through it follows, as a
// junction is on Windows). Neither path may hold a space. Whether it was made.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target);

// The files the packages lay, below the install root.
std::vector<std::wstring> PackageFiles(const std::wstring& root);

// The files the packages lay but those named (below the install root).
std::vector<std::wstring> PackageFilesBut(const std::wstring& root, const std::vector<const wchar_t*>& left);

// What configure copies into the suite's folders, and the design keeps.
std::vector<std::wstring> CopiedByConfigure(const std::wstring& root);

// The per-version keys of one version text: the 45 API versions' three keys.
std::vector<ExpectedDeletion> PerVersionKeys(const std::wstring& version);

// The installation of one build, whole: its 119 values, the release root
// variable in the store of its scope only, its shortcut in that scope's
// start menu and nothing in the other's, every file the package lays (but
// those of `removed`, relative to the install root, which must be gone) and
// its version text. Machine scope is what a package run with the
// installer's rights gets; user scope what a user who is not an
// administrator gets.
enum class Scope { kMachine, kUser };
void ExpectConfigured(const Installation& install, const Build& build, Scope scope = Scope::kMachine,
                      const std::vector<const wchar_t*>& removed = {});

// Nothing of the builds' configuration left but what stays by design: the
// deletions of every version text the installation had, the kept values
// (unless reg.exe could store none), no release root variable in either
// store, no Korvane folder in either start menu, and of the files only
// configure's copies plus `extra`.
enum class Values { kStored, kNoneStored };
void ExpectUnconfigured(const Installation& install, const std::vector<const wchar_t*>& versions,
                        Values values = Values::kStored, std::vector<std::wstring> extra = {});

// Forgets what the stand-in tools recorded so far (before the next run).
void ForgetToolRecords(const Installation& install);

// Whether the installation's trace holds this event.
bool TraceHolds(const Installation& install, const wchar_t* event);

// What every engine's test fixture shares: the case's installation where
// the packages install it (Lay), the stand-in RegAsm.exe found through the
// .NET Framework key, and an engine's command line run with the trace on,
// its whole tree awaited (the engine's process ends before the programs'
// children do).
class PackagedFlow : public ::testing::Test {
 protected:
  void Lay(const wchar_t* caseName);
  RunResult Run(const std::wstring& line, EnvChanges env = {}, HANDLE token = nullptr);
  // A file of the case's folder (an engine's log).
  std::wstring Log(const wchar_t* name) const { return install_.caseFolder + L"\\" + name; }
  void ForgetRecords() { ForgetToolRecords(install_); }
  bool Traced(const wchar_t* event) const { return TraceHolds(install_, event); }
  Installation install_;
};

// After an upgrade from the first build to the second: none of the first
// build's per-version keys is left, nor its start-menu folder in the
// Programs folder given.
void ExpectFirstBuildGone(const std::wstring& programsFolder);

// What every stand-in tool that ended wrote about the files it was started
// on (its records' .after files below the product folder).
std::vector<std::wstring> ToolLooks(const Installation& install);

// The removal's slow tools (each living on for three seconds) all found the
// files they were started on: the 32 cache removals and the native-image
// uninstall left their records, and none saw the tools, the cache tool's
// assemblies gone.
void ExpectToolsFoundTheirFiles(const Installation& install);

}  // namespace ktr
