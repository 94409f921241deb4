#include "textreport.h"

namespace demo {

namespace {

// The count is printed even when there are no items, so an empty list reads as its title and 0 and
// not as a missing part. mark goes before each item.
std::wstring Listed(const wchar_t* title, const std::vector<std::wstring>& items, const wchar_t* mark = L"") {
  std::wstring text = std::wstring(title) + L": " + std::to_wstring(items.size()) + L"\n";
  for (const std::wstring& item : items) text += L"  " + std::wstring(mark) + item + L"\n";
  return text;
}

std::wstring EntryText(const RegistryEntry& e) {
  return e.key + L"  " + ShownName(e.name) + L" = " + DataText(e.value);
}

// The two times, and on a line of its own why the first comes before the
// second.
std::wstring Timing(const ProgramReport& p, bool packaged, const wchar_t* engineWhat) {
  std::wstring text = std::wstring(packaged ? engineWhat : L"It returned after ") + Seconds(p.run.returnedSeconds) +
                      L"; its whole tree of children had ended after " + Seconds(p.run.treeEndedSeconds) +
                      (p.run.treeEnded ? L"" : L" (NOT ENDED: time limit reached)") + L".\n";
  if (!p.returnNote.empty()) text += L"  Why the return comes first: " + p.returnNote + L".\n";
  for (const std::wstring& line : p.engineLog) text += L"The engine's log: " + line + L"\n";
  return text;
}

std::wstring NotDoneText(const ProgramReport& p) {
  std::wstring text = L"Steps not done: " + std::to_wstring(p.notDone.size()) + L"\n";
  for (const NotDone& n : p.notDone) text += L"  " + n.step + L": " + n.reason + L"\n";
  return text;
}

std::wstring Verdicts(const Report& r) {
  return L"configure:   " + r.configure.Verdict() + L" - " + r.configure.summary + L"\n" + L"unconfigure: " +
         r.unconfigure.Verdict() + L" - " + r.unconfigure.summary + L"\n\n";
}

std::wstring Setting(const Report& r) {
  std::wstring text = L"Sample installation: " + r.installRoot + L"\n";
  text += L"Run by: " + r.runBy + L"\n";
  // The first literal is made a std::wstring because the conditional yields a plain pointer, and
  // two pointers cannot be added.
  text += std::wstring(L"Run as: ") + (r.asUser ? L"a user who is not an administrator" : L"an administrator") +
          (r.skipNgen ? L", SKIPNGEN=1" : L"") + L"\n";
  if (!r.relinfo.empty()) text += L"Release information: " + r.relinfo + L"\n";
  if (r.reusedPrefix) {
    text += L"This prefix was used before: the counts below show only what changed since the previous run.\n";
  }
  return text;
}

std::wstring ConfigureText(const Report& r) {
  const ConfigureReport& c = r.configure;
  const bool packaged = !r.engine.empty();
  std::wstring text = L"\n== configure ==\n";
  text += L"Exit code " + std::to_wstring(c.run.exitCode) +
          (c.run.exitCode == 0 ? L": the release key's Version, Path and Executable values were handed to reg.exe.\n"
                               : L": not every release-key value was handed to reg.exe (see the failed starts), or the "
                                 L"installer failed.\n");
  text += Timing(c, packaged, L"The installer returned after ");
  text += NotDoneText(c);
  text += L"\nRegistry values added or changed: " + std::to_wstring(c.registrations.size()) + L"\n";
  std::wstring lastKey;
  for (const RegistryEntry& e : c.registrations) {
    if (e.key != lastKey) text += L"  " + e.key + L"\n";
    lastKey = e.key;
    text += L"      " + ShownName(e.name) + L"  " + TypeName(e.value.type) + L"  " + DataText(e.value) +
            (e.before ? L"   (was " + TypeName(e.before->type) + L"  " + DataText(*e.before) + L")" : L"") + L"\n";
  }
  if (!c.engineValues.empty()) {
    text += L"Values the installer engine wrote for itself (its records of the package): " +
            std::to_wstring(c.engineValues.size()) + L"\n";
  }
  text += !c.releaseRoot ? std::wstring(L"\nRelease root variable: not stored (or unchanged)\n")
                         : L"\nRelease root variable: KTR_ROOT182 = " + DataText(c.releaseRoot->value) + L"  (" +
                               (c.releaseRootInMachineStore ? L"machine store, scope 1" : L"user store, scope 0") +
                               L")\n";
  for (const Shortcut& shortcut : c.shortcuts) {
    const ktr::ShortcutInfo& link = shortcut.link;
    text += L"Shortcut: " + shortcut.path + L"\n    target " + link.target + L"\n    arguments \"" + link.arguments +
            L"\"\n    working folder " + link.workingDirectory + L"\n    description " + link.description +
            L"\n    icon " + link.iconFile + L"," + std::to_wstring(link.iconIndex) + L"\n    show command " +
            std::to_wstring(link.showCommand) + L"\n";
  }
  if (c.shortcuts.empty()) text += L"Shortcut: " + c.noShortcut + L"\n";
  text += Listed(L"Folders created", c.foldersCreated);
  text += Listed(L"Files placed", c.filesPlaced);
  if (packaged) {
    text += L"Folders the package laid: " + std::to_wstring(c.packageFolders.size()) + L"\n";
    text += L"Files the package installed: " + std::to_wstring(c.packageFiles.size()) + L"\n";
  }
  text += Listed(L"Folders of the stand-in tools' records (the test bench's, not configure's)", c.recordFolders);
  text += L"\nChild processes started: " + std::to_wstring(c.created) + L" (" + std::to_wstring(c.registryStarts) +
          (r.reusedPrefix ? L" reg.exe writes, of which the values above are those that changed; "
                          : L" reg.exe writes, listed above by what they stored; ") +
          std::to_wstring(c.tools.size()) + L" tool starts):\n";
  for (const std::wstring& line : c.tools) text += L"  " + line + L"\n";
  text += Listed(L"Failed to start", c.failed);
  if (r.asUser) {
    text += L"\nWindows would refuse these to a user who is not an administrator; this platform enforces no access "
            L"rights and let them through, so this run shows which store, start menu and scope the programs choose, "
            L"not that a user's installation works:\n";
    for (const std::wstring& line : c.refusedToAUser) text += L"  " + line + L"\n";
  }
  return text;
}

std::wstring UnconfigureText(const Report& r) {
  const UnconfigureReport& u = r.unconfigure;
  const bool packaged = !r.engine.empty();
  std::wstring text = L"\n== unconfigure -INSTALL ==\n";
  text += L"Exit code " + std::to_wstring(u.run.exitCode) +
          (packaged ? L" (the removal's; unconfigure itself always returns 0).\n" : L" (unconfigure always returns 0).\n");
  text += Timing(u, packaged, L"The removal returned after ");
  text += NotDoneText(u);
  text += L"Registry values removed: " + std::to_wstring(u.removed.size()) + L" of the " +
          std::to_wstring(u.valuesBefore) + L" configure stored (the release root variable included).\n";
  // Each reason of the product's table once, before the values it keeps.
  text += L"Kept by design: " + std::to_wstring(u.keptByDesign.size()) + L"\n";
  std::wstring why;
  for (const RegistryEntry& e : u.keptByDesign) {
    if (e.why != why) text += L"  because " + (why = e.why) + L"\n";
    text += L"  [kept by design] " + EntryText(e) + L"\n";
  }
  text += L"Other values that remain: " + std::to_wstring(u.remains.size()) + L"\n";
  for (const RegistryEntry& e : u.remains) text += L"  [REMAINS] " + EntryText(e) + L"\n";
  text += Listed(L"Folders removed", u.foldersRemoved);
  if (packaged) text += L"Folders the engine removed: " + std::to_wstring(u.engineFoldersRemoved.size()) + L"\n";
  text += Listed(L"Folders that remain (in the start menu, or holding nothing kept)", u.foldersRemaining, L"[REMAINS] ");
  text += Listed(L"Folders that stay, holding files kept by design", u.foldersKept, L"[kept by design] ");
  text += Listed(L"Folders that stay with the stand-in tools' records (the test bench's)", u.recordFolders);
  text += Listed(L"Files removed", u.filesRemoved);
  text += Listed(L"Files kept by design (fonts, add-ins, configuration files)", u.filesKept, L"[kept by design] ");
  text += Listed(L"Other files that remain", u.filesRemaining, L"[REMAINS] ");
  text += L"Child processes started: " + std::to_wstring(u.created) + L" (" + std::to_wstring(u.registryStarts) +
          L" reg.exe deletions; " + std::to_wstring(u.tools.size()) + L" tool starts):\n";
  for (const std::wstring& line : u.tools) text += L"  " + line + L"\n";
  text += Listed(L"Failed to start", u.failed);
  if (r.asUser) {
    text += L"\nWindows would refuse these to a user who is not an administrator (this platform let them through):\n";
    for (const std::wstring& line : u.refusedToAUser) text += L"  " + line + L"\n";
  }
  return text;
}

}  // namespace

// Each part brings its own line breaks: Verdicts ends with an empty line and the two program
// sections begin with one. A part added here has to do the same to stay apart from its neighbours.
std::wstring TextReport(const Report& report) {
  return Verdicts(report) + Setting(report) + ConfigureText(report) + UnconfigureText(report);
}

}  // namespace demo
