// The registry tool's line, read back through the registry: for random
// keys, value names and data (quotes, trailing backslashes, percent signs,
// blanks, tabs, line ends, non-ASCII), what the real reg.exe stores from
// the one composer's ADD line is exactly the value meant, in the 64-bit
// view, and nothing of it in the 32-bit view where the two differ; and its
// DELETE line for the same name takes exactly that value, then that key,
// away again.
#include "processes.h"
#include "property.h"
#include "registrytool.h"
#include "testsupport.h"
#include "toolpaths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ktr::property::Property;
using ktr::property::Random;
using ktr::property::Show;

// Every key of the property lies below one of these, a key the registry
// shares between the views (HKCU\Software) and one it redirects for 32-bit
// programs (HKLM\Software, whose 32-bit view is Wow6432Node).
struct Root {
  HKEY key;
  const wchar_t* name;
  bool sharedViews;
};
const Root kRoots[] = {
    {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", true},
    {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", false},
};
const wchar_t kBase[] = L"Software\\KtrTest\\RegistryToolProperty";

const std::vector<std::wstring> kKeyPieces = {
    L"a",   L"Key", L" ",  L"\"",       L"%",      L"%PATH%", L"\u00E9", L"\u4E2D", L"\U0001F600",
    L"'",   L"&",   L"^",  L"/",        L".",      L"{",      L"}",      L"-",      L"=",
    L",",   L"  ",  L"\t", L"\u00A0", L"\n", L"\r",
};
const std::vector<std::wstring> kNamePieces = {
    L"a",  L"Name", L" ",      L"\"",  L"\\", L"\\\\", L"%",       L"%1",      L"%SystemRoot%", L"\u00FC",
    L"\u4E2D", L"\U0001F600", L"'", L"&", L"^", L"=", L".", L"  ", L"\\\"", L"\t", L"\n", L"/",
};
const std::vector<std::wstring> kDataPieces = {
    L"a",        L"C:\\Program Files\\", L" ",  L"\"",     L"\\",   L"\\\\",   L"%",        L"%1",
    L"%SystemRoot%", L"%%",        L"\u00FC", L"\u4E2D", L"\U0001F600", L"'",    L"&",       L"^",
    L"|",        L"<>",          L"\\\"",  L"\"\\",   L"  ",   L"\t",     L"file:///", L"/d",
    L"\n",       L"\r\n",
};

struct Value {
  size_t root;               // into kRoots
  std::wstring key;          // below the case's own key, without the root
  bool trailingBackslash;    // the key as passed ends in a backslash
  std::optional<std::wstring> name;  // none: the key's default value
  ValueType type;
  std::wstring data;
};

std::string ShowValue(const Value& value) {
  return std::string(kRoots[value.root].sharedViews ? "HKCU" : "HKLM") + " key " + Show(value.key) +
         (value.trailingBackslash ? " with a trailing backslash" : "") + ", " +
         (value.name ? "name " + Show(*value.name) : std::string("the default value")) + ", " +
         ktr::Narrow(TypeName(value.type)) + " " + Show(value.data);
}

// The value as one view of the registry holds it: its type and its bytes.
struct Stored {
  DWORD type = 0;
  std::wstring text;  // every unit of the data, the terminator included
};
std::optional<Stored> ReadIn(HKEY root, const std::wstring& subkey, const wchar_t* name, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
  Stored stored;
  DWORD bytes = 0;
  LONG status = RegQueryValueExW(key, name, nullptr, &stored.type, nullptr, &bytes);
  if (status == ERROR_SUCCESS) {
    std::vector<BYTE> data(bytes + 2);
    status = RegQueryValueExW(key, name, nullptr, &stored.type, data.data(), &bytes);
    stored.text.assign(reinterpret_cast<const wchar_t*>(data.data()), bytes / sizeof(wchar_t));
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return stored;
}

bool KeyIn(HKEY root, const std::wstring& subkey, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void RemoveTreeIn(HKEY root, const std::wstring& subkey, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) return;
  RegDeleteTreeW(key, nullptr);
  RegCloseKey(key);
  RegDeleteKeyExW(root, subkey.c_str(), view, 0);
}

// reg.exe says "The operation completed successfully" on the console it
// inherits for every value; while this lives, the children it starts get
// the null device as their output instead (the test's own output, which the
// C runtime holds apart, is not affected).
class QuietChildren {
 public:
  QuietChildren()
      : null_(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)),
        output_(GetStdHandle(STD_OUTPUT_HANDLE)),
        error_(GetStdHandle(STD_ERROR_HANDLE)) {
    if (null_ == INVALID_HANDLE_VALUE) return;
    SetStdHandle(STD_OUTPUT_HANDLE, null_);
    SetStdHandle(STD_ERROR_HANDLE, null_);
  }
  ~QuietChildren() {
    if (null_ == INVALID_HANDLE_VALUE) return;
    SetStdHandle(STD_OUTPUT_HANDLE, output_);
    SetStdHandle(STD_ERROR_HANDLE, error_);
    CloseHandle(null_);
  }
  QuietChildren(const QuietChildren&) = delete;
  QuietChildren& operator=(const QuietChildren&) = delete;

 private:
  HANDLE null_;
  HANDLE output_;
  HANDLE error_;
};

TEST(RegistryToolProperty, WhatRegExeStoresIsWhatWasMeantAndTheDeleterTakesItAway) {
  Property<Value> property;
  property.name = "registry tool line";
  property.batch = 40;
  property.generate = [](Random& random) {
    Value value;
    value.root = random.Below(2);
    size_t components = random.Between(1, 2);
    for (size_t i = 0; i < components; ++i) {
      value.key += (i > 0 ? L"\\" : L"") + ktr::property::Compose(random, kKeyPieces, 1, 5);
    }
    value.trailingBackslash = random.OneIn(5);
    // No name is the default value, and so is the empty name.
    if (!random.OneIn(4)) value.name = ktr::property::Compose(random, kNamePieces, random.OneIn(10) ? 0 : 1, 5);
    value.type = random.OneIn(3) ? ValueType::kExpandableString : ValueType::kString;
    value.data = ktr::property::Compose(random, kDataPieces, 0, 6);
    return value;
  };
  property.show = ShowValue;
  property.shrink = [](const Value& value) {
    std::vector<Value> smaller;
    for (const std::wstring& data : ktr::property::SmallerTexts(value.data)) {
      Value v = value;
      v.data = data;
      smaller.push_back(v);
    }
    if (value.name) {
      Value v = value;
      v.name.reset();
      smaller.push_back(v);
      for (const std::wstring& name : ktr::property::SmallerTexts(*value.name)) {
        v = value;
        v.name = name;
        smaller.push_back(v);
      }
    }
    for (const std::wstring& key : ktr::property::SmallerTexts(value.key)) {
      if (key.empty() || key.front() == L'\\' || key.back() == L'\\' || key.find(L"\\\\") != std::wstring::npos) {
        continue;
      }
      Value v = value;
      v.key = key;
      smaller.push_back(v);
    }
    if (value.trailingBackslash) {
      Value v = value;
      v.trailingBackslash = false;
      smaller.push_back(v);
    }
    return smaller;
  };
  property.check = [](const std::vector<Value>& values) {
    QuietChildren quiet;
    // Each case's key of its own, so that the cases of a batch meet nowhere.
    OwnedString windowsFolder = SystemWindowsFolder();
    const std::wstring windows = windowsFolder ? windowsFolder.get() : L"";
    std::vector<std::wstring> subkeys;
    std::vector<std::wstring> keys;
    std::vector<std::wstring> lines;
    std::vector<std::string> answers(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      const Value& value = values[i];
      subkeys.push_back(std::wstring(kBase) + L"\\" + std::to_wstring(i) + L"\\" + value.key);
      keys.push_back(std::wstring(kRoots[value.root].name) + L"\\" + subkeys.back() +
                     (value.trailingBackslash ? L"\\" : L""));
      StoredValue stored{keys.back(), value.name, value.type, value.data, 0};
      lines.push_back(RegAddLine(windows, stored));
      std::wstring line = lines.back();
      if (LaunchHiddenDetached(&line[0]) == -1) answers[i] = "reg.exe was not started";
    }
    if (!ktr::WaitForOwnChildren(120000)) {
      for (std::string& answer : answers) answer = "the reg.exe writes did not all end";
      return answers;
    }
    for (size_t i = 0; i < values.size(); ++i) {
      if (!answers[i].empty()) continue;
      const Value& value = values[i];
      const Root& root = kRoots[value.root];
      const wchar_t* name = value.name ? value.name->c_str() : nullptr;
      std::optional<Stored> stored = ReadIn(root.key, subkeys[i], name, KEY_WOW64_64KEY);
      std::wstring meant = value.data + L'\0';
      DWORD type = value.type == ValueType::kExpandableString ? REG_EXPAND_SZ : REG_SZ;
      std::optional<Stored> other = ReadIn(root.key, subkeys[i], name, KEY_WOW64_32KEY);
      if (!stored) {
        answers[i] = "nothing was stored in the 64-bit view, from the line " + Show(lines[i]);
      } else if (stored->type != type || stored->text != meant) {
        answers[i] = "reg.exe stored type " + std::to_string(stored->type) + " " + Show(stored->text);
      } else if (root.sharedViews && (!other || other->text != meant)) {
        answers[i] = "the 32-bit view, which shares this key, does not read the same";
      } else if (!root.sharedViews && KeyIn(root.key, subkeys[i], KEY_WOW64_32KEY)) {
        answers[i] = "the key reached the 32-bit view too";
      }
    }

    // The deleter: a named value goes alone, then the key goes whole.
    for (size_t i = 0; i < values.size(); ++i) {
      if (answers[i].empty() && values[i].name) {
        std::wstring line = RegDeleteLine(windows, keys[i], values[i].name);
        LaunchHiddenDetached(&line[0]);
      }
    }
    bool deletionsEnded = ktr::WaitForOwnChildren(120000);
    for (size_t i = 0; i < values.size(); ++i) {
      if (!answers[i].empty() || !values[i].name) continue;
      const Root& root = kRoots[values[i].root];
      if (!deletionsEnded) {
        answers[i] = "the reg.exe deletions did not all end";
      } else if (ReadIn(root.key, subkeys[i], values[i].name->c_str(), KEY_WOW64_64KEY)) {
        answers[i] = "the deleter's line left the value";
      } else if (!KeyIn(root.key, subkeys[i], KEY_WOW64_64KEY)) {
        answers[i] = "deleting the value took its key";
      }
    }
    for (size_t i = 0; i < values.size(); ++i) {
      if (!answers[i].empty()) continue;
      std::wstring line = RegDeleteLine(windows, keys[i], std::nullopt);
      LaunchHiddenDetached(&line[0]);
    }
    deletionsEnded = ktr::WaitForOwnChildren(120000);
    for (size_t i = 0; i < values.size(); ++i) {
      if (!answers[i].empty()) continue;
      if (!deletionsEnded) {
        answers[i] = "the reg.exe key deletions did not all end";
      } else if (KeyIn(kRoots[values[i].root].key, subkeys[i], KEY_WOW64_64KEY)) {
        answers[i] = "the deleter's line left the key";
      }
    }
    for (const Root& root : kRoots) {
      for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) RemoveTreeIn(root.key, kBase, view);
    }
    return answers;
  };
  ktr::property::Check(property, 0x6B74725F72656774ull, 80);
}

}  // namespace
