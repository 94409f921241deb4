#include "jsonreport.h"

#include <cwchar>

namespace demo {

namespace {

std::wstring Bool(bool value) { return value ? L"true" : L"false"; }

// Six fixed decimals, so 0.5 becomes 0.500000 and no exponent appears. The 32 passed to swprintf
// counts wide characters, terminator included, not bytes.
std::wstring Number(double value) {
  wchar_t text[32];
  swprintf(text, 32, L"%.6f", value);
  return text;
}

// Takes plain text and escapes it here, so callers must not pass items that are already JSON. An
// empty vector gives [].
std::wstring List(const std::vector<std::wstring>& items) {
  std::wstring json = L"[";
  for (size_t i = 0; i < items.size(); ++i) json += (i ? L"," : L"") + JsonString(items[i]);
  return json + L"]";
}

// {"a":1,"b":"x"} from name and already rendered value pairs.
std::wstring Object(std::initializer_list<std::pair<const wchar_t*, std::wstring>> fields) {
  // Field names are written between quotes without escaping, so they must be plain literals, and
  // the values must already be valid JSON. Fields keep the order in which the caller lists them.
  std::wstring json = L"{";
  bool first = true;
  for (const auto& field : fields) {
    json += (first ? L"\"" : L",\"") + std::wstring(field.first) + L"\":" + field.second;
    first = false;
  }
  return json + L"}";
}

// The counterpart of List for structured items: render must return finished JSON, because its
// result is joined without quoting. Two items rendered as {"a":1} and {"a":2} give
// [{"a":1},{"a":2}].
template <typename T, typename F>
std::wstring ListOf(const std::vector<T>& items, F render) {
  std::wstring json = L"[";
  for (size_t i = 0; i < items.size(); ++i) json += (i ? L"," : L"") + render(items[i]);
  return json + L"]";
}

std::wstring Text(const std::wstring& text) { return text.empty() ? L"null" : JsonString(text); }

std::wstring ValueJson(const std::optional<Value>& value) {
  if (!value) return L"null";
  return Object({{L"type", JsonString(TypeName(value->type))}, {L"data", JsonString(DataText(*value))}});
}

std::wstring Entry(const RegistryEntry& e) {
  return Object({{L"key", JsonString(e.key)},
                 {L"name", JsonString(e.name)},
                 {L"type", JsonString(TypeName(e.value.type))},
                 {L"data", JsonString(DataText(e.value))},
                 {L"changed", Bool(e.changed)},
                 {L"before", ValueJson(e.before)},
                 {L"atRemoval", Text(e.atRemoval)},
                 {L"why", Text(e.why)},
                 {L"keptByDesign", Bool(e.keptByDesign)},
                 {L"outcome", Text(e.outcome)},
                 {L"left", ValueJson(e.left)}});
}

std::wstring NotDoneJson(const NotDone& n) {
  return Object({{L"step", JsonString(n.step)}, {L"reason", JsonString(n.reason)}});
}

std::wstring Entries(const std::vector<RegistryEntry>& entries) { return ListOf(entries, Entry); }

// The model marks a start without a usable time stamp by -1 seconds. A negative number is written
// as null, so that it is not taken for a measured time.
std::wstring StartJson(const Start& s) {
  return Object({{L"commandLine", JsonString(s.commandLine)},
                 {L"tool", JsonString(s.tool)},
                 {L"created", Bool(s.created)},
                 {L"seconds", s.seconds < 0 ? L"null" : Number(s.seconds)}});
}

std::wstring ShortcutJson(const Shortcut& s) {
  const ktr::ShortcutInfo& link = s.link;
  return Object({{L"path", JsonString(s.path)},
                 {L"target", JsonString(link.target)},
                 {L"arguments", JsonString(link.arguments)},
                 {L"workingDirectory", JsonString(link.workingDirectory)},
                 {L"description", JsonString(link.description)},
                 {L"icon", JsonString(link.iconFile)},
                 {L"iconIndex", std::to_wstring(link.iconIndex)},
                 {L"showCommand", std::to_wstring(link.showCommand)}});
}

// The fields both programs' objects open with.
std::wstring ProgramFields(const ProgramReport& p, const wchar_t* registryStartsName) {
  std::wstring json = Object({{L"title", JsonString(p.title)},
                              {L"verdict", JsonString(p.Verdict())},
                              {L"summary", JsonString(p.summary)},
                              {L"problems", List(p.problems)},
                              {L"notDone", ListOf(p.notDone, NotDoneJson)},
                              {L"refusedOnWindows", Text(p.refusedOnWindows)},
                              {L"exitCode", std::to_wstring(p.run.exitCode)},
                              {L"returnedSeconds", Number(p.run.returnedSeconds)},
                              {L"treeEnded", Bool(p.run.treeEnded)},
                              {L"treeEndedSeconds", Number(p.run.treeEndedSeconds)},
                              {L"returnNote", Text(p.returnNote)},
                              {L"childrenStarted", std::to_wstring(p.created)},
                              {registryStartsName, std::to_wstring(p.registryStarts)},
                              {L"toolStarts", List(p.tools)},
                              {L"failedStarts", List(p.failed)},
                              {L"starts", ListOf(p.starts, StartJson)},
                              {L"engineLog", List(p.engineLog)},
                              {L"startMenuEvents", List(p.startMenuEvents)}});
  json.pop_back();  // the closing brace: the caller adds its own fields
  return json;
}

}  // namespace

std::wstring JsonString(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    switch (c) {
      case L'"': out += L"\\\""; break;
      case L'\\': out += L"\\\\"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      case L'\t': out += L"\\t"; break;
      default:
        if (c < 0x20) {
          wchar_t escaped[8];
          swprintf(escaped, 8, L"\\u%04x", c);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + L"\"";
}

std::wstring JsonReport(const Report& r) {
  const ConfigureReport& c = r.configure;
  const UnconfigureReport& u = r.unconfigure;
  std::wstring releaseRoot = L"null";
  if (c.releaseRoot) {
    // The release root variable as every other value, with its store.
    releaseRoot = Entry(*c.releaseRoot);
    releaseRoot.pop_back();
    releaseRoot += L"," + Object({{L"value", JsonString(DataText(c.releaseRoot->value))},
                                  {L"scope", JsonString(c.releaseRootInMachineStore ? L"machine" : L"user")}})
                              .substr(1);
  }
  std::wstring configure = ProgramFields(c, L"registryWrites") + L"," +
                           Object({{L"registry", Entries(c.registrations)},
                                   {L"engineValues", Entries(c.engineValues)},
                                   {L"releaseRoot", releaseRoot},
                                   {L"shortcuts", ListOf(c.shortcuts, ShortcutJson)},
                                   {L"noShortcut", Text(c.noShortcut)},
                                   {L"foldersCreated", List(c.foldersCreated)},
                                   {L"filesPlaced", List(c.filesPlaced)},
                                   {L"packageFolders", List(c.packageFolders)},
                                   {L"packageFiles", List(c.packageFiles)},
                                   {L"recordFolders", List(c.recordFolders)},
                                   {L"refusedToAUser", List(c.refusedToAUser)}})
                               .substr(1);
  std::wstring unconfigure = ProgramFields(u, L"registryDeletions") + L"," +
                             Object({{L"valuesBefore", std::to_wstring(u.valuesBefore)},
                                     {L"removed", Entries(u.removed)},
                                     {L"keptByDesign", Entries(u.keptByDesign)},
                                     {L"remains", Entries(u.remains)},
                                     {L"foldersRemoved", List(u.foldersRemoved)},
                                     {L"engineFoldersRemoved", List(u.engineFoldersRemoved)},
                                     {L"foldersRemaining", List(u.foldersRemaining)},
                                     {L"foldersKept", List(u.foldersKept)},
                                     {L"recordFolders", List(u.recordFolders)},
                                     {L"filesRemoved", List(u.filesRemoved)},
                                     {L"filesKept", List(u.filesKept)},
                                     {L"filesRemaining", List(u.filesRemaining)},
                                     {L"refusedToAUser", List(u.refusedToAUser)}})
                                 .substr(1);
  auto optional = [](const std::optional<std::wstring>& value) { return value ? JsonString(*value) : L"null"; };
  std::wstring environment = ListOf(r.environment, [&](const EnvironmentStore& store) {
    return Object({{L"store", JsonString(store.name)},
                   {L"key", JsonString(store.key)},
                   {L"before", optional(store.before)},
                   {L"afterConfigure", optional(store.configured)},
                   {L"afterUnconfigure", optional(store.after)}});
  });
  return Object({{L"ok", Bool(r.Ok())},
                 {L"title", JsonString(r.title)},
                 {L"installRoot", JsonString(r.installRoot)},
                 {L"runBy", JsonString(r.runBy)},
                 {L"installer", r.engine.empty() ? L"null" : JsonString(r.engine)},
                 {L"asUser", Bool(r.asUser)},
                 {L"skipNgen", Bool(r.skipNgen)},
                 {L"relinfo", r.relinfo.empty() ? L"null" : JsonString(r.relinfo)},
                 {L"reusedPrefix", Bool(r.reusedPrefix)},
                 {L"environment", environment},
                 {L"configure", configure},
                 {L"unconfigure", unconfigure}});
}

}  // namespace demo
