// How the demo lets the programs run: started directly, or installed and
// removed by one of the sample's packages under an installer engine. Each
// engine is one entry of kEngines: its name on the command line, what the
// report calls it, its two command lines and logs, and the lines of its log
// that tell what the programs returned.
#pragma once

#include "testsupport.h"

#include <optional>
#include <string>
#include <vector>

namespace demo {

struct Runner {
  std::wstring engine;  // "" when the programs are started directly
  std::wstring what;    // for the report
  std::wstring under;   // for the report's title: "run directly", "under msiexec", ...
  // Why each run returns before its whole tree of children has ended: who
  // waits for what.
  std::wstring configureReturn, unconfigureReturn;
  std::wstring configure, unconfigure;  // the command lines of the two runs
  std::wstring installLog, removeLog;   // the engine's logs (one file for both, or none)
  // The lines of the engine's log that tell what a program returned.
  std::vector<std::wstring> (*resultLines)(const std::vector<std::wstring>& log) = nullptr;
};

struct Engine {
  const wchar_t* name;  // as --installer takes it
  Runner (*make)(const ktr::Installation& install);
};

Runner MsiRunner(const ktr::Installation& install);
Runner NsisRunner(const ktr::Installation& install);
Runner InnoRunner(const ktr::Installation& install);

constexpr Engine kEngines[] = {
    {L"msi", MsiRunner},
    {L"nsis", NsisRunner},
    {L"inno", InnoRunner},
};

// The runner of an engine by its name ("" for none); nothing for an unknown name.
std::optional<Runner> MakeRunner(const std::wstring& engine, const ktr::Installation& install);


// Reads an engine's log after a run: the result lines among the lines that
// were added since `seen` lines had been read, which it then updates (the two
// runs may share one log).
std::vector<std::wstring> NewEngineLines(const Runner& runner, const std::wstring& log, size_t* seen);

}  // namespace demo
