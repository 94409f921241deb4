#include "registrytool.h"

#include "processes.h"

namespace {

std::wstring Quoted(const std::wstring& text) { return L"\"" + EscapeQuotedArgument(text.c_str()) + L"\""; }

// A value name stays bare where nothing in it would split or end the
// argument (every name configure writes but the fonts', whose blanks are
// quoted), so that the lines stay byte for byte those of the record.
std::wstring NameArgument(const std::wstring& name) {
  bool plain = !name.empty() && name.find_first_of(L" \t\"") == std::wstring::npos;
  return plain ? name : Quoted(name);
}

std::wstring DataArgument(const StoredValue& value) {
  if (value.type != ValueType::kDword) return Quoted(value.text);
  // At most ten characters and the terminator.
  wchar_t number[16];
  (void)swprintf(number, 16, L"0x%lx", static_cast<unsigned long>(value.number));
  return number;
}

// The tool, the verb and the quoted key; then the caller's switches and
// arguments; then the view, always last.
std::wstring Line(const std::wstring& windowsFolder, const wchar_t* verb, const std::wstring& key,
                  const std::wstring& rest) {
  return L"\"" + windowsFolder + L"\\system32\\reg.exe\" " + verb + L" " + Quoted(key) + rest + L" /reg:64";
}

std::wstring AddSwitches(const wchar_t* typeName, const std::wstring* name, const std::wstring& data) {
  return std::wstring(L" /t ") + typeName + L" /f " + (name != nullptr ? L"/v " + *name : L"/ve") + L" /d " + data;
}

}  // namespace

const wchar_t* TypeName(ValueType type) {
  switch (type) {
    case ValueType::kString: return L"REG_SZ";
    case ValueType::kExpandableString: return L"REG_EXPAND_SZ";
    case ValueType::kDword: return L"REG_DWORD";
  }
  return L"REG_SZ";
}

std::wstring RegAddLine(const std::wstring& windowsFolder, const StoredValue& value) {
  std::wstring name = value.name ? NameArgument(*value.name) : std::wstring();
  return Line(windowsFolder, L"ADD", value.key,
              AddSwitches(TypeName(value.type), value.name ? &name : nullptr, DataArgument(value)));
}

std::wstring RegDeleteLine(const std::wstring& windowsFolder, const std::wstring& key,
                           const std::optional<std::wstring>& name) {
  return Line(windowsFolder, L"DELETE", key, name ? L" /f /v " + NameArgument(*name) : L" /f");
}

std::wstring RegAddLineAsWritten(const std::wstring& windowsFolder, const wchar_t* key, const wchar_t* typeName,
                                 const wchar_t* valueName, const wchar_t* data) {
  std::wstring name = valueName != nullptr ? valueName : L"";
  return Line(windowsFolder, L"ADD", key, AddSwitches(typeName, valueName != nullptr ? &name : nullptr, data));
}

std::wstring RegDeleteLineAsWritten(const std::wstring& windowsFolder, const wchar_t* key, const wchar_t* valueName) {
  return Line(windowsFolder, L"DELETE", key,
              valueName != nullptr ? std::wstring(L" /f /v ") + valueName : std::wstring(L" /f"));
}
