/*
 * Builds, from an installation root and a version, the registry contents and command lines that
 * the end-to-end tests expect of configuring and unconfiguring. Most lists are driven by one table
 * of API versions, so a new row there reaches the values, the deletions and the command lines
 * together. The registry state and the commands that produce it are spelled out separately, once
 * as stored data and once as quoted reg.exe arguments, so a change to one needs the matching
 * change in the other. Nothing here writes to the registry; the last function reads it and reports
 * where it departs from a list of expected values.
 */
#include "expected.h"

#include "testsupport.h"

namespace ktr {

namespace {

const int kApi[15][2] = {{3, 4}, {4, 1}, {5, 3}, {6, 2}, {7, 3}, {8, 1},  {9, 2},  {10, 1},
                         {11, 2}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}};

// Fills the fields in the order root, key, name, type, text, number. The number stays 0 because
// MissingValues looks at it only for REG_DWORD.
ExpectedValue Sz(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text) {
  return {root, key, name, REG_SZ, text, 0};
}
// The counterpart for numbers: the text stays empty, since MissingValues compares only the number
// when the type is REG_DWORD.
ExpectedValue Dw(HKEY root, const std::wstring& key, const std::wstring& name, DWORD number) {
  return {root, key, name, REG_DWORD, L"", number};
}

// HKEY_CLASSES_ROOT is a merged view in which a user's own class entries take precedence over the
// machine's, so a check through CR sees whichever of the two applies to the current user.
const HKEY CR = HKEY_CLASSES_ROOT;
const HKEY LM = HKEY_LOCAL_MACHINE;

}  // namespace

std::vector<ExpectedValue> ExpectedLeftovers(const std::wstring& root) {
  std::wstring pf = root + L"\\krmx";
  std::wstring exe = L"\"" + pf + L"\\Korvane.exe\"";
  std::vector<ExpectedValue> v;
  v.push_back(Sz(CR, L".dwg", L"", L"AutoCAD.Drawing.17"));
  v.push_back(Sz(CR, L".dxf", L"", L"AutoCADDrawingInterchange.17"));
  v.push_back(Sz(CR, L"AutoCAD.Drawing.17\\DefaultIcon", L"", pf + L"\\dwg.ico"));
  v.push_back(Sz(CR, L"AutoCADDrawingInterchange.17\\DefaultIcon", L"", pf + L"\\dxf.ico"));
  struct Ext {
    const wchar_t* ext;
    std::wstring command;
    std::wstring icon;
  };
  // The switches here begin with a backslash, while the Korvane.* ProgIDs in
  // ExpectedConfigureValues use a forward slash. MissingValues compares the text exactly, so the
  // two forms must not be unified.
  Ext exts[] = {
      {L".krdoc", exe + L" \"%1\" \"\\USERUNNINGKORVANE=true\"", pf + L"\\shell.dll,1"},
      {L".krjournal", exe + L" \"\\J=%1\"", pf + L"\\shell.dll,2"},
      {L".krscript", exe + L" \"%1\"", pf + L"\\shell.dll,1"},
  };
  // Four default values per extension. For .krdoc, the extension key points to "VELTO v182 .krdoc
  // File", and that key holds its own name as its default value, with the open command and the
  // icon in subkeys.
  for (const Ext& e : exts) {
    std::wstring progId = std::wstring(L"VELTO v182 ") + e.ext + L" File";
    v.push_back(Sz(CR, e.ext, L"", progId));
    v.push_back(Sz(CR, progId, L"", progId));
    v.push_back(Sz(CR, progId + L"\\Shell\\open\\command", L"", e.command));
    v.push_back(Sz(CR, progId + L"\\DefaultIcon", L"", e.icon));
  }
  // The font values stay with the font files, which remain installed.
  std::wstring fonts = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  // These names lack the " (TrueType)" ending that the font entries in
  // ExpectedUnconfigureDeletions carry, so the two lists speak of different values and do not
  // contradict each other.
  v.push_back(Sz(LM, fonts, L"Korvane ASME", L"Korvane ASME.ttf"));
  v.push_back(Sz(LM, fonts, L"Korvane ISO", L"Korvane ISO.ttf"));
  v.push_back(Sz(LM, fonts, L"Vovir7", L"Vovir7.ttf"));
  return v;
}

