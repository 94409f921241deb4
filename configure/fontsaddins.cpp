#include "fontsaddins.h"

#include "product.h"
#include "regwriter.h"
#include "releaseinfo.h"
#include "toolpaths.h"
#include "trace.h"

#include <cwchar>
#include <string>

namespace {

// A font file of the product folder, its registry name as passed to reg.exe
// (quoted when it holds a blank) and its data.
struct FontRow {
  const wchar_t* fileStem;
  const wchar_t* valueName;
  const wchar_t* data;
};

constexpr FontRow kFonts[] = {
    {L"Korvane ASME", L"\"Korvane ASME\"", L"\"Korvane ASME.ttf\""},
    {L"Korvane ISO", L"\"Korvane ISO\"", L"\"Korvane ISO.ttf\""},
    {L"Vovir7", L"Vovir7", L"\"Vovir7.ttf\""},
};

constexpr wchar_t kAddinFiles[][32] = {
    L"Vtx.Korvane.Connector.dll",
    L"Vtx.Korvane.Core.dll",
    L"Vtx.Korvane.Wrapper.dll",
};

void CopyOver(const wchar_t* source, const wchar_t* target) {
  BOOL copied = CopyFileW(source, target, FALSE);
  DWORD error = GetLastError();
  if (TraceEnabled()) {
    TraceEvent(std::wstring(L"copy ") + source + L" -> " + target + L": " +
               TraceOutcome(copied != FALSE, error));
  }
}

void CreateFolder(const wchar_t* path) {
  BOOL created = CreateDirectoryW(path, nullptr);
  DWORD error = GetLastError();
  if (TraceEnabled()) {
    TraceEvent(std::wstring(L"folder create ") + path + L": " + TraceCreateOutcome(created != FALSE, error));
  }
}

void CopyFont(const wchar_t* installRoot, const wchar_t* systemRoot, const FontRow& font) {
  if (systemRoot == nullptr) return;
  OwnedString source = ConcatStrings({installRoot, L"\\krmx\\", font.fileStem, L".ttf"});
  OwnedString target = ConcatStrings({systemRoot, L"\\Fonts\\", font.fileStem, L".ttf"});
  CopyOver(source.get(), target.get());
}

void RegisterFont(const FontRow& font) {
  RegAddJoined(kFontsKey, L"REG_SZ", font.valueName, font.data, L"", L"");
}

}  // namespace

void InstallFontsAndAddins(const wchar_t* installRoot) {
  // The fonts folder of the system's own Windows folder, whatever
  // SystemRoot says; without one the font copies are skipped rather than
  // made relative to the current drive.
  OwnedString systemRoot = SystemWindowsFolder();
  if (!systemRoot && TraceEnabled()) TraceEvent(L"no Windows folder: font copies skipped");

  CopyFont(installRoot, systemRoot.get(), kFonts[0]);
  RegisterFont(kFonts[0]);
  CopyFont(installRoot, systemRoot.get(), kFonts[1]);
  RegisterFont(kFonts[1]);
  CopyFont(installRoot, systemRoot.get(), kFonts[2]);

  // <root>\Addins\Korvane\bin\win64, created one level at a time below an
  // Addins folder that must already exist.
  OwnedString target = ConcatStrings({installRoot, L"\\Addins"});
  OwnedString source = ConcatStrings({installRoot, L"\\krmx\\Velto\\", kDottedRelease, L"\\"});
  for (const wchar_t* level : {L"\\Korvane", L"\\bin", L"\\win64"}) {
    target = ConcatStrings({target.get(), level});
    CreateFolder(target.get());
  }

  for (const wchar_t* file : kAddinFiles) {
    OwnedString from = ConcatStrings({source.get(), file});
    OwnedString to = ConcatStrings({target.get(), L"\\", file});
    CopyOver(from.get(), to.get());
  }

  OwnedString xmlFrom = ConcatStrings({source.get(), L"Korvane.xml"});
  OwnedString xmlTo = ConcatStrings({installRoot, L"\\addins\\configuration\\", L"Korvane.xml"});
  CopyOver(xmlFrom.get(), xmlTo.get());
  xmlFrom = ConcatStrings({source.get(), L"KorvaneImport.xml"});
  xmlTo = ConcatStrings({installRoot, L"\\commonfiles\\registry\\winx64\\append\\", L"KorvaneImport.xml"});
  CopyOver(xmlFrom.get(), xmlTo.get());

  RegisterFont(kFonts[2]);
}
