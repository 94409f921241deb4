#include "registeredkeys.h"

#include "product.h"

#include <cwchar>

namespace {

// Rows store these reasons as bare pointers, so the texts must live as long as the program.
constexpr wchar_t kDrawingTypesWhy[] =
    L"the AutoCAD drawing types are the CAD application's, shared with every program that opens its drawings";
constexpr wchar_t kProductTypesWhy[] =
    L"the product's documents keep their file type and icon, which every installation of the release shares";
constexpr wchar_t kFontsWhy[] =
    L"the fonts stay installed, their files too, and another release may use them; unconfigure deletes only "
    L"the values named \"<font> (TrueType)\"";

}  // namespace

std::vector<RegisteredKey> RegisteredKeys(const wchar_t* versionText) {
  std::vector<RegisteredKey> keys = {
      {kDwgTypeKey, AtRemoval::kKeptByDesign, kDrawingTypesWhy},
      {kDxfTypeKey, AtRemoval::kKeptByDesign, kDrawingTypesWhy},
      {kDwgIconKey, AtRemoval::kKeptByDesign, kDrawingTypesWhy},
      {kDxfIconKey, AtRemoval::kKeptByDesign, kDrawingTypesWhy},
  };
  for (const wchar_t* extension : {L".krdoc", L".krjournal", L".krscript"}) {
    keys.push_back({std::wstring(L"HKEY_CLASSES_ROOT\\") + extension, AtRemoval::kKeptByDesign, kProductTypesWhy});
    OwnedString progId = ExtensionProgId(extension);
    keys.push_back({std::wstring(L"HKEY_CLASSES_ROOT\\") + progId.get(), AtRemoval::kKeptByDesign, kProductTypesWhy});
  }
  for (const ApiVersion& version : kApiVersions) {
    ApiVersionKeys perVersion = ComposeApiVersionKeys(version, versionText);
    for (const OwnedString* key : {&perVersion.classKey, &perVersion.net35FoldersKey, &perVersion.net4FoldersKey}) {
      keys.push_back({key->get(), AtRemoval::kDeletedWhole, nullptr});
    }
  }
  for (const wchar_t* key : {kDocumentTypeKey, kJournalTypeKey, kScriptTypeKey}) {
    keys.push_back({key, AtRemoval::kDeletedWhole, nullptr});
  }
  OwnedString releaseKey = ReleaseKeyName();
  keys.push_back({std::wstring(releaseKey.get()), AtRemoval::kDeletedWhole, nullptr});
  for (const wchar_t* key : {kComClassKey, kControllerProgIdKey, kPlugInKey}) {
    keys.push_back({key, AtRemoval::kDeletedWhole, nullptr});
  }
  keys.push_back({kHelpFilesKey, AtRemoval::kDeletedByName, nullptr});
  keys.push_back({kFontsKey, AtRemoval::kKeptByDesign, kFontsWhy});
  return keys;
}

const RegisteredKey* FindRegisteredKey(const std::vector<RegisteredKey>& keys, const std::wstring& key) {
  const RegisteredKey* found = nullptr;
  for (const RegisteredKey& row : keys) {
    size_t length = row.key.size();
    // The backslash test makes a row cover only whole key names: "HKEY_CLASSES_ROOT\.dwg" covers
    // "HKEY_CLASSES_ROOT\.dwg\x" but not "HKEY_CLASSES_ROOT\.dwgx".
    bool above = key.size() == length || (key.size() > length && key[length] == L'\\');
    if (!above || _wcsnicmp(key.c_str(), row.key.c_str(), length) != 0) continue;
    // The longest match is the nearest key above. The result points into keys, so it is valid only
    // while that vector lives unchanged.
    if (found == nullptr || length > found->key.size()) found = &row;
  }
  return found;
}

const wchar_t* AtRemovalText(AtRemoval atRemoval) {
  switch (atRemoval) {
    case AtRemoval::kDeletedWhole: return L"deleted whole";
    case AtRemoval::kDeletedByName: return L"deleted by name";
    case AtRemoval::kKeptByDesign: return L"kept by design";
  }
  // Reached only by a value outside the enumeration.
  return L"";
}