// Gives 119 values with the present table, the same number as the reg.exe ADD lines in
// ExpectedConfigureStarts. The order differs between the two, which does no harm here because
// MissingValues looks each value up by itself.
std::vector<ExpectedValue> ExpectedConfigureValues(const std::wstring& root, const std::wstring& version) {
  std::wstring pf = root + L"\\krmx";
  std::wstring exe = L"\"" + pf + L"\\Korvane.exe\"";
  std::vector<ExpectedValue> v = ExpectedLeftovers(root);

  struct Doc {
    const wchar_t* progId;
    const wchar_t* description;
    DWORD editFlags;
    DWORD browserFlags;
    std::wstring icon;
    std::wstring command;
  };
  // The two spaces after "%1" in the Korvane.Document command are part of the expected text, as
  // the comparison is exact. In each row the edit flags come before the browser flags: 8 and 0 for
  // the document, 0 and 8 for the other two.
  Doc docs[] = {
      {L"Korvane.Document", L"Korvane Design Document", 8, 0, pf + L"\\shell.dll,1",
       exe + L" \"%1\"  \"/USERUNNINGKORVANE=true\""},
      {L"Korvane.Journal", L"Korvane Journal File", 0, 8, pf + L"\\shell.dll,2", exe + L" \"/J=%1\""},
      {L"Korvane.Script", L"Korvane Script File", 0, 8, pf + L"\\shell.dll,1", exe + L" \"/J=%1\""},
  };
  for (const Doc& d : docs) {
    std::wstring k = d.progId;
    v.push_back(Dw(CR, k, L"BrowserFlags", d.browserFlags));
    v.push_back(Dw(CR, k, L"EditFlags", d.editFlags));
    v.push_back(Sz(CR, k, L"", d.description));
    v.push_back(Sz(CR, k + L"\\DefaultIcon", L"", d.icon));
    v.push_back(Sz(CR, k + L"\\Shell", L"", L"open"));
    v.push_back(Sz(CR, k + L"\\Shell\\Open", L"", L"Open"));
    v.push_back(Sz(CR, k + L"\\Shell\\Open\\command", L"", d.command));
    v.push_back(Sz(CR, k + L"\\Shell\\Open\\ddeexec\\Application", L"", d.progId));
    v.push_back(Sz(CR, k + L"\\Shell\\Open\\ddeexec\\Topic", L"", L"system"));
  }

  v.push_back(Sz(CR, L"Korvane.VeltoKRMX.182", L"Version", version));
  v.push_back(Sz(CR, L"Korvane.VeltoKRMX.182", L"Path", pf));
  v.push_back(Sz(CR, L"Korvane.VeltoKRMX.182", L"Executable", L"Korvane.exe"));

  std::wstring clsid = L"CLSID\\{E6A586E8-3FFC-43DF-961E-58A3C6BE8A93}";
  std::wstring assembly = L"VeltoCadController.18.2, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
  std::wstring codeBase = L"file:///" + pf + L"\\Addins/VELTO 18.2/VeltoCadController.18.2.dll";
  v.push_back(Sz(CR, clsid, L"", L"VeltoCadController.PmCADController"));
  v.push_back(Sz(CR, clsid + L"\\InprocServer32", L"RuntimeVersion", L"v4.0.30319"));
  v.push_back(Sz(CR, clsid + L"\\InprocServer32", L"Assembly", assembly));
  v.push_back(Sz(CR, clsid + L"\\InprocServer32", L"", L"mscoree.dll"));
  v.push_back(Sz(CR, clsid + L"\\InprocServer32", L"Class", L"VeltoCadController.PmCADController"));
  v.push_back(Sz(CR, clsid + L"\\InprocServer32", L"ThreadingModel", L"Both"));
  v.push_back(Sz(CR, clsid + L"\\InprocServer32", L"CodeBase", codeBase));
  v.push_back(Sz(CR, clsid + L"\\InprocServer32\\1.0.0.0", L"RuntimeVersion", L"v4.0.30319"));
  v.push_back(Sz(CR, clsid + L"\\InprocServer32\\1.0.0.0", L"CodeBase", codeBase));
  v.push_back(Sz(CR, clsid + L"\\InprocServer32\\1.0.0.0", L"Class", L"VeltoCadController.PmCADController"));
  v.push_back(Sz(CR, clsid + L"\\InprocServer32\\1.0.0.0", L"Assembly", assembly));
  v.push_back(Sz(CR, clsid + L"\\ProgId", L"", L"Korvane.VeltoCadController.182"));
  v.push_back(Sz(CR, L"Korvane.VeltoCadController.182", L"", L"VeltoCadController.PmCADController"));
  v.push_back(Sz(CR, L"Korvane.VeltoCadController.182\\CLSID", L"", L"{E6A586E8-3FFC-43DF-961E-58A3C6BE8A93}"));

  std::wstring plugin = L"Software\\VELTO, Inc.\\v110\\CAD Integration\\Plugins\\Korvane";
  v.push_back(Dw(LM, plugin, L"UseCADController", 1));
  v.push_back(Sz(LM, plugin, L"Extensions", L"*.krdoc"));
  v.push_back(Sz(LM, plugin, L"ProxyProgId", L"Korvane.VeltoCadController.110"));
  v.push_back(Dw(LM, plugin, L"RunOutOfProc", 1));
  v.push_back(Sz(LM, plugin, L"ProgId", L"Korvane.VeltoPlugIn.110"));

  std::wstring help = L"Software\\Microsoft\\Windows\\HTML Help";
  // Built directly rather than with Sz because the type is REG_EXPAND_SZ, and MissingValues
  // reports a differing type before it looks at the text. The expected text keeps %SystemRoot%
  // unexpanded.
  v.push_back({LM, help, L"IMTCTC.CHM", REG_EXPAND_SZ, L"%SystemRoot%\\IME\\IMETC10\\HELP", 0});
  v.push_back({LM, help, L"IMTCEN.CHM", REG_EXPAND_SZ, L"%SystemRoot%\\IME\\IMETC10\\HELP", 0});
  for (const wchar_t* name : {L"KorvaneSupport.ja.chm", L"KorvaneSupport.chm", L"KorvaneSupport.de.chm",
                              L"KorvaneSupport.fr.chm"}) {
    v.push_back(Sz(LM, help, name, L"%ProgramData%\\Korvane\\Help"));
  }

  // Three values per row. The Location value ends in a backslash, which ExpectedConfigureStarts
  // has to write doubled. The v3.5 entry points to the ".NET 3.5" subfolder of the assembly
  // folder, the v4.0.30319 entry to the folder itself.
  for (const auto& api : kApi) {
    std::wstring m = std::to_wstring(api[0]);
    std::wstring suffix = m + L"." + std::to_wstring(api[1]) + L"." + version + L".0";
    v.push_back(Sz(CR, L"Korvane." + suffix, L"Location", pf + L"\\"));
    v.push_back(Sz(LM, L"Software\\Microsoft\\.NETFramework\\v3.5\\AssemblyFoldersEx\\Korvane." + suffix, L"",
                   pf + L"\\Korvane.Api.V" + m + L"\\.NET 3.5"));
    v.push_back(Sz(LM, L"Software\\Microsoft\\.NETFramework\\v4.0.30319\\AssemblyFoldersEx\\Korvane." + suffix,
                   L"", pf + L"\\Korvane.Api.V" + m));
  }

  return v;
}

