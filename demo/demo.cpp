// The demo: lays the sample installation in a throwaway prefix, runs
// configure and then unconfigure -INSTALL with the trace on, awaits each
// program's whole tree of children, and reports what changed.
//   demo.exe [--user] [--skip-ngen] [--json FILE]
#include "snapshot.h"
#include "testsupport.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using demo::FileSnapshot;
using demo::RegistrySnapshot;
using demo::Value;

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

struct Change {
  std::wstring key, name;
  Value value;
  bool changed;  // an earlier value was overwritten
};

std::pair<std::wstring, std::wstring> Split(const std::wstring& entry) {
  size_t cut = entry.find(L'\n');
  return {entry.substr(0, cut), entry.substr(cut + 1)};
}

std::vector<Change> Added(const RegistrySnapshot& before, const RegistrySnapshot& after) {
  std::vector<Change> changes;
  for (const auto& entry : after) {
    auto earlier = before.find(entry.first);
    if (earlier != before.end() && earlier->second == entry.second) continue;
    auto parts = Split(entry.first);
    changes.push_back({parts.first, parts.second, entry.second, earlier != before.end()});
  }
  return changes;
}

// What unconfigure leaves of configure's registrations by design.
bool KeptByDesign(const std::wstring& key) {
  for (const wchar_t* kept : {L"HKEY_CLASSES_ROOT\\.dwg", L"HKEY_CLASSES_ROOT\\.dxf", L"HKEY_CLASSES_ROOT\\AutoCAD.Drawing.17",
                              L"HKEY_CLASSES_ROOT\\AutoCADDrawingInterchange.17", L"HKEY_CLASSES_ROOT\\.krdoc",
                              L"HKEY_CLASSES_ROOT\\.krjournal", L"HKEY_CLASSES_ROOT\\.krscript",
                              L"HKEY_CLASSES_ROOT\\VELTO v182 "}) {
    if (key.compare(0, wcslen(kept), kept) == 0) return true;
  }
  return false;
}

std::wstring ShownName(const std::wstring& name) { return name.empty() ? L"(default)" : name; }

struct Section {
  std::wstring text, json;
};

Section RegistryChanges(const std::vector<Change>& changes) {
  Section out;
  out.text = L"Registry values added or changed: " + std::to_wstring(changes.size()) + L"\n";
  std::wstring lastKey;
  out.json = L"[";
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    if (c.key != lastKey) out.text += L"  " + c.key + L"\n";
    lastKey = c.key;
    out.text += L"      " + ShownName(c.name) + L"  " + demo::TypeName(c.value.type) + L"  " +
                demo::DataText(c.value) + (c.changed ? L"   (was different)" : L"") + L"\n";
    out.json += std::wstring(i ? L"," : L"") + L"{\"key\":" + Json(c.key) + L",\"name\":" + Json(c.name) +
                L",\"type\":" + Json(demo::TypeName(c.value.type)) + L",\"data\":" + Json(demo::DataText(c.value)) +
                L",\"changed\":" + (c.changed ? L"true" : L"false") + L"}";
  }
  out.json += L"]";
  return out;
}

std::vector<std::wstring> NewFiles(const FileSnapshot& before, const FileSnapshot& after) {
  std::vector<std::wstring> files;
  for (const auto& entry : after) {
    auto earlier = before.find(entry.first);
    if (entry.first.back() == L'\\') continue;
    if (earlier == before.end() || earlier->second != entry.second) files.push_back(entry.first);
  }
  return files;
}

// The starts a trace recorded: reg.exe lines counted, the tools listed.
struct Starts {
  std::vector<std::wstring> created, failed, tools;
  size_t registry = 0;
};

Starts ReadStarts(const std::wstring& trace) {
  Starts starts;
  for (const std::wstring& event : ktr::TraceEvents(trace)) {
    if (event.rfind(L"start created: ", 0) == 0) {
      std::wstring line = event.substr(15);
      starts.created.push_back(line);
      if (line.find(L"\\reg.exe\" ") != std::wstring::npos) {
        ++starts.registry;
      } else {
        starts.tools.push_back(line);
      }
    }
    if (event.rfind(L"start NOT created", 0) == 0) starts.failed.push_back(event.substr(6));
  }
  return starts;
}

std::wstring StartsText(const Starts& starts, const wchar_t* registryWhat) {
  std::wstring text = L"Child processes started: " + std::to_wstring(starts.created.size()) + L" (" +
                      std::to_wstring(starts.registry) + registryWhat + std::to_wstring(starts.tools.size()) +
                      L" tool starts):\n";
  for (const std::wstring& line : starts.tools) text += L"  " + line + L"\n";
  text += L"Failed to start: " + std::to_wstring(starts.failed.size()) + L"\n";
  for (const std::wstring& line : starts.failed) text += L"  " + line + L"\n";
  return text;
}

std::wstring JsonList(const std::vector<std::wstring>& items) {
  std::wstring json = L"[";
  for (size_t i = 0; i < items.size(); ++i) json += std::wstring(i ? L"," : L"") + Json(items[i]);
  return json + L"]";
}

