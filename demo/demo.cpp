// The demo: runs configure and then unconfigure -INSTALL on the sample
// installation (laid directly, or installed and removed by one of its
// packages under a real installer engine), awaits each program's whole tree
// of children, and reports what changed: as text on the console, and as
// JSON and as a page when asked. All are rendered from one report model
// (report.h).
//   demo.exe [--user] [--skip-ngen] [--relinfo FILE] [--installer ENGINE]
//            [--reused-prefix] [--json FILE] [--html FILE]
#include "engines.h"
#include "htmlreport.h"
#include "jsonreport.h"
#include "report.h"
#include "snapshot.h"
#include "testsupport.h"
#include "textreport.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Options {
  bool asUser = false;
  bool skipNgen = false;
  bool reusedPrefix = false;
  std::wstring relinfo;    // a release-information file to use instead of the sample's
  std::wstring installer;  // "" or the name of an engine (engines.h)
  std::wstring json;
  std::wstring html;
};

bool ParseOptions(int argc, wchar_t** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == L"--user") {
      options->asUser = true;
    } else if (arg == L"--skip-ngen") {
      options->skipNgen = true;
    } else if (arg == L"--reused-prefix") {
      options->reusedPrefix = true;
    } else if (arg == L"--json" && hasValue) {
      options->json = argv[++i];
    } else if (arg == L"--html" && hasValue) {
      options->html = argv[++i];
    } else if (arg == L"--relinfo" && hasValue) {
      options->relinfo = argv[++i];
    } else if (arg == L"--installer" && hasValue) {
      options->installer = argv[++i];
    } else {
      fprintf(stderr, "demo.exe: unknown option or missing value: %s\n", ktr::Narrow(arg).c_str());
      return false;
    }
  }
  return true;
}

// Writes the bytes by count instead of through a printf format, so a percent sign in registry data
// or in a path comes out as it is.
void Print(const std::wstring& text) {
  std::string bytes = ktr::Narrow(text);
  fwrite(bytes.data(), 1, bytes.size(), stdout);
}

bool WriteReport(const std::wstring& path, const std::wstring& text) {
  std::string bytes = ktr::Narrow(text) + "\n";
  ktr::WriteBytes(path, bytes);
  if (ktr::ReadBytes(path) == bytes) return true;
  fprintf(stderr, "demo.exe: could not write %s\n", ktr::Narrow(path).c_str());
  return false;
}

// Runs one command line with its whole tree awaited, between two snapshots.
// The snapshots before it are those after the previous run, if any.
demo::Observed Observe(const std::wstring& commandLine, ktr::EnvChanges env, const std::wstring& trace,
                       const std::vector<std::wstring>& folders, HANDLE token, const demo::Observed* previous) {
  demo::Observed observed;
  observed.trace = trace;
  observed.registryBefore = previous ? previous->registryAfter : demo::SnapshotRegistry();
  observed.filesBefore = previous ? previous->filesAfter : demo::SnapshotFiles(folders);
  env.emplace_back(L"KTR_SETUP_LOG", trace);
  observed.run = ktr::RunTree(commandLine, env, 300000, token);
  observed.registryAfter = demo::SnapshotRegistry();
  observed.filesAfter = demo::SnapshotFiles(folders);
  return observed;
}

// The shortcuts as configure saved them, read before unconfigure deletes them.
std::vector<demo::Shortcut> NewShortcuts(const demo::Observed& configured) {
  std::vector<demo::Shortcut> shortcuts;
  for (const auto& file : configured.filesAfter) {
    const std::wstring& path = file.first;
    auto earlier = configured.filesBefore.find(path);
    if (earlier != configured.filesBefore.end() && earlier->second == file.second) continue;
    if (path.size() < 4 || _wcsicmp(path.c_str() + path.size() - 4, L".lnk") != 0) continue;
    shortcuts.push_back({path, ktr::ReadShortcut(path)});
  }
  return shortcuts;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  bool packaged = !options.installer.empty();
  ktr::Installation install = packaged ? ktr::PackagedInstallation(L"demo") : ktr::LayInstallation(L"demo");
  std::optional<demo::Runner> runner = demo::MakeRunner(options.installer, install);
  if (!runner) {
    fprintf(stderr, "demo.exe: no such installer engine: %s\n", ktr::Narrow(options.installer).c_str());
    return 2;
  }
  ktr::SetNetFrameworkKey(L"Client", install.netfx + L"\\");
  if (!options.relinfo.empty() &&
      !CopyFileW(options.relinfo.c_str(), (install.root + L"\\commonfiles\\globalsettings\\relinfo.xml").c_str(), FALSE)) {
    fprintf(stderr, "demo.exe: cannot read %s\n", ktr::Narrow(options.relinfo).c_str());
    return 2;
  }

  demo::RunFacts facts;
  facts.installRoot = install.root;
  facts.fontsFolder = ktr::FontsFolder();
  facts.commonPrograms = ktr::CommonProgramsFolder();
  facts.userPrograms = ktr::UserProgramsFolder();
  facts.engine = runner->engine;
  facts.runBy = runner->what;
  facts.runUnder = runner->under;
  facts.configureReturn = runner->configureReturn;
  facts.unconfigureReturn = runner->unconfigureReturn;
  facts.relinfo = options.relinfo;
  facts.asUser = options.asUser;
  facts.skipNgen = options.skipNgen;
  facts.reusedPrefix = options.reusedPrefix;
  const std::vector<std::wstring> folders = {facts.commonPrograms, facts.userPrograms, facts.fontsFolder, install.root};
  HANDLE token = options.asUser ? ktr::CreateNonAdminToken() : nullptr;
  ktr::EnvChanges env;
  if (options.skipNgen) env.emplace_back(L"SKIPNGEN", std::wstring(L"1"));

  size_t logLinesSeen = 0;
  demo::Observed configured =
      Observe(runner->configure, env, install.caseFolder + L"\\configure-trace.log", folders, token, nullptr);
  configured.engineLog = demo::NewEngineLines(*runner, runner->installLog, &logLinesSeen);
  std::vector<demo::Shortcut> shortcuts = NewShortcuts(configured);
  if (runner->removeLog != runner->installLog) logLinesSeen = 0;
  demo::Observed unconfigured =
      Observe(runner->unconfigure, env, install.caseFolder + L"\\unconfigure-trace.log", folders, token, &configured);
  unconfigured.engineLog = demo::NewEngineLines(*runner, runner->removeLog, &logLinesSeen);
  if (token != nullptr) CloseHandle(token);

  demo::Report report = demo::BuildReport(facts, configured, shortcuts, unconfigured);
  Print(demo::TextReport(report));
  if (!options.json.empty() && !WriteReport(options.json, demo::JsonReport(report))) return 3;
  if (!options.html.empty() && !WriteReport(options.html, demo::HtmlReport(report))) return 3;
  return report.Ok() ? 0 : 1;
}