// An empty name means that the whole key must go, a filled one only that value. Subkeys such as
// DefaultIcon need no entries of their own, since a registry key cannot outlive its parent. With
// 15 table rows this makes 52 keys and 9 values.
std::vector<ExpectedDeletion> ExpectedUnconfigureDeletions(const std::wstring& version) {
  std::vector<ExpectedDeletion> d;
  for (const auto& api : kApi) {
    std::wstring suffix =
        std::to_wstring(api[0]) + L"." + std::to_wstring(api[1]) + L"." + version + L".0";
    d.push_back({CR, L"Korvane." + suffix, L""});
    d.push_back({LM, L"Software\\Microsoft\\.NETFramework\\v3.5\\AssemblyFoldersEx\\Korvane." + suffix, L""});
    d.push_back({LM, L"Software\\Microsoft\\.NETFramework\\v4.0.30319\\AssemblyFoldersEx\\Korvane." + suffix, L""});
  }
  for (const wchar_t* key : {L"Korvane.Document", L"Korvane.Journal", L"Korvane.Script", L"Korvane.VeltoKRMX.182",
                             L"CLSID\\{E6A586E8-3FFC-43DF-961E-58A3C6BE8A93}", L"Korvane.VeltoCadController.182"}) {
    d.push_back({CR, key, L""});
  }
  d.push_back({LM, L"Software\\VELTO, Inc.\\v110\\CAD Integration\\Plugins\\Korvane", L""});
  std::wstring help = L"Software\\Microsoft\\Windows\\HTML Help";
  // Listed value by value, because the HTML Help key itself is not expected to disappear; the same
  // holds for the Fonts key below.
  for (const wchar_t* name : {L"IMTCTC.CHM", L"IMTCEN.CHM", L"KorvaneSupport.ja.chm", L"KorvaneSupport.chm",
                              L"KorvaneSupport.de.chm", L"KorvaneSupport.fr.chm"}) {
    d.push_back({LM, help, name});
  }
  std::wstring fonts = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  for (const wchar_t* name : {L"Korvane ASME (TrueType)", L"Korvane ISO (TrueType)", L"Vovir7 (TrueType)"}) {
    d.push_back({LM, fonts, name});
  }
  return d;
}

