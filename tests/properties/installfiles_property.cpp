// The installation's own files (relinfo.xml, version.txt, the language
// files, the media marker), random and mutated: truncated, with byte-order
// marks, NULs, other encodings, UTF-16 that cannot be decoded, sizes at the
// limit. Whatever they hold, the readers never crash, never read or write
// one unit past a buffer (the bytes and the buffers end where an
// inaccessible page begins), and end (a case that does not is reported
// with its seed); the two forms of each reader agree; and configure and
// unconfigure, run on the same files, derive the same start-menu folder,
// shortcut and per-version key names from them.
#include "language.h"
#include "product.h"
#include "property.h"
#include "releaseinfo.h"
#include "releaseinfo_internal.h"
#include "installationfiles.h"
#include "text.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

namespace {

using ktr::property::GuardedBlock;
using ktr::property::Property;
using ktr::property::Random;
using ktr::property::ShowBytes;

const char kFolderNameKey[] = "startMenuFolderName";
const char kRevisionKey[] = "startMenuShortcutAppendRevision";

std::string SampleRelinfo() {
  return ktr::ReadBytes(ktr::SampleFolder() + L"\\install\\commonfiles\\globalsettings\\relinfo.xml");
}

// UTF-16 of the given order for a text that is UTF-8 (each byte that is no
// UTF-8 becomes U+FFFD); optionally a unit cut off, or a lone surrogate in.
std::string AsUtf16(const std::string& utf8, bool bigEndian, bool mark) {
  int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(units), L'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], units);
  if (mark) text.insert(text.begin(), L'\xFEFF');
  std::string bytes;
  for (wchar_t c : text) {
    char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// One of the ways a file has come to hold something else than it should.
std::string Mutate(Random& random, std::string bytes) {
  const std::vector<std::string> inserts = {
      std::string("\0", 1), "\"", "\"\"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF", "\r", "\n", "\r\n", "\\",
      "\xC0\xAF", "\xFF", "\x80", "\xE4\xB8", "\xED\xA0\x80", "startMenuFolderName", "startMenuShortcutAppendRevision",
      "=\"", "lang=", "=", " ", "\t", "\x1A", "\xC3\xBC", "\xF0\x9F\x98\x80", std::string(300, 'x'),
  };
  switch (random.Below(9)) {
    case 0:  // cut short
      bytes.resize(random.Below(bytes.size() + 1));
      break;
    case 1:
    case 2:  // something put in
      bytes.insert(random.Below(bytes.size() + 1), random.Pick(inserts));
      break;
    case 3:  // a byte changed
      if (!bytes.empty()) bytes[random.Below(bytes.size())] = static_cast<char>(random.Below(256));
      break;
    case 4:  // saved as UTF-16, with or without a mark, of either order
      bytes = AsUtf16(bytes, random.OneIn(2), !random.OneIn(4));
      break;
    case 5:  // UTF-16 that cannot be decoded: half a unit, or half a pair
      bytes = AsUtf16(bytes, false, true);
      if (random.OneIn(2)) {
        bytes.push_back('x');
      } else {
        bytes.insert(2 + 2 * random.Below(bytes.size() / 2), std::string("\x3D\xD8", 2));
      }
      break;
    case 6:  // a mark of one encoding before the text of another
      bytes.insert(0, random.OneIn(2) ? "\xEF\xBB\xBF" : "\xFF\xFE");
      break;
    case 7: {  // random bytes
      std::string noise(random.Below(64), '\0');
      for (char& c : noise) c = static_cast<char>(random.Below(256));
      bytes = random.OneIn(2) ? noise : bytes + noise;
      break;
    }
    default:  // the largest size read, or one byte more
      if (random.OneIn(8)) bytes.resize(kInstallationFileLimit + random.Below(2), random.OneIn(2) ? ' ' : '\0');
      break;
  }
  return bytes;
}

std::string MutatedFile(Random& random, const std::string& base) {
  std::string bytes = base;
  size_t mutations = random.Between(1, 4);
  for (size_t i = 0; i < mutations; ++i) bytes = Mutate(random, bytes);
  return bytes;
}

struct Files {
  std::string relinfo;
  std::string version;
  std::string language;
};

std::string ShowFiles(const Files& files) {
  auto shown = [](const std::string& bytes) {
    return bytes.size() > 600 ? ShowBytes(bytes.substr(0, 200)) + " ... (" + std::to_string(bytes.size()) + " bytes)"
                              : ShowBytes(bytes);
  };
  return "relinfo.xml " + shown(files.relinfo) + ", version.txt " + shown(files.version) + ", language file " +
         shown(files.language);
}

// The bytes in a block that ends where the inaccessible page begins
// (with a zero byte after them when `terminated`).
struct GuardedBytes {
  GuardedBytes(const std::string& bytes, bool terminated)
      : block(bytes.size() + (terminated ? 1 : 0)), data(static_cast<char*>(block.data())) {
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    if (terminated) data[bytes.size()] = '\0';
  }
  GuardedBlock block;
  char* data;
};

std::string Narrowed(const wchar_t* text) { return ktr::Narrow(text); }

// The relinfo.xml parser on the bytes themselves: the size query, a fill
// into a buffer of exactly that size, and the one-read form agree.
std::string CheckRelinfoBytes(const std::string& bytes) {
  GuardedBytes file(bytes, false);
  for (const char* key : {kFolderNameKey, kRevisionKey}) {
    int needed = ReadKeyFromBytes(file.data, bytes.size(), key, nullptr, 0);
    if (needed < 1) return std::string("the size query of ") + key + " gave " + std::to_string(needed);
    GuardedBlock out(static_cast<size_t>(needed) * sizeof(wchar_t));
    wchar_t* buffer = static_cast<wchar_t*>(out.data());
    int filled = ReadKeyFromBytes(file.data, bytes.size(), key, buffer, needed);
    if (filled != needed) return std::string("the fill of ") + key + " gave " + std::to_string(filled);
    if (std::wmemchr(buffer, L'\0', static_cast<size_t>(needed)) == nullptr) {
      return std::string("the fill of ") + key + " left its buffer unterminated";
    }
    OwnedString value = ValueOfKey(file.data, bytes.size(), key);
    if (std::wcscmp(value.get(), buffer) != 0) {
      return std::string("the two forms read ") + key + " as " + Narrowed(buffer) + " and " + Narrowed(value.get());
    }
  }
  return std::string();
}

// The version text from the bytes as the program reads them.
std::string CheckVersionBytes(const std::string& bytes) {
  GuardedBytes file(bytes, true);
  OwnedString text = VersionTextFromBytes(file.data);
  if (!text || text[0] == L'\0') return "no version text, not even the default";
  if (std::wcschr(text.get(), L'\\') != nullptr || std::wcschr(text.get(), L'\r') != nullptr) {
    return "the version text holds a backslash or a carriage return";
  }
  return std::string();
}

// The readers that take a path, on the bytes saved as each file.
std::string CheckFilesOnDisk(const std::wstring& folder, const Files& files) {
  std::wstring relinfo = folder + L"\\relinfo.xml";
  ktr::WriteBytes(relinfo, files.relinfo);
  InstallationFile read;
  bool readWhole = ReadInstallationFile(relinfo.c_str(), &read);
  if (files.relinfo.size() > kInstallationFileLimit && (readWhole || read.outcome != FileReadOutcome::kTooLarge)) {
    return "a relinfo.xml larger than the limit was not refused as too large";
  }
  if (readWhole) {
    if (read.text[read.length] != '\0') return "the text of relinfo.xml is not followed by a zero byte";
    std::string problem = CheckRelinfoBytes(std::string(read.text, read.length));
    if (!problem.empty()) return "relinfo.xml as read: " + problem;
  }

  std::wstring product = folder + L"\\krmx";
  CreateDirectoryW(product.c_str(), nullptr);
  ktr::WriteBytes(product + L"\\version.txt", files.version);
  OwnedString version = ReadVersionText(product.c_str());
  if (!version || version[0] == L'\0' || std::wcschr(version.get(), L'\\') != nullptr) {
    return "ReadVersionText gave no usable text";
  }
  InstallationFile versionFile;
  if (ReadInstallationFile((product + L"\\version.txt").c_str(), &versionFile)) {
    OwnedString fromBytes = VersionTextFromBytes(versionFile.text);
    if (std::wcscmp(fromBytes.get(), version.get()) != 0) return "the version text differs between its two readers";
  } else if (std::wcscmp(version.get(), kDefaultVersionText) != 0) {
    return "an unreadable version.txt did not give the default version text";
  }

  // The language file and the media marker by the size-query convention,
  // each filled into a buffer of exactly the size its query gave.
  std::wstring language = folder + L"\\languagesettings.txt";
  ktr::WriteBytes(language, files.language);
  int needed = ReadLanguageFile(language.c_str(), nullptr, 0);
  if (needed < 0 || needed > 50) return "the language file's size query gave " + std::to_string(needed);
  if (needed > 0) {
    GuardedBlock out(static_cast<size_t>(needed) * sizeof(wchar_t));
    wchar_t* buffer = static_cast<wchar_t*>(out.data());
    if (ReadLanguageFile(language.c_str(), &buffer, needed) != needed ||
        std::wcslen(buffer) + 1 != static_cast<size_t>(needed)) {
      return "the language file's fill does not match its size query";
    }
  }
  ktr::WriteBytes(folder + L"\\182-1.dvd", files.language);
  int marker = ReadDvdMarker(folder.c_str(), nullptr, 0);
  if (marker < 1 || marker > 10) return "the media marker's size query gave " + std::to_string(marker);
  GuardedBlock out(static_cast<size_t>(marker) * sizeof(wchar_t));
  wchar_t* buffer = static_cast<wchar_t*>(out.data());
  if (ReadDvdMarker(folder.c_str(), buffer, marker) != 0 || std::wcslen(buffer) + 1 != static_cast<size_t>(marker)) {
    return "the media marker's fill does not match its size query";
  }
  return std::string();
}

// A first line of version.txt made of what version texts have held: blanks
// and tabs, quotes, percent signs, a backslash, a line feed (no separator
// there), non-ASCII, a long run.
std::string VersionLine(Random& random) {
  const std::vector<std::string> pieces = {"1234", "18.2", " ", "\t", "\"", "%", "%1", "\\", "\n", "\xC3\xBC",
                                           "\xE4\xB8\xAD", "build", "-", ".", std::string(200, '9')};
  std::string line;
  size_t count = random.Between(1, 6);
  for (size_t i = 0; i < count; ++i) line += random.Pick(pieces);
  return line;
}

Files Generate(Random& random, const std::string& relinfo) {
  Files files;
  files.relinfo = MutatedFile(random, relinfo);
  std::string firstLine = random.OneIn(2) ? VersionLine(random) : std::string("1234");
  files.version = firstLine + "\r\n2026-11-30 build\r\n";
  if (!random.OneIn(3)) files.version = MutatedFile(random, files.version);
  files.language = MutatedFile(random, "lang=de\r\n");
  return files;
}

std::vector<Files> ShrinkFiles(const Files& files) {
  std::vector<Files> smaller;
  auto cut = [&](std::string Files::*member) {
    const std::string& bytes = files.*member;
    for (size_t keep : {size_t{0}, bytes.size() / 2}) {
      if (keep >= bytes.size()) continue;
      Files f = files;
      (f.*member).resize(keep);
      smaller.push_back(f);
      f = files;
      (f.*member) = bytes.substr(bytes.size() - keep);
      smaller.push_back(f);
    }
    for (size_t at = 0; at < bytes.size() && bytes.size() <= 96; ++at) {
      Files f = files;
      (f.*member).erase(at, 1);
      smaller.push_back(f);
    }
  };
  cut(&Files::relinfo);
  cut(&Files::version);
  cut(&Files::language);
  return smaller;
}

TEST(InstallationFilesProperty, ReadersNeverCrashOverrunOrDisagree) {
  const std::wstring folder = ktr::ScratchFolder(L"installation-files-property");
  const std::string relinfo = SampleRelinfo();
  ASSERT_FALSE(relinfo.empty());
  Property<Files> property;
  property.name = "installation files";
  property.generate = [&relinfo](Random& random) { return Generate(random, relinfo); };
  property.show = ShowFiles;
  property.shrink = ShrinkFiles;
  property.check = [&folder](const std::vector<Files>& cases) {
    std::vector<std::string> answers;
    for (const Files& files : cases) {
      std::string answer = CheckRelinfoBytes(files.relinfo);
      if (answer.empty()) answer = CheckVersionBytes(files.version);
      if (answer.empty()) answer = CheckFilesOnDisk(folder, files);
      answers.push_back(answer);
    }
    return answers;
  };
  ktr::property::Check(property, 0x6B74725F66696C65ull, 400);
  ktr::RemoveTree(folder);
}

// What one program's trace says it derived from the files: the start-menu
// folder name it read, the shortcuts it saved or deleted, the start-menu
// names it refused, and the per-version keys of its reg.exe lines (the key
// argument as reg.exe splits the line), whether or not reg.exe started.
struct Derived {
  std::vector<std::wstring> folderNames;
  std::set<std::wstring> shortcuts;
  std::set<std::wstring> refusals;
  std::set<std::wstring> versionKeys;
  std::set<std::wstring> startedVersionKeys;  // of the lines whose reg.exe started
  bool versionStarted = false;                // the release key's Version line
};

Derived FromTrace(const std::wstring& trace, const wchar_t* verb) {
  Derived derived;
  for (const std::wstring& escaped : ktr::TraceEvents(trace)) {
    std::wstring event;
    if (!ktr::UnescapeTrace(escaped, &event)) continue;
    if (event.rfind(L"start-menu folder name: ", 0) == 0) derived.folderNames.push_back(event);
    for (const wchar_t* prefix : {L"shortcut save ", L"shortcut delete "}) {
      std::wstring p = prefix;
      if (event.rfind(p, 0) != 0) continue;
      size_t end = event.find(L".lnk", p.size());
      if (end != std::wstring::npos) derived.shortcuts.insert(event.substr(p.size(), end + 4 - p.size()));
    }
    if (event.rfind(L"start menu: refused start-menu folder ", 0) == 0) derived.refusals.insert(event);
    size_t line = event.find(L": \"");
    if (event.rfind(L"start ", 0) != 0 || line == std::wstring::npos) continue;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(event.c_str() + line + 2, &count);
    if (argv == nullptr) continue;
    if (count > 2 && std::wstring(argv[1]) == verb) {
      std::wstring key = argv[2];
      size_t name = key.rfind(L"\\Korvane.");
      // Korvane.<major>.<minor>.<version text>.0
      if (name != std::wstring::npos && key.size() > name + 9 && iswdigit(key[name + 9])) {
        derived.versionKeys.insert(key);
        if (event.rfind(L"start created: ", 0) == 0) derived.startedVersionKeys.insert(key);
      }
      if (event.rfind(L"start created: ", 0) == 0 && count > 5 && std::wstring(argv[5]) == L"/v" &&
          std::wstring(argv[6]) == L"Version") {
        derived.versionStarted = true;
      }
    }
    LocalFree(argv);
  }
  return derived;
}

std::string ShowSet(const std::set<std::wstring>& texts) {
  std::string shown;
  for (const std::wstring& text : texts) shown += "\n    " + ktr::property::Show(text.substr(0, 300));
  return shown.empty() ? " (none)" : shown;
}

// A key of a reg.exe line in the 64-bit view, where the lines put them.
bool KeyThere(const std::wstring& key) {
  const std::wstring classes = L"HKEY_CLASSES_ROOT\\", machine = L"HKEY_LOCAL_MACHINE\\";
  if (key.rfind(classes, 0) == 0) return ktr::KeyExists(HKEY_CLASSES_ROOT, key.substr(classes.size()));
  if (key.rfind(machine, 0) == 0) return ktr::KeyExists(HKEY_LOCAL_MACHINE, key.substr(machine.size()));
  return false;
}

// Configure, then unconfigure, run on the same mutated files: what the one
// makes the other must find by the same names; and the version text, the
// one text of the installation that reaches reg.exe's lines (in 45 key
// names and the release key's Version), is stored as it was read and taken
// away again.
TEST(InstallationFilesProperty, ConfigureAndUnconfigureDeriveTheSameNames) {
  const std::string relinfo = SampleRelinfo();
  ASSERT_FALSE(relinfo.empty());
  Property<Files> property;
  property.name = "names configure and unconfigure derive";
  property.generate = [&relinfo](Random& random) { return Generate(random, relinfo); };
  property.show = ShowFiles;
  property.check = [](const std::vector<Files>& cases) {
    std::vector<std::string> answers;
    for (const Files& files : cases) {
      ktr::Installation install = ktr::LayInstallation(L"derived-names-property");
      ktr::WriteBytes(install.root + L"\\commonfiles\\globalsettings\\relinfo.xml", files.relinfo);
      ktr::WriteBytes(install.product + L"\\version.txt", files.version);
      const std::wstring configureTrace = install.caseFolder + L"\\configure.log";
      const std::wstring unconfigureTrace = install.caseFolder + L"\\unconfigure.log";
      ktr::RunResult configure = ktr::RunTree(L"\"" + install.configure + L"\"", {{L"KTR_SETUP_LOG", configureTrace}});
      Derived made = FromTrace(configureTrace, L"ADD");
      OwnedString versionText = ReadVersionText(install.product.c_str());
      auto stored = ktr::ReadValue(HKEY_CLASSES_ROOT, L"Korvane.VeltoKRMX.182", L"Version");
      std::set<std::wstring> missing;
      for (const std::wstring& key : made.startedVersionKeys) {
        if (!KeyThere(key)) missing.insert(key);
      }
      ktr::RunResult unconfigure =
          ktr::RunTree(L"\"" + install.unconfigure + L"\" -INSTALL", {{L"KTR_SETUP_LOG", unconfigureTrace}});
      Derived found = FromTrace(unconfigureTrace, L"DELETE");
      std::set<std::wstring> left;
      for (const std::wstring& key : made.startedVersionKeys) {
        if (KeyThere(key)) left.insert(key);
      }
      std::string answer;
      if (!configure.treeEnded || !unconfigure.treeEnded) {
        answer = "a program's tree did not end";
      } else if (made.folderNames.size() != 1 || made.folderNames != found.folderNames) {
        answer = "the start-menu folder names differ";
      } else if (made.refusals != found.refusals) {
        answer = "the refused start-menu names differ:" + ShowSet(made.refusals) + "\n  and" + ShowSet(found.refusals);
      } else if (made.shortcuts.size() > 1 ||
                 !std::includes(found.shortcuts.begin(), found.shortcuts.end(), made.shortcuts.begin(),
                                made.shortcuts.end())) {
        answer = "configure saved" + ShowSet(made.shortcuts) + "\n  unconfigure deleted" + ShowSet(found.shortcuts);
      } else if (made.versionKeys.size() != 45 || made.versionKeys != found.versionKeys) {
        answer = "configure wrote " + std::to_string(made.versionKeys.size()) + " per-version keys, unconfigure " +
                 "deleted " + std::to_string(found.versionKeys.size()) + ", not the same 45:" +
                 ShowSet(made.versionKeys);
      } else if (made.versionStarted && (!stored || stored->Text() != versionText.get())) {
        answer = "the release key's Version holds " +
                 (stored ? ktr::property::Show(stored->Text()) : std::string("nothing")) + ", not the version text " +
                 ktr::property::Show(versionText.get());
      } else if (!missing.empty()) {
        answer = "keys of lines reg.exe started are not there:" + ShowSet(missing);
      } else if (!left.empty()) {
        answer = "unconfigure left keys:" + ShowSet(left);
      }
      answers.push_back(answer);
      ktr::RemoveTree(install.caseFolder);
    }
    return answers;
  };
  ktr::property::Check(property, 0x6B74725F6E616D65ull, 1);
}

}  // namespace
