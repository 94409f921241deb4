#include "engines.h"

#include <algorithm>
#include <utility>

namespace demo {

namespace {

// msiexec logs an "Action ended" line when a deferred action is scheduled
// and another when it ran: the last one of each action that runs a program
// tells its result. A rollback action runs only when the installation or
// the removal fails; its only line otherwise is its scheduling.
std::vector<std::wstring> MsiResultLines(const std::vector<std::wstring>& log) {
  // A vector of pairs rather than a map keeps the actions in the order in which the log first
  // names them, while a later line of the same action replaces the earlier one in place.
  std::vector<std::pair<std::wstring, std::wstring>> lastOfAction;
  for (const std::wstring& line : log) {
    if (line.find(L"Action ended") == std::wstring::npos) continue;
    // The colon before and the dot after each name make the match exact: without the dot,
    // "KrmxConfigure" would also match the lines of KrmxConfigureRollback.
    for (const wchar_t* action : {L": KrmxConfigure.", L": KrmxUnconfigure.", L": KrmxConfigureRollback.",
                                  L": KrmxUnconfigureRollback."}) {
      if (line.find(action) == std::wstring::npos) continue;
      auto known = std::find_if(lastOfAction.begin(), lastOfAction.end(), [&](const auto& a) { return a.first == action; });
      if (known == lastOfAction.end()) {
        lastOfAction.emplace_back(action, line);
      } else {
        known->second = line;
      }
    }
  }
  std::vector<std::wstring> lines;
  for (const auto& action : lastOfAction) {
    bool rollback = action.first.find(L"Rollback.") != std::wstring::npos;
    // A rollback action whose last line says "Return value 1." is left out; with another value it
    // is reported. The two main actions are reported whatever their value.
    if (!rollback || action.second.find(L"Return value 1.") == std::wstring::npos) lines.push_back(action.second);
  }
  return lines;
}

// The NSIS macros log "configure exit code N" and "unconfigure exit code N".
std::vector<std::wstring> NsisResultLines(const std::vector<std::wstring>& log) {
  std::vector<std::wstring> lines;
  for (const std::wstring& line : log) {
    if (line.find(L"exit code") != std::wstring::npos) lines.push_back(line);
  }
  return lines;
}

// The include Krmx.iss logs "configure exit code N" and "unconfigure exit
// code N" too; Inno Setup puts the time before each line of its log
// ("2026-12-22 03:29:47.886   "), which the report leaves out.
std::vector<std::wstring> InnoResultLines(const std::vector<std::wstring>& log) {
  std::vector<std::wstring> lines;
  for (const std::wstring& line : NsisResultLines(log)) {
    // In the sample stamp the dashes, blank and dot stand at 4, 10 and 19, the milliseconds end at
    // 22 and three blanks follow, so the message starts at 26. A line without this shape is passed
    // on whole.
    bool timed = line.size() > 26 && line[4] == L'-' && line[10] == L' ' && line[19] == L'.';
    lines.push_back(timed ? line.substr(line.find_first_not_of(L' ', 23)) : line);
  }
  return lines;
}

}  // namespace

Runner MsiRunner(const ktr::Installation& install) {
  Runner runner;
  std::wstring package = ktr::SampleFolder() + L"\\KorvaneSuite.msi";
  runner.what = L"the sample's MSI package, installed and removed by msiexec";
  runner.under = L"under msiexec";
  runner.configureReturn = L"msiexec waits for configure (its custom action), not for the children configure starts: "
                           L"they may run on after msiexec returns, and the tree ends with the last of them";
  runner.unconfigureReturn = L"msiexec waits for unconfigure (its custom action), not for the children unconfigure "
                             L"starts: they may run on after msiexec returns, and the tree ends with the last of them";
  runner.installLog = install.caseFolder + L"\\install.log";
  runner.removeLog = install.caseFolder + L"\\remove.log";
  runner.configure = L"msiexec.exe /i \"" + package + L"\" /qn /l*v \"" + runner.installLog + L"\"";
  runner.unconfigure = L"msiexec.exe /x \"" + package + L"\" /qn /l*v \"" + runner.removeLog + L"\"";
  runner.resultLines = MsiResultLines;
  return runner;
}

Runner NsisRunner(const ktr::Installation& install) {
  Runner runner;
  runner.what = L"the sample's NSIS installer and uninstaller, run silently";
  runner.under = L"under the NSIS installer";
  runner.configureReturn = L"the installer waits for configure, not for the children configure starts (Krmx.nsh): "
                           L"they run on after the installer ends, and the tree ends with the last of them";
  runner.unconfigureReturn = L"the uninstaller copies itself to the temporary folder, starts the copy and returns at "
                             L"once; the copy runs unconfigure, waits for its children and removes the files, and the "
                             L"tree ends with it";
  runner.installLog = runner.removeLog = ktr::GetEnv(L"TEMP").value_or(L"C:\\windows\\temp") + L"\\KorvaneSuite-setup.log";
  DeleteFileW(runner.installLog.c_str());
  runner.configure = L"\"" + ktr::SampleFolder() + L"\\KorvaneSuite-setup.exe\" /S";
  runner.unconfigure = L"\"" + install.root + L"\\uninstall.exe\" /S";
  runner.resultLines = NsisResultLines;
  return runner;
}

Runner InnoRunner(const ktr::Installation& install) {
  Runner runner;
  runner.what = L"the sample's Inno Setup setup and its uninstaller, run silently";
  runner.under = L"under the Inno Setup setup";
  runner.configureReturn = L"the setup waits for configure and, bounded, for every process configure starts "
                           L"(Krmx.iss); the tree ends with the last of the setup's own processes";
  runner.unconfigureReturn = L"the uninstaller waits for unconfigure and, bounded, for every process unconfigure "
                             L"starts (Krmx.iss); the tree ends with the last of the uninstaller's own processes";
  runner.installLog = install.caseFolder + L"\\install.log";
  runner.removeLog = install.caseFolder + L"\\remove.log";
  runner.configure = L"\"" + ktr::SampleFolder() + L"\\KorvaneSuite-inno-setup.exe\" /VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" +
                     runner.installLog + L"\"";
  runner.unconfigure =
      L"\"" + install.root + L"\\unins000.exe\" /VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + runner.removeLog + L"\"";
  runner.resultLines = InnoResultLines;
  return runner;
}

std::optional<Runner> MakeRunner(const std::wstring& engine, const ktr::Installation& install) {
  if (engine.empty()) {
    Runner runner;
    runner.what = L"the programs started directly";
    runner.under = L"run directly";
    runner.configureReturn = L"configure does not wait for the children it starts (reg.exe and the tools): they run "
                             L"on after it returns, and the tree ends with the last of them";
    runner.unconfigureReturn = L"unconfigure does not wait for the children it starts (reg.exe and the tools): they "
                               L"run on after it returns, and the tree ends with the last of them";
    runner.configure = L"\"" + install.configure + L"\"";
    runner.unconfigure = L"\"" + install.unconfigure + L"\" -INSTALL";
    return runner;
  }
  for (const Engine& known : kEngines) {
    if (engine != known.name) continue;
    Runner runner = known.make(install);
    runner.engine = engine;
    return runner;
  }
  return std::nullopt;
}

std::vector<std::wstring> NewEngineLines(const Runner& runner, const std::wstring& log, size_t* seen) {
  if (log.empty() || runner.resultLines == nullptr) return {};
  std::vector<std::wstring> lines = ktr::FileLines(log);
  std::vector<std::wstring> added(lines.begin() + static_cast<std::ptrdiff_t>(std::min(*seen, lines.size())), lines.end());
  *seen = lines.size();
  return runner.resultLines(added);
}

}  // namespace demo