// Two lines per row, then the two core assemblies: 32 lines for 15 rows. They stand in the same
// relative order as the GACInstall lines within ExpectedConfigureStarts.
std::vector<std::wstring> ExpectedGacInstallLines(const std::wstring& root) {
  std::wstring tool = L"\"" + root + L"\\krmx\\GACInstall.exe\" ";
  std::vector<std::wstring> lines;
  for (const auto& api : kApi) {
    std::wstring m = std::to_wstring(api[0]);
    std::wstring n = std::to_wstring(api[1]);
    // -all is given a folder, so no .dll follows the name, while -i below is given a single file.
    // The tool's path says krmx and its arguments KRMX; string comparison is case-sensitive, so
    // the difference has to stay.
    lines.push_back(tool + L"-all \"" + root + L"\\KRMX\\Korvane.Api.V" + m + L"\"");
    lines.push_back(tool + L"-i \"" + root + L"\\KRMX\\policy\\" + m + L"\\policy." + m + L"." + n +
                    L".Korvane.Api.V" + m + L".dll\"");
  }
  lines.push_back(tool + L"-i \"" + root + L"\\KRMX\\Korvane.Geometry.dll\"");
  lines.push_back(tool + L"-i \"" + root + L"\\KRMX\\Korvane.Foundation.dll\"");
  return lines;
}

// Differs from ExpectedNgenUninstallLine only in the verb. ExpectedConfigureStarts takes its line
// from here, so the text is kept in one place.
std::wstring ExpectedNgenInstallLine(const std::wstring& root) {
  return L"\"" + root + L"\\krmx\\ngenwrapper.exe\" install inputfile=ngen.txt dependencies=false \"" + root +
         L"\\KRMX\"";
}

// Mirrors ExpectedGacInstallLines with one difference beyond the switch: removal names the file
// Korvane.Api.V3.dll where installation names the folder Korvane.Api.V3.
std::vector<std::wstring> ExpectedGacRemovalLines(const std::wstring& root) {
  std::wstring tool = L"\"" + root + L"\\krmx\\GACInstall.exe\" ";
  std::vector<std::wstring> lines;
  for (const auto& api : kApi) {
    std::wstring m = std::to_wstring(api[0]);
    std::wstring n = std::to_wstring(api[1]);
    lines.push_back(tool + L"-u \"" + root + L"\\KRMX\\Korvane.Api.V" + m + L".dll\"");
    lines.push_back(tool + L"-u \"" + root + L"\\KRMX\\policy\\" + m + L"\\policy." + m + L"." + n +
                    L".Korvane.Api.V" + m + L".dll\"");
  }
  lines.push_back(tool + L"-u \"" + root + L"\\KRMX\\Korvane.Geometry.dll\"");
  lines.push_back(tool + L"-u \"" + root + L"\\KRMX\\Korvane.Foundation.dll\"");
  return lines;
}

std::wstring ExpectedNgenUninstallLine(const std::wstring& root) {
  return L"\"" + root + L"\\krmx\\ngenwrapper.exe\" uninstall inputfile=ngen.txt dependencies=false \"" + root +
         L"\\KRMX\"";
}

