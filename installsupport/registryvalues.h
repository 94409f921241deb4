// Every registry value configure writes, one row a value, and what
// unconfigure does with it: deletes it with its key (the key and
// everything below it go), deletes it by its name, or keeps it by design,
// and why. configure's writer walks the rows in order; unconfigure's
// deleter takes its keys and value names from them; the demo reports each
// value's fate and reason from them; a unit test holds the README's list of
// what stays against them. A new value is one row here.
//
// A row holds the data as Windows stores it; the registry tool's quoting is
// registrytool.h's. Where a key or a text takes a fact of the run, the row
// names it in angle brackets (no key, name or path can hold "<"), and
// ExpandValue puts it in:
//
//   <product folder>  the install root followed by \krmx
//   <version text>    the first line of the product folder's version.txt
//   <release>         the release number, 182
//   <api major>, <api minor>  the API version of a per-version row
#pragma once

#include "product.h"
#include "registrytool.h"

#include <string>
#include <vector>

enum class RegistryRoot { kClassesRoot, kLocalMachine };

// The stages of configure that write the values, in the order it runs them.
enum class RegistryGroup {
  kDrawingTypes,
  kProductExtensions,
  kApiVersion,  // three values for each API version, inside its cache installs
  kDocumentTypes,
  kReleaseKey,  // each value only when the one before it was handed to reg.exe
  kComClass,
  kPlugIn,
  kHelpFiles,
  kFonts,  // one value after each font's copy; the last after the add-ins
};

enum class AtRemoval {
  kDeletedWithKey,  // unconfigure deletes the row's key whole
  kDeletedByName,   // unconfigure deletes the value by its name
  kKeptByDesign,    // unconfigure leaves it, for the row's reason
};

struct RegistryData {
  ValueType type;
  const wchar_t* text;  // kString and kExpandableString
  DWORD number;         // kDword
};

struct RegistryRemoval {
  AtRemoval atRemoval;
  const wchar_t* why;          // kKeptByDesign
  const wchar_t* alsoDeleted;  // a value of another name that unconfigure deletes in the key, or null
};

struct RegistryValue {
  RegistryGroup group;
  RegistryRoot root;
  // The key, below its root, is `key` followed by `subkey`: for a value
  // deleted with its key, `key` is the key that unconfigure deletes whole.
  const wchar_t* key;
  const wchar_t* subkey;
  const wchar_t* name;  // null: the key's default value; it may take facts too
  RegistryData data;
  RegistryRemoval removal;
};

// The table, in the order configure writes the values.
struct RegistryTable {
  const RegistryValue* begin() const;
  const RegistryValue* end() const;
};
RegistryTable RegistryValues();

// The facts a row takes.
struct RegistryFacts {
  std::wstring productFolder;
  std::wstring versionText;
  const ApiVersion* api = nullptr;  // for a per-version row
};

// "HKEY_CLASSES_ROOT" or "HKEY_LOCAL_MACHINE"; "HKCR" or "HKLM".
const wchar_t* RootName(RegistryRoot root);
const wchar_t* RootAbbreviation(RegistryRoot root);

// A text of a row with the facts put in.
std::wstring ExpandText(const wchar_t* text, const RegistryFacts& facts);

// The row as Windows stores it, the key with its root's full name.
StoredValue ExpandValue(const RegistryValue& row, const RegistryFacts& facts);

// A key or a value unconfigure deletes: a whole key when it has no name.
struct RegistryDeletion {
  std::wstring key;
  std::optional<std::wstring> name;
};

// What unconfigure deletes of the per-version rows (perApiVersion, for
// facts.api) or of all the others: the key of each row deleted with its
// key, once, in the order of the rows; then each value deleted by name, and
// each value also deleted, in the order of the rows. No value deleted by
// name lies in a key deleted whole.
std::vector<RegistryDeletion> RegistryDeletions(bool perApiVersion, const RegistryFacts& facts);

// The row of a value configure stores (its key with the root's full name,
// its name, empty for the default value), letter case ignored as Windows
// compares names; null for a value configure does not write. The version
// text names the per-version keys.
const RegistryValue* FindRegistryValue(const std::wstring& key, const std::wstring& name,
                                       const std::wstring& versionText);

// "deleted with its key", "deleted by name" or "kept by design".
const wchar_t* AtRemovalText(AtRemoval atRemoval);
