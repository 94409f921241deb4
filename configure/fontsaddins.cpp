#include "fontsaddins.h"

#include "regwriter.h"
#include "releaseinfo.h"

#include <vector>

namespace {

constexpr const wchar_t* kAddinFiles[] = {
    L"Vtx.Korvane.Connector.dll",
    L"Vtx.Korvane.Core.dll",
    L"Vtx.Korvane.Wrapper.dll",
};

Outcome CopyOver(const std::wstring& source, const std::wstring& target) {
  BOOL copied = CopyFileW(source.c_str(), target.c_str(), FALSE);
  Outcome outcome = OutcomeOf(copied != FALSE, GetLastError());
  TraceOutcome(L"copy " + source + L" -> " + target, outcome);
  return outcome;
}

Outcome CreateFolder(const std::wstring& path) {
  BOOL created = CreateDirectoryW(path.c_str(), nullptr);
  Outcome outcome = CreationOutcome(created != FALSE, GetLastError());
  TraceOutcome(L"folder create " + path, outcome);
  return outcome;
}

// Into the fonts folder of the system's own Windows folder, whatever
// SystemRoot says; without one the copy is skipped rather than made
// relative to the current drive.
Outcome CopyFont(const RunContext& context, const RegistryValue& font) {
  const std::wstring source = context.productFolder + L"\\" + font.data.text;
  if (context.windowsFolder.empty()) {
    Outcome skipped = Skipped(L"no Windows folder to copy it into");
    TraceOutcome(L"copy " + source, skipped);
    return skipped;
  }
  return CopyOver(source, context.windowsFolder + L"\\Fonts\\" + font.data.text);
}

}  // namespace

Outcome InstallFontsAndAddins(const RunContext& context) {
  Steps steps;
  std::vector<const RegistryValue*> fonts;
  for (const RegistryValue& row : RegistryValues()) {
    if (row.group == RegistryGroup::kFonts) fonts.push_back(&row);
  }
  // The last font's value goes last of all (fontsaddins.h): the order the
  // design gives this stage, which the recorded command lines hold.
  for (const RegistryValue* font : fonts) {
    steps.Add(CopyFont(context, *font));
    if (font != fonts.back()) steps.Add(WriteRegistryValue(context, *font));
  }

  // <root>\Addins\Korvane\bin\win64, created one level at a time below an
  // Addins folder that must already exist.
  std::wstring target = context.installRoot + L"\\Addins";
  const std::wstring source = context.productFolder + L"\\Velto\\" + kDottedRelease + L"\\";
  for (const wchar_t* level : {L"\\Korvane", L"\\bin", L"\\win64"}) {
    target += level;
    steps.Add(CreateFolder(target));
  }
  for (const wchar_t* file : kAddinFiles) steps.Add(CopyOver(source + file, target + L"\\" + file));
  steps.Add(CopyOver(source + L"Korvane.xml", context.installRoot + L"\\addins\\configuration\\Korvane.xml"));
  steps.Add(CopyOver(source + L"KorvaneImport.xml",
                     context.installRoot + L"\\commonfiles\\registry\\winx64\\append\\KorvaneImport.xml"));

  if (!fonts.empty()) steps.Add(WriteRegistryValue(context, *fonts.back()));
  return steps.Summary();
}

void InstallFontsAndAddins(const wchar_t* installRoot) { InstallFontsAndAddins(ContextForInstallRoot(installRoot)); }