// The complete sequence of command lines for unconfiguring, in order: five per table row, then 21
// single ones, 96 in all for 15 rows. Its reg.exe lines name the same keys and values as
// ExpectedUnconfigureDeletions, which describes the resulting state, so the two must be changed
// together.
std::vector<std::wstring> ExpectedUnconfigureStarts(const std::wstring& root, const std::wstring& version,
                                                    const std::wstring& windows, const std::wstring& netfx) {
  // This prefix and the next one end inside an open quotation mark. Whatever is appended must
  // close it, as in gac + "Korvane.Geometry.dll" followed by a quote.
  const std::wstring gac = L"\"" + root + L"\\krmx\\GACInstall.exe\" -u \"" + root + L"\\KRMX\\";
  const std::wstring reg = L"\"" + windows + L"\\system32\\reg.exe\" DELETE \"";
  std::vector<std::wstring> lines;
  for (const auto& api : kApi) {
    std::wstring m = std::to_wstring(api[0]);
    std::wstring n = std::to_wstring(api[1]);
    std::wstring suffix = m + L"." + n + L"." + version + L".0";
    lines.push_back(gac + L"Korvane.Api.V" + m + L".dll\"");
    lines.push_back(gac + L"policy\\" + m + L"\\policy." + m + L"." + n + L".Korvane.Api.V" + m + L".dll\"");
    // /f keeps reg.exe from asking for confirmation, and /reg:64 selects the 64-bit registry view
    // whatever the bitness of the caller.
    lines.push_back(reg + L"HKEY_CLASSES_ROOT\\Korvane." + suffix + L"\" /f /reg:64");
    lines.push_back(reg + L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\.NETFramework\\v3.5\\AssemblyFoldersEx\\Korvane." +
                    suffix + L"\" /f /reg:64");
    lines.push_back(reg + L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\.NETFramework\\v4.0.30319\\AssemblyFoldersEx\\Korvane." +
                    suffix + L"\" /f /reg:64");
  }
  lines.push_back(gac + L"Korvane.Geometry.dll\"");
  lines.push_back(gac + L"Korvane.Foundation.dll\"");
  lines.push_back(ExpectedNgenUninstallLine(root));
  // The order of the switches is part of the expected text: /s comes before /u here, and the
  // matching line in ExpectedConfigureStarts has /s alone.
  lines.push_back(L"\"" + windows + L"\\system32\\regsvr32.exe\" \"" + root + L"\\krmx\\ThumbnailHandler.dll\" /s /u");
  lines.push_back(L"\"" + netfx + L"\\RegAsm.exe\" \"" + root + L"\\krmx\\KorvanePreviewHandler.dll\" /unregister /silent");
  for (const wchar_t* key : {L"HKEY_CLASSES_ROOT\\Korvane.Document", L"HKEY_CLASSES_ROOT\\Korvane.Journal",
                             L"HKEY_CLASSES_ROOT\\Korvane.Script", L"HKEY_CLASSES_ROOT\\Korvane.VeltoKRMX.182",
                             L"HKEY_CLASSES_ROOT\\CLSID\\{E6A586E8-3FFC-43DF-961E-58A3C6BE8A93}",
                             L"HKEY_CLASSES_ROOT\\Korvane.VeltoCadController.182",
                             L"HKEY_LOCAL_MACHINE\\Software\\VELTO, Inc.\\v110\\CAD Integration\\Plugins\\Korvane"}) {
    lines.push_back(reg + key + L"\" /f /reg:64");
  }
  for (const wchar_t* name : {L"IMTCTC.CHM", L"IMTCEN.CHM", L"KorvaneSupport.ja.chm", L"KorvaneSupport.chm",
                              L"KorvaneSupport.de.chm", L"KorvaneSupport.fr.chm"}) {
    // Here the quote closes right after the key and the name follows /v bare, as these names hold
    // no spaces. The font names in the next loop do, so they are quoted.
    lines.push_back(reg + L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\HTML Help\" /f /v " + name + L" /reg:64");
  }
  for (const wchar_t* name : {L"Korvane ASME (TrueType)", L"Korvane ISO (TrueType)", L"Vovir7 (TrueType)"}) {
    lines.push_back(reg + L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts\" /f /v \"" +
                    name + L"\" /reg:64");
  }
  return lines;
}

