#include "product.h"

#include "installationfiles.h"
#include "processes.h"
#include "releaseinfo.h"
#include "trace.h"

#include <cstring>
#include <cwchar>

OwnedString VersionTextFromBytes(const char* bytes) {
  const char* start = bytes;
  while (*start == '\r') ++start;
  const char* end = std::strchr(start, '\r');
  size_t length = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
  // An empty file or one of carriage returns only has no first line.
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

int LaunchHiddenDetachedAndFree(OwnedString line) {
  // The line frees itself when it goes out of scope, after the start.
  return LaunchHiddenDetached(line.get());
}

OwnedString ExtensionProgId(const wchar_t* extension) {
  return ConcatStrings({L"VELTO v", kReleaseNumber, L" ", extension, L" File"});
}

OwnedString ReleaseKeyName() {
  return ConcatStrings({L"HKEY_CLASSES_ROOT\\Korvane.VeltoKRMX.", kReleaseNumber});
}

ApiVersionKeys ComposeApiVersionKeys(const ApiVersion& version, const wchar_t* versionText) {
  OwnedString name =
      ConcatStrings({L"Korvane.", version.major, L".", version.minor, L".", versionText, L".0"});
  ApiVersionKeys keys;
  keys.classKey = ConcatStrings({L"HKEY_CLASSES_ROOT\\", name.get()});
  keys.net35FoldersKey = ConcatStrings(
      {L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\.NETFramework\\v3.5\\AssemblyFoldersEx\\", name.get()});
  keys.net4FoldersKey = ConcatStrings(
      {L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\.NETFramework\\v4.0.30319\\AssemblyFoldersEx\\",
       name.get()});
  return keys;
}

OwnedString ApiAssemblyName(const ApiVersion& version) {
  return ConcatStrings({L"Korvane.Api.V", version.major});
}

OwnedString PolicyAssemblyName(const ApiVersion& version) {
  return ConcatStrings({L"policy\\", version.major, L"\\policy.", version.major, L".", version.minor,
                        L".Korvane.Api.V", version.major, L".dll"});
}

OwnedString ComposeGacInstallLine(const wchar_t* installRoot, const wchar_t* option,
                                  const wchar_t* assembly) {
  return ConcatStrings({L"\"", installRoot, kProductFolder, L"\\GACInstall.exe\" ", option, L" \"",
                        installRoot, kAssemblyFolder, L"\\", assembly, L"\""});
}

OwnedString ComposeNgenWrapperLine(const wchar_t* installRoot, const wchar_t* verb) {
  return ConcatStrings({L"\"", installRoot, kProductFolder, L"\\ngenwrapper.exe\" ", verb,
                        L" inputfile=ngen.txt dependencies=false \"", installRoot, kAssemblyFolder,
                        L"\""});
}

OwnedString ComposeThumbnailHandlerLine(const wchar_t* systemRoot, const wchar_t* installRoot,
                                        const wchar_t* switches) {
  return ConcatStrings({L"\"", systemRoot, L"\\system32\\regsvr32.exe\" \"", installRoot,
                        kProductFolder, L"\\ThumbnailHandler.dll\" ", switches});
}

OwnedString ComposePreviewHandlerLine(const wchar_t* frameworkFolder, const wchar_t* installRoot,
                                      const wchar_t* switches) {
  return ConcatStrings({L"\"", frameworkFolder, L"\\RegAsm.exe\" \"", installRoot, kProductFolder,
                        L"\\KorvanePreviewHandler.dll\" ", switches});
}