std::wstring Seconds(double seconds) {
  wchar_t text[32];
  swprintf(text, 32, L"%.2f s", seconds);
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  bool asUser = false, skipNgen = false;
  std::wstring jsonFile;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"--user") asUser = true;
    if (arg == L"--skip-ngen") skipNgen = true;
    if (arg == L"--json" && i + 1 < argc) jsonFile = argv[++i];
  }

  ktr::Installation install = ktr::LayInstallation(L"demo");
  ktr::SetNetFrameworkKey(L"Client", install.netfx + L"\\");
  std::vector<std::wstring> folders = {ktr::CommonProgramsFolder(), ktr::UserProgramsFolder(), ktr::FontsFolder(),
                                       install.root + L"\\Addins", install.root + L"\\commonfiles\\registry"};
  HANDLE token = asUser ? ktr::CreateNonAdminToken() : nullptr;
  ktr::EnvChanges env;
  if (skipNgen) env.emplace_back(L"SKIPNGEN", std::wstring(L"1"));

  std::wstring report, json = L"{";
  report += L"Sample installation: " + install.root + L"\n";
  report += std::wstring(L"Run as: ") + (asUser ? L"a user who is not an administrator" : L"an administrator") +
            (skipNgen ? L", SKIPNGEN=1" : L"") + L"\n";
  json += L"\"installRoot\":" + Json(install.root) + L",\"asUser\":" + (asUser ? L"true" : L"false") +
          L",\"skipNgen\":" + (skipNgen ? L"true" : L"false");

  // configure
  RegistrySnapshot registryBefore = demo::SnapshotRegistry();
  FileSnapshot filesBefore = demo::SnapshotFiles(folders);
  std::wstring configureTrace = install.caseFolder + L"\\configure-trace.log";
  ktr::EnvChanges configureEnv = env;
  configureEnv.emplace_back(L"KTR_SETUP_LOG", configureTrace);
  ktr::RunResult configured = ktr::RunTree(L"\"" + install.configure + L"\"", configureEnv, 180000, token);
  RegistrySnapshot registryConfigured = demo::SnapshotRegistry();
  FileSnapshot filesConfigured = demo::SnapshotFiles(folders);

  report += L"\n== configure ==\n";
  report += L"Exit code " + std::to_wstring(configured.exitCode) +
            (configured.exitCode == 0 ? L": the release key's Version, Path and Executable values were handed to reg.exe.\n"
                                      : L": a release-key value could not be handed to reg.exe (see the failed starts).\n");
  report += L"configure returned after " + Seconds(configured.returnedSeconds) + L"; its whole tree of children had ended after " +
            Seconds(configured.treeEndedSeconds) + (configured.treeEnded ? L"" : L" (NOT ENDED: time limit reached)") + L".\n\n";

  std::vector<Change> added = Added(registryBefore, registryConfigured);
  std::vector<Change> registrations, environment;
  for (const Change& c : added) {
    if (c.key.find(L"\\KtrTest\\") != std::wstring::npos) continue;  // the stand-in handler's own marker
    (c.key.find(L"Environment") != std::wstring::npos && c.name == L"KTR_ROOT182" ? environment : registrations).push_back(c);
  }
  Section registry = RegistryChanges(registrations);
  report += registry.text + L"\n";

  std::wstring variableText = L"Release root variable: not stored\n";
  std::wstring variableJson = L"null";
  for (const Change& c : environment) {
    bool machine = c.key.rfind(L"HKEY_LOCAL_MACHINE", 0) == 0;
    variableText = L"Release root variable: KTR_ROOT182 = " + demo::DataText(c.value) + L"  (" +
                   (machine ? L"machine store, scope 1" : L"user store, scope 0") + L")\n";
    variableJson = L"{\"name\":\"KTR_ROOT182\",\"value\":" + Json(demo::DataText(c.value)) + L",\"scope\":" +
                   Json(machine ? L"machine" : L"user") + L"}";
  }
  report += variableText;

  std::vector<std::wstring> placed = NewFiles(filesBefore, filesConfigured);
  std::wstring shortcutJson = L"null";
  for (const std::wstring& file : placed) {
    if (file.size() < 4 || _wcsicmp(file.c_str() + file.size() - 4, L".lnk") != 0) continue;
    ktr::ShortcutInfo link = ktr::ReadShortcut(file);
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
  report += L"Files placed: " + std::to_wstring(placed.size()) + L"\n";
  for (const std::wstring& file : placed) report += L"  " + file + L"\n";

  Starts configureStarts = ReadStarts(configureTrace);
  report += L"\n" + StartsText(configureStarts, L" reg.exe writes, listed above by what they stored; ");

  json += L",\"configure\":{\"exitCode\":" + std::to_wstring(configured.exitCode) + L",\"returnedSeconds\":" +
          std::to_wstring(configured.returnedSeconds) + L",\"treeEndedSeconds\":" +
          std::to_wstring(configured.treeEndedSeconds) + L",\"registry\":" + registry.json + L",\"releaseRoot\":" +
          variableJson + L",\"shortcut\":" + shortcutJson + L",\"filesPlaced\":" + JsonList(placed) +
          L",\"registryWrites\":" + std::to_wstring(configureStarts.registry) +
          L",\"toolStarts\":" + JsonList(configureStarts.tools) +
          L",\"failedStarts\":" + JsonList(configureStarts.failed) + L"}";

  // unconfigure
  std::wstring unconfigureTrace = install.caseFolder + L"\\unconfigure-trace.log";
  ktr::EnvChanges unconfigureEnv = env;
  unconfigureEnv.emplace_back(L"KTR_SETUP_LOG", unconfigureTrace);
  ktr::RunResult unconfigured =
      ktr::RunTree(L"\"" + install.unconfigure + L"\" -INSTALL", unconfigureEnv, 180000, token);
  RegistrySnapshot registryAfter = demo::SnapshotRegistry();
  FileSnapshot filesAfter = demo::SnapshotFiles(folders);

  report += L"\n== unconfigure -INSTALL ==\n";
  report += L"Exit code " + std::to_wstring(unconfigured.exitCode) + L" (unconfigure always returns 0).\n";
  report += L"unconfigure returned after " + Seconds(unconfigured.returnedSeconds) + L"; its whole tree of children had ended after " +
            Seconds(unconfigured.treeEndedSeconds) + L".\n";

  std::vector<std::wstring> removed, keptByDesign, remains;
  for (const Change& c : added) {
    if (c.key.find(L"\\KtrTest\\") != std::wstring::npos) continue;
    std::wstring entry = c.key + L"  " + ShownName(c.name);
    auto now = registryAfter.find(c.key + L"\n" + c.name);
    if (now == registryAfter.end()) {
      removed.push_back(entry);
    } else if (KeptByDesign(c.key)) {
      keptByDesign.push_back(entry + L" = " + demo::DataText(now->second));
    } else {
      remains.push_back(entry + L" = " + demo::DataText(now->second));
    }
  }
  std::vector<std::wstring> filesKept, filesRemoved;
  for (const std::wstring& file : placed) {
    (filesAfter.count(file) ? filesKept : filesRemoved).push_back(file);
  }
  std::vector<std::wstring> shortcutFiles;
  for (const std::wstring& file : filesKept) {
    if (file.size() >= 4 && _wcsicmp(file.c_str() + file.size() - 4, L".lnk") == 0) shortcutFiles.push_back(file);
  }

  report += L"Registry values removed: " + std::to_wstring(removed.size()) + L" of the " +
            std::to_wstring(registrations.size() + environment.size()) +
            L" configure stored (the release root variable included).\n";
  report += L"Kept by design (drawing types, product extensions and their type keys): " +
            std::to_wstring(keptByDesign.size()) + L"\n";
  for (const std::wstring& line : keptByDesign) report += L"  [kept by design] " + line + L"\n";
  report += L"Other values that remain: " + std::to_wstring(remains.size()) + L"\n";
  for (const std::wstring& line : remains) report += L"  [REMAINS] " + line + L"\n";
  report += L"Files removed: " + std::to_wstring(filesRemoved.size()) + L"\n";
  for (const std::wstring& file : filesRemoved) report += L"  " + file + L"\n";
  report += L"Files kept by design (fonts, add-ins, configuration files): " +
            std::to_wstring(filesKept.size() - shortcutFiles.size()) + L"\n";
  for (const std::wstring& file : filesKept) {
    if (std::find(shortcutFiles.begin(), shortcutFiles.end(), file) == shortcutFiles.end()) {
      report += L"  [kept by design] " + file + L"\n";
    }
  }
  for (const std::wstring& file : shortcutFiles) report += L"  [REMAINS] " + file + L"\n";

  Starts unconfigureStarts = ReadStarts(unconfigureTrace);
  report += StartsText(unconfigureStarts, L" reg.exe deletions; ");

  json += L",\"unconfigure\":{\"exitCode\":" + std::to_wstring(unconfigured.exitCode) + L",\"returnedSeconds\":" +
          std::to_wstring(unconfigured.returnedSeconds) + L",\"treeEndedSeconds\":" +
          std::to_wstring(unconfigured.treeEndedSeconds) + L",\"removed\":" + JsonList(removed) +
          L",\"keptByDesign\":" + JsonList(keptByDesign) + L",\"remains\":" + JsonList(remains) +
          L",\"filesRemoved\":" + JsonList(filesRemoved) + L",\"filesKept\":" + JsonList(filesKept) +
          L",\"registryDeletions\":" + std::to_wstring(unconfigureStarts.registry) +
          L",\"toolStarts\":" + JsonList(unconfigureStarts.tools) +
          L",\"failedStarts\":" + JsonList(unconfigureStarts.failed) + L"}}";

  Print(report);
  if (!jsonFile.empty()) ktr::WriteBytes(jsonFile, ktr::Narrow(json) + "\n");
  if (token != nullptr) CloseHandle(token);
  bool ok = configured.treeEnded && unconfigured.treeEnded && configured.exitCode == 0;
  return ok ? 0 : 1;
}