// The complete sequence for configuring: 154 lines with 15 table rows, of which 119 are registry
// writes. The helpers below append to the list as they are called, so the order of the statements
// is the expected order and moving one changes the result.
std::vector<std::wstring> ExpectedConfigureStarts(const std::wstring& root, const std::wstring& version,
                                                  const std::wstring& windows, const std::wstring& netfx) {
  const std::wstring pf = root + L"\\krmx";
  const std::wstring gac = L"\"" + root + L"\\krmx\\GACInstall.exe\" ";
  std::vector<std::wstring> lines;
  // One reg.exe write as the registry writer starts it; a null name is the
  // default value. The data stand as passed, their quotes and escapes included.
  auto reg = [&](const std::wstring& key, const wchar_t* type, const wchar_t* name, const std::wstring& data) {
    lines.push_back(L"\"" + windows + L"\\system32\\reg.exe\" ADD \"" + key + L"\" /t " + type + L" /f " +
                    (name != nullptr ? std::wstring(L"/v ") + name : std::wstring(L"/ve")) + L" /d " + data +
                    L" /reg:64");
  };
  auto sz = [&](const std::wstring& key, const wchar_t* name, const std::wstring& data) { reg(key, L"REG_SZ", name, data); };
  auto dword = [&](const std::wstring& key, const wchar_t* name, const wchar_t* data) { reg(key, L"REG_DWORD", name, data); };
  // Adds the outer quotes only. Quotes inside the text, or a backslash at its end, must already be
  // escaped, or the argument would end in the wrong place.
  auto quoted = [](const std::wstring& text) { return L"\"" + text + L"\""; };
  const std::wstring cr = L"HKEY_CLASSES_ROOT\\";
  // The inner quotes carry backslashes because this text ends up inside a quoted /d argument;
  // reg.exe then stores plain quotes, as ExpectedConfigureValues lists them. The trailing space
  // lets each command append its arguments directly.
  const std::wstring exe = L"\\\"" + pf + L"\\Korvane.exe\\\" ";

  // Registrations: the drawing types and the product extensions.
  sz(cr + L".dwg", nullptr, L"\"AutoCAD.Drawing.17\"");
  sz(cr + L".dxf", nullptr, L"\"AutoCADDrawingInterchange.17\"");
  sz(cr + L"AutoCAD.Drawing.17\\DefaultIcon", nullptr, quoted(pf + L"\\dwg.ico"));
  sz(cr + L"AutoCADDrawingInterchange.17\\DefaultIcon", nullptr, quoted(pf + L"\\dxf.ico"));
  const struct {
    const wchar_t* extension;
    std::wstring command;
    const wchar_t* icon;
  } extensions[] = {
      {L".krdoc", exe + L"\\\"%1\\\" \\\"\\USERUNNINGKORVANE=true\\\"", L"\\shell.dll,1"},
      {L".krjournal", exe + L"\\\"\\J=%1\\\"", L"\\shell.dll,2"},
      {L".krscript", exe + L"\\\"%1\\\"", L"\\shell.dll,1"},
  };
  // The same four values per extension as in ExpectedLeftovers and in the same order: the
  // extension, its ProgID, the open command, the icon.
  for (const auto& e : extensions) {
    std::wstring progId = std::wstring(L"VELTO v182 ") + e.extension + L" File";
    sz(cr + e.extension, nullptr, quoted(progId));
    sz(cr + progId, nullptr, quoted(progId));
    sz(cr + progId + L"\\Shell\\open\\command", nullptr, quoted(e.command));
    sz(cr + progId + L"\\DefaultIcon", nullptr, quoted(pf + e.icon));
  }

  // The API assemblies, per version in the table's order.
  for (const auto& api : kApi) {
    std::wstring m = std::to_wstring(api[0]);
    std::wstring n = std::to_wstring(api[1]);
    std::wstring suffix = m + L"." + n + L"." + version + L".0";
    lines.push_back(gac + L"-all \"" + root + L"\\KRMX\\Korvane.Api.V" + m + L"\"");
    lines.push_back(gac + L"-i \"" + root + L"\\KRMX\\policy\\" + m + L"\\policy." + m + L"." + n + L".Korvane.Api.V" + m +
                    L".dll\"");
    sz(cr + L"Korvane." + suffix, L"Location", L"\"" + pf + L"\\\\\"");
    sz(L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\.NETFramework\\v3.5\\AssemblyFoldersEx\\Korvane." + suffix, nullptr,
       quoted(pf + L"\\Korvane.Api.V" + m + L"\\.NET 3.5"));
    sz(L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\.NETFramework\\v4.0.30319\\AssemblyFoldersEx\\Korvane." + suffix, nullptr,
       quoted(pf + L"\\Korvane.Api.V" + m));
  }

  // The document ProgIDs.
  const struct {
    const wchar_t* progId;
    const wchar_t* description;
    const wchar_t* firstFlag;
    const wchar_t* firstData;
    const wchar_t* secondFlag;
    const wchar_t* secondData;
    bool descriptionFirst;  // the description between the two flags
    const wchar_t* icon;
    std::wstring command;
  } documents[] = {
      {L"Korvane.Document", L"Korvane Design Document", L"BrowserFlags", L"0x0", L"EditFlags", L"0x8", false,
       L"\\shell.dll,1", exe + L"\\\"%1\\\"  \\\"/USERUNNINGKORVANE=true\\\""},
      {L"Korvane.Journal", L"Korvane Journal File", L"EditFlags", L"0x0", L"BrowserFlags", L"0x8", true, L"\\shell.dll,2",
       exe + L"\\\"/J=%1\\\""},
      {L"Korvane.Script", L"Korvane Script File", L"EditFlags", L"0x0", L"BrowserFlags", L"0x8", true, L"\\shell.dll,1",
       exe + L"\\\"/J=%1\\\""},
  };
  for (const auto& d : documents) {
    std::wstring key = cr + d.progId;
    dword(key, d.firstFlag, d.firstData);
    // Exactly one of the two description lines runs. For Korvane.Journal the order is EditFlags,
    // description, BrowserFlags; for Korvane.Document it is BrowserFlags, EditFlags, description.
    if (d.descriptionFirst) sz(key, nullptr, quoted(d.description));
    dword(key, d.secondFlag, d.secondData);
    if (!d.descriptionFirst) sz(key, nullptr, quoted(d.description));
    sz(key + L"\\DefaultIcon", nullptr, quoted(pf + d.icon));
    sz(key + L"\\Shell", nullptr, L"\"open\"");
    sz(key + L"\\Shell\\Open", nullptr, L"\"Open\"");
    sz(key + L"\\Shell\\Open\\command", nullptr, quoted(d.command));
    sz(key + L"\\Shell\\Open\\ddeexec\\Application", nullptr, quoted(d.progId));
    sz(key + L"\\Shell\\Open\\ddeexec\\Topic", nullptr, L"\"system\"");
  }
  // The release key.
  sz(cr + L"Korvane.VeltoKRMX.182", L"Version", quoted(version));
  sz(cr + L"Korvane.VeltoKRMX.182", L"Path", quoted(pf));
  sz(cr + L"Korvane.VeltoKRMX.182", L"Executable", L"\"Korvane.exe\"");

  // The CAD controller's COM class.
  const std::wstring clsid = cr + L"CLSID\\{E6A586E8-3FFC-43DF-961E-58A3C6BE8A93}";
  const std::wstring assembly = L"\"VeltoCadController.18.2, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null\"";
  const std::wstring codeBase = L"\"file:///" + pf + L"\\Addins/VELTO 18.2/VeltoCadController.18.2.dll\"";
  sz(clsid, nullptr, L"\"VeltoCadController.PmCADController\"");
  sz(clsid + L"\\InprocServer32", L"RuntimeVersion", L"\"v4.0.30319\"");
  sz(clsid + L"\\InprocServer32", L"Assembly", assembly);
  // The null name sits among named values because the default value is written third in this key,
  // after RuntimeVersion and Assembly.
  sz(clsid + L"\\InprocServer32", nullptr, L"\"mscoree.dll\"");
  sz(clsid + L"\\InprocServer32", L"Class", L"\"VeltoCadController.PmCADController\"");
  sz(clsid + L"\\InprocServer32", L"ThreadingModel", L"\"Both\"");
  sz(clsid + L"\\InprocServer32", L"CodeBase", codeBase);
  sz(clsid + L"\\InprocServer32\\1.0.0.0", L"RuntimeVersion", L"\"v4.0.30319\"");
  sz(clsid + L"\\InprocServer32\\1.0.0.0", L"CodeBase", codeBase);
  sz(clsid + L"\\InprocServer32\\1.0.0.0", L"Class", L"\"VeltoCadController.PmCADController\"");
  sz(clsid + L"\\InprocServer32\\1.0.0.0", L"Assembly", assembly);
  sz(clsid + L"\\ProgId", nullptr, L"\"Korvane.VeltoCadController.182\"");
  sz(cr + L"Korvane.VeltoCadController.182", nullptr, L"\"VeltoCadController.PmCADController\"");
  sz(cr + L"Korvane.VeltoCadController.182\\CLSID", nullptr, L"\"{E6A586E8-3FFC-43DF-961E-58A3C6BE8A93}\"");

  // The CAD-integration plug-in.
  const std::wstring plugin = L"HKEY_LOCAL_MACHINE\\Software\\VELTO, Inc.\\v110\\CAD Integration\\Plugins\\Korvane";
  dword(plugin, L"UseCADController", L"0x1");
  sz(plugin, L"Extensions", L"\"*.krdoc\"");
  sz(plugin, L"ProxyProgId", L"\"Korvane.VeltoCadController.110\"");
  dword(plugin, L"RunOutOfProc", L"0x1");
  sz(plugin, L"ProgId", L"\"Korvane.VeltoPlugIn.110\"");

  // The help files.
  const std::wstring help = L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\HTML Help";
  // Calls reg directly, since sz would put REG_SZ into the line. The four support files below do
  // use REG_SZ, although their text also holds a percent variable.
  reg(help, L"REG_EXPAND_SZ", L"IMTCTC.CHM", L"\"%SystemRoot%\\IME\\IMETC10\\HELP\"");
  reg(help, L"REG_EXPAND_SZ", L"IMTCEN.CHM", L"\"%SystemRoot%\\IME\\IMETC10\\HELP\"");
  for (const wchar_t* name : {L"KorvaneSupport.ja.chm", L"KorvaneSupport.chm", L"KorvaneSupport.de.chm",
                              L"KorvaneSupport.fr.chm"}) {
    sz(help, name, L"\"%ProgramData%\\Korvane\\Help\"");
  }

  // Fonts, add-ins and configuration files: the two font values between
  // the copies, Vovir7's after the last copy.
  const std::wstring fonts = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  // These two names bring their own quotes because reg puts the name after /v unchanged and they
  // contain a space. Vovir7 has none and goes in bare.
  sz(fonts, L"\"Korvane ASME\"", L"\"Korvane ASME.ttf\"");
  sz(fonts, L"\"Korvane ISO\"", L"\"Korvane ISO.ttf\"");
  sz(fonts, L"Vovir7", L"\"Vovir7.ttf\"");

  // The core assemblies and the native images.
  lines.push_back(gac + L"-i \"" + root + L"\\KRMX\\Korvane.Geometry.dll\"");
  lines.push_back(gac + L"-i \"" + root + L"\\KRMX\\Korvane.Foundation.dll\"");
  lines.push_back(ExpectedNgenInstallLine(root));

  // The shell extensions.
  lines.push_back(L"\"" + windows + L"\\system32\\regsvr32.exe\" \"" + root + L"\\krmx\\ThumbnailHandler.dll\" /s");
  // Registration passes /codebase where ExpectedUnconfigureStarts passes /unregister; the rest of
  // the line is the same.
  lines.push_back(L"\"" + netfx + L"\\RegAsm.exe\" \"" + root + L"\\krmx\\KorvanePreviewHandler.dll\" /codebase /silent");
  return lines;
}

