#include "product.h"

#include "installationfiles.h"
#include "processes.h"
#include "releaseinfo.h"
#include "toolpaths.h"
#include "trace.h"

#include <cstring>
#include <cwchar>

OwnedString VersionTextFromBytes(const char* bytes) {
  std::string_view line = FirstLine(bytes, std::strlen(bytes));
  const char* start = line.data();
  size_t length = line.size();
  // An empty file or one of line ends only has no first line.
  if (length == 0) return ConcatStrings({kDefaultVersionText});
  OwnedString text = AllocateString(length + 1);
  int converted = MultiByteToWideChar(CP_UTF8, 0, start, static_cast<int>(length), text.get(),
                                      static_cast<int>(length));
  text[converted] = L'\0';
  if (converted == 0) return ConcatStrings({kDefaultVersionText});
  // The text is the third part of 45 per-version key names; with a
  // backslash it would name nested keys that unconfigure cannot find whole.
  if (std::wcschr(text.get(), L'\\') != nullptr) {
    if (TraceEnabled()) TraceEvent(L"version text holds a backslash: taken as unreadable");
    return ConcatStrings({kDefaultVersionText});
  }
  return text;
}

OwnedString ReadVersionText(const wchar_t* productFolder) {
  OwnedString path = ConcatStrings({productFolder, L"\\version.txt"});
  InstallationFile file;
  if (!ReadInstallationFile(path.get(), &file)) return ConcatStrings({kDefaultVersionText});
  return VersionTextFromBytes(file.text);
}

OwnedString ProductFolder(const wchar_t* installRoot) {
  return ConcatStrings({installRoot, kProductFolder});
}

OwnedString ApiAssemblyName(const ApiVersion& version) {
  return ConcatStrings({L"Korvane.Api.V", version.major});
}

OwnedString PolicyAssemblyName(const ApiVersion& version) {
  // For version 12.1 this is policy\12\policy.12.1.Korvane.Api.V12.dll.
  return ConcatStrings({L"policy\\", version.major, L"\\policy.", version.major, L".", version.minor,
                        L".Korvane.Api.V", version.major, L".dll"});
}

std::wstring ComposeGacInstallLine(const wchar_t* installRoot, const wchar_t* option,
                                  const wchar_t* assembly) {
  return std::wstring(L"\"") + installRoot + kProductFolder + L"\\GACInstall.exe\" " + option + L" \"" + installRoot +
         kAssemblyFolder + L"\\" + assembly + L"\"";
}

std::wstring ComposeNgenWrapperLine(const wchar_t* installRoot, const wchar_t* verb) {
  return std::wstring(L"\"") + installRoot + kProductFolder + L"\\ngenwrapper.exe\" " + verb +
         L" inputfile=ngen.txt dependencies=false \"" + installRoot + kAssemblyFolder + L"\"";
}

std::wstring ComposeThumbnailHandlerLine(const wchar_t* systemRoot, const wchar_t* installRoot,
                                        const wchar_t* switches) {
  return std::wstring(L"\"") + systemRoot + L"\\system32\\regsvr32.exe\" \"" + installRoot + kProductFolder +
         L"\\ThumbnailHandler.dll\" " + switches;
}

std::wstring ComposePreviewHandlerLine(const wchar_t* frameworkFolder, const wchar_t* installRoot,
                                      const wchar_t* switches) {
  return std::wstring(L"\"") + frameworkFolder + L"\\RegAsm.exe\" \"" + installRoot + kProductFolder +
         L"\\KorvanePreviewHandler.dll\" " + switches;
}

Outcome StartThumbnailHandler(const std::wstring& windowsFolder, const std::wstring& installRoot,
                              const wchar_t* switches, const wchar_t* what) {
  if (windowsFolder.empty()) {
    Outcome skipped = Skipped(L"no Windows folder");
    TraceOutcome(what, skipped);
    return skipped;
  }
  return StartDetached(ComposeThumbnailHandlerLine(windowsFolder.c_str(), installRoot.c_str(), switches));
}

Outcome StartPreviewHandler(const std::wstring& installRoot, const wchar_t* switches, const wchar_t* what) {
  std::wstring whyNot;
  OwnedString folder = ReadNetFramework4Folder(&whyNot);
  if (!folder) {
    Outcome skipped = Skipped(L".NET Framework 4 InstallPath " + whyNot);
    TraceOutcome(what, skipped);
    return skipped;
  }
  return StartDetached(ComposePreviewHandlerLine(folder.get(), installRoot.c_str(), switches));
}