// An empty result means that every expected value is there with the right type and data. Each
// value yields at most one line, for the first check it fails: presence, then type, then data.
std::vector<std::wstring> MissingValues(const std::vector<ExpectedValue>& expected) {
  std::vector<std::wstring> problems;
  for (const ExpectedValue& e : expected) {
    // Any root other than HKEY_CLASSES_ROOT is labelled HKLM, which fits the lists above because
    // they use just these two. A further root would need its own label.
    std::wstring where = std::wstring(e.root == HKEY_CLASSES_ROOT ? L"HKCR\\" : L"HKLM\\") + e.key + L" [" +
                         (e.name.empty() ? L"(default)" : e.name) + L"]";
    // A null name asks for the key's default value, which the expected lists write as an empty
    // name.
    auto value = ReadValue(e.root, e.key, e.name.empty() ? nullptr : e.name.c_str());
    if (!value) {
      problems.push_back(where + L" missing");
      continue;
    }
    // Must come before the data check, which chooses between Dword and Text by the expected type
    // and so relies on the stored type being the same.
    if (value->type != e.type) {
      problems.push_back(where + L" has type " + std::to_wstring(value->type));
      continue;
    }
    // The conditional binds more loosely than the comparisons, so this reads as: for REG_DWORD
    // compare the numbers, otherwise compare the texts. Text comparison is exact, including case,
    // spaces and the direction of slashes.
    if (e.type == REG_DWORD ? value->Dword() != e.number : value->Text() != e.text) {
      problems.push_back(where + L" holds \"" + (e.type == REG_DWORD ? std::to_wstring(value->Dword()) : value->Text()) +
                         L"\", expected \"" + (e.type == REG_DWORD ? std::to_wstring(e.number) : e.text) + L"\"");
    }
  }
  return problems;
}

}  // namespace ktr
