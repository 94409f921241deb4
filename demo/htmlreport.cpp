/*
 * Builds the whole report as one HTML page in a string, from a Report that is already complete.
 * HtmlReport writes the head, the two verdict boxes and the settings, then appends the configure
 * and unconfigure sections. Those sections sort the report's entries into lists with a state word
 * each, and the tree functions first build nodes from the split paths and then render them
 * recursively. Strings from the report pass through Esc where they are inserted, while numbers,
 * state words and fixed labels go in directly. The trees point into the Report, which must stay
 * unchanged until the page is built.
 */
#include "htmlreport.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <memory>

namespace demo {

namespace {

// Text from the installation, the machine, the traces and the engine's log
// becomes text of the page, never markup: the five characters HTML gives a
// meaning are written as references, and control characters (which a
// registry value may hold) as <U+XXXX> in the text, as the trace writes them.
std::wstring Esc(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  // One pass over the input, so the ampersand that begins a written reference is not escaped
  // again. Escape a text once only: a second call would show the references themselves to the
  // reader.
  for (wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      // Both kinds of quote are replaced because the result also goes into attributes in double
      // quotes, such as data-program.
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&#39;"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          wchar_t code[12];
          swprintf(code, 12, L"&lt;U+%04X&gt;", static_cast<unsigned>(c));
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::wstring Num(size_t n) { return std::to_wstring(n); }

// Rounds to the given number of decimals: Fixed(320.04, 1) gives "320.0". It serves the chart's
// coordinates and the start times in its tooltips.
std::wstring Fixed(double value, int digits) {
  wchar_t text[32];
  swprintf(text, 32, L"%.*f", digits, value);
  return text;
}

// The class names here are tied to the code below: added, changed, removed, kept and remains are
// the state words put into class attributes, and ok, bad, failed, returned and treeend are written
// by Verdict and Timeline. Rename them in both places. Within this raw string a closing
// parenthesis directly before a double quote would end it.
const wchar_t kStyle[] = LR"(
body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#1d2327;background:#fff}
h1{font-size:1.4em;margin:0 0 .6em}h2{font-size:1.2em;margin:1.6em 0 .4em;border-bottom:2px solid #ccd}
h3{font-size:1.05em;margin:1.2em 0 .3em}
.verdicts{display:flex;gap:1em;flex-wrap:wrap}
.verdict{flex:1 1 28em;padding:.6em .9em;border-radius:6px;border:1px solid}
.verdict.ok{background:#e8f5e9;border-color:#7cb97f}.verdict.bad{background:#fdecea;border-color:#e0837a}
.verdict b{font-size:1.1em}
table{border-collapse:collapse;margin:.3em 0}td,th{padding:.15em .6em;text-align:left;vertical-align:top}
th{background:#f0f1f4}tr:nth-child(even) td{background:#fafafb}
code,.mono{font-family:ui-monospace,Consolas,monospace;font-size:.92em;overflow-wrap:anywhere}
details{margin-left:1em}summary{cursor:pointer}details>summary .n{color:#667;font-size:.9em}
.added{color:#1b6e20}.changed{color:#8a5a00}.removed{color:#a3271e;text-decoration:line-through}
.kept{color:#23527c}.remains{color:#a3271e;font-weight:bold}
.tag{display:inline-block;font-size:.8em;padding:0 .4em;border-radius:3px;background:#eef;margin-right:.3em}
.tag.added{background:#dff0d8}.tag.changed{background:#fcf3cf}.tag.removed{background:#f8d7da}
.tag.kept{background:#dbe9f6}.tag.remains{background:#f5c2c0}
ul.tree{list-style:none;padding-left:1.2em;margin:.2em 0}
svg{background:#fbfbfd;border:1px solid #dde}svg text{font:11px system-ui,sans-serif;fill:#334}
.start{stroke:#3b6fb6;stroke-width:1.5}.start.failed{stroke:#c0392b;stroke-width:3}
.returned{stroke:#e67e22;stroke-width:2}.treeend{stroke:#2e7d32;stroke-width:2;stroke-dasharray:4 3}
.axis{stroke:#99a}.why{color:#445;font-style:italic}
)";

// The colour depends only on whether the program's list of problems is empty; the words come from
// the report's own Verdict method. The summary must be plain text, because it is escaped here and
// markup in it would show as text.
std::wstring Verdict(const ProgramReport& p, const std::wstring& summary) {
  bool ok = p.problems.empty();
  return L"<div class=\"verdict " + std::wstring(ok ? L"ok" : L"bad") + L"\" data-program=\"" + Esc(p.title) +
         L"\"><b>" + Esc(p.title) + L": <span class=\"verdict-text\">" + Esc(p.Verdict()) + L"</span></b><br>" +
         Esc(summary) + L"</div>";
}

// "[32-bit view] HKEY_LOCAL_MACHINE\..." is the 32-bit view; the rest the 64-bit one.
constexpr wchar_t kView32[] = L"[32-bit view] ";

// Does not own its entry: the pointer leads into the Report's vectors, or to its optional release
// root, so copying a ShownValue into a node is cheap but none may outlive the Report.
struct ShownValue {
  const RegistryEntry* entry;
  // Goes unescaped into class attributes and picks the label in StateText, so it must be one of
  // these fixed words.
  std::wstring state;  // added, changed, removed, kept, remains
};

// A key of the tree: its values and the keys below it.
struct KeyNode {
  std::vector<ShownValue> values;
  // The map gives the page a stable order by name, whatever order the entries came in. The
  // children are held by pointer because KeyNode is still incomplete at this point.
  std::map<std::wstring, std::unique_ptr<KeyNode>> children;
  // Counts the values of this key and of the whole subtree, not the keys, so a closed branch still
  // tells how much it holds.
  size_t Count() const {
    size_t n = values.size();
    for (const auto& child : children) n += child.second->Count();
    return n;
  }
};

// Words not matched above the last line come out as "REMAINS", so a new state needs its own branch
// here as well as its style. RenderPath does not call this for an empty state.
const wchar_t* StateText(const std::wstring& state) {
  if (state == L"added") return L"added";
  if (state == L"changed") return L"changed";
  if (state == L"removed") return L"removed";
  if (state == L"kept") return L"kept by design";
  return L"REMAINS";
}

void RenderKey(const std::wstring& name, const KeyNode& node, bool view32, std::wstring* out) {
  // A chain of keys that hold only one key each is shown as one path.
  std::wstring shown = name;
  const KeyNode* at = &node;
  // Folding stops at the first key with values of its own or with several subkeys, so no value is
  // shown under the wrong path. If SOFTWARE holds only Korvane and that only Suite, which has
  // values, the summary reads "SOFTWARE\Korvane\Suite".
  while (at->values.empty() && at->children.size() == 1) {
    shown += L"\\" + at->children.begin()->first;
    at = at->children.begin()->second.get();
  }
  *out += L"<details><summary><code>" + Esc(shown) + L"</code> <span class=\"n\">(" + Num(at->Count()) +
          L")</span></summary>";
  // A key that merely branches gets no table, just the details of its subkeys.
  if (!at->values.empty()) {
    *out += L"<table><tr><th>value</th><th>view</th><th>type</th><th>data</th><th></th></tr>";
    for (const ShownValue& v : at->values) {
      const RegistryEntry& e = *v.entry;
      *out += L"<tr class=\"value " + v.state + L"\"><td><code>" + Esc(ShownName(e.name)) + L"</code></td><td>" +
              (view32 ? L"32-bit" : L"64-bit") + L"</td><td>" + Esc(TypeName(e.value.type)) + L"</td><td><code>" +
              Esc(DataText(e.value)) + L"</code></td><td><span class=\"tag " + v.state + L"\">" + StateText(v.state) +
              L"</span>" + (e.atRemoval.empty() ? L"" : L" <span class=\"n\">unconfigure: " + Esc(e.atRemoval) + L"</span>") +
              L"</td></tr>";
    }
    *out += L"</table>";
  }
  // Goes on from the last key of the folded chain, not from the node passed in, or the folded keys
  // would appear twice. The view is handed down because only the root's name tells it.
  for (const auto& child : at->children) RenderKey(child.first, *child.second, view32, out);
  *out += L"</details>";
}

// The values as a tree by root and key.
std::wstring RegistryTree(const std::vector<ShownValue>& values) {
  std::map<std::wstring, KeyNode> roots;  // root as shown ("[32-bit view] HKEY_..." apart) -> its keys
  for (const ShownValue& v : values) {
    std::wstring key = v.entry->key;
    std::wstring prefix;
    // Searching backwards from position 0 can match only there, so this tests for a prefix. The
    // prefix is taken off for the splitting and put back on the root's name, which keeps the two
    // views in separate trees.
    if (key.rfind(kView32, 0) == 0) {
      prefix = kView32;
      key = key.substr(wcslen(kView32));
    }
    size_t cut = key.find(L'\\');
    // A key without a backslash leaves cut at npos; then the whole text is the root's name, the
    // loop is skipped and the value lands on the root itself.
    KeyNode* node = &roots[prefix + key.substr(0, cut)];
    while (cut != std::wstring::npos) {
      size_t next = key.find(L'\\', cut + 1);
      // For "HKEY_LOCAL_MACHINE\SOFTWARE\Korvane" cut is 18 and next is 27, so the part has 27 -
      // 18 - 1 = 8 characters, "SOFTWARE". In the next turn next is npos and the rest, "Korvane",
      // is the last part.
      std::wstring part = key.substr(cut + 1, next == std::wstring::npos ? std::wstring::npos : next - cut - 1);
      // Looking up a new part inserts an empty pointer, and the reference lets the next line fill
      // that same slot. Keys that share a beginning therefore share its nodes.
      std::unique_ptr<KeyNode>& child = node->children[part];
      if (!child) child = std::make_unique<KeyNode>();
      node = child.get();
      cut = next;
    }
    node->values.push_back(v);
  }
  std::wstring out = L"<div class=\"registry\">";
  for (const auto& root : roots) {
    bool view32 = root.first.rfind(kView32, 0) == 0;
    out += L"<details open class=\"root\"><summary><b>" + Esc(root.first) + L"</b> <span class=\"n\">(" +
           Num(root.second.Count()) + L")</span></summary>";
    // Rendering starts below the root, so the root keeps its own open heading and is not folded
    // into a chain with its only key.
    for (const auto& key : root.second.children) RenderKey(key.first, *key.second, view32, &out);
    for (const ShownValue& v : root.second.values) {
      // RenderKey draws a table for a key's values, so a value directly at the root is wrapped in
      // a nameless key of its own. The wrapper lives just for the call, which appends text and
      // keeps no pointer to it.
      KeyNode single;
      single.values.push_back(v);
      RenderKey(L"", single, view32, &out);
    }
    out += L"</details>";
  }
  return out + L"</div>";
}

// One node serves files and folders alike. A folder can be listed itself and also have listed
// things below it, so the state and the children are independent; an empty state marks a folder
// that is there only as part of a longer path.
struct PathNode {
  std::wstring state;  // for a path listed itself
  std::map<std::wstring, std::unique_ptr<PathNode>> children;
};

void RenderPath(const std::wstring& name, const PathNode& node, std::wstring* out) {
  std::wstring shown = name;
  const PathNode* at = &node;
  // Unlisted folders with a single child are joined into one path, as RenderKey does for keys. A
  // listed folder ends the chain even with one child, because its own state would otherwise vanish
  // from the page.
  while (at->state.empty() && at->children.size() == 1) {
    shown += L"\\" + at->children.begin()->first;
    at = at->children.begin()->second.get();
  }
  *out += L"<li><code class=\"" + at->state + L"\">" + Esc(shown) + L"</code>";
  if (!at->state.empty()) *out += L" <span class=\"tag " + at->state + L"\">" + StateText(at->state) + L"</span>";
  if (!at->children.empty()) {
    *out += L"<ul class=\"tree\">";
    for (const auto& child : at->children) RenderPath(child.first, *child.second, out);
    *out += L"</ul>";
  }
  *out += L"</li>";
}

// Files and folders (ending in a backslash) as one tree.
std::wstring PathTree(const std::vector<std::pair<std::wstring, std::wstring>>& paths) {
  if (paths.empty()) return L"<p>None.</p>";
  PathNode top;
  for (const auto& path : paths) {
    std::wstring text = path.first;
    // Without this the split would end in an empty part, and the folder's state would go to a
    // nameless child. With it, "C:\Fonts\" marks the same node under which "C:\Fonts\a.ttf" is
    // placed.
    if (!text.empty() && text.back() == L'\\') text.pop_back();
    PathNode* node = &top;
    size_t start = 0;
    // The last part sets end to the size and start to one more, which ends the loop: for
    // "C:\Fonts" start goes 0, 3, 9 while the size is 8.
    while (start <= text.size()) {
      size_t end = text.find(L'\\', start);
      if (end == std::wstring::npos) end = text.size();
      std::unique_ptr<PathNode>& child = node->children[text.substr(start, end - start)];
      if (!child) child = std::make_unique<PathNode>();
      node = child.get();
      start = end + 1;
    }
    // A path listed more than once keeps the state given last, so the order in which the callers
    // add their lists decides.
    node->state = path.second;
  }
  std::wstring out = L"<ul class=\"tree files\">";
  for (const auto& child : top.children) RenderPath(child.first, *child.second, &out);
  return out + L"</ul>";
}

// Appends without clearing, so several lists can be gathered for one tree. The state must be one
// of the words StateText and the style know.
void AddPaths(const std::vector<std::wstring>& paths, const wchar_t* state,
              std::vector<std::pair<std::wstring, std::wstring>>* out) {
  for (const std::wstring& path : paths) out->emplace_back(path, state);
}

// Each start a mark on a time axis from the program's start, one row per
// tool; the program's return and the end of its whole tree marked.
std::wstring Timeline(const ProgramReport& p) {
  // Tools get their rows in the order of their first start in the list, not by name.
  std::vector<std::wstring> tools;
  // The axis reaches to the latest of the return, the end of the tree and the last start, so each
  // mark falls within the chart's width.
  double end = std::max(p.run.treeEndedSeconds, p.run.returnedSeconds);
  for (const Start& s : p.starts) {
    if (std::find(tools.begin(), tools.end(), s.tool) == tools.end()) tools.push_back(s.tool);
    end = std::max(end, s.seconds);
  }
  // Guards the division in x when there are no starts and both times are zero.
  if (end <= 0) end = 1;
  const int left = 130, width = 760, rowHeight = 22, top = 24;
  // The rows stand between 24 pixels for the time labels and 34 for the legend: three tools give
  // 24 + 66 + 34 = 124.
  const int height = top + rowHeight * static_cast<int>(tools.size()) + 34;
  // Maps seconds to pixels: with an end of 8, a start at 2 s lies at 130 + 2 / 8 * 760 = 320.0.
  // Negative times are drawn at the left edge. It reads end by reference, so it must be used after
  // end is final.
  auto x = [&](double seconds) { return Fixed(left + std::max(0.0, seconds) / end * width, 1); };
  std::wstring svg = L"<svg class=\"timeline\" data-program=\"" + Esc(p.title) + L"\" data-starts=\"" +
                     Num(p.starts.size()) + L"\" width=\"" + std::to_wstring(left + width + 20) + L"\" height=\"" +
                     std::to_wstring(height) + L"\" role=\"img\">";
  for (size_t row = 0; row < tools.size(); ++row) {
    int y = top + rowHeight * static_cast<int>(row);
    // Failed starts are counted too, so the number matches the marks in the row.
    size_t count = static_cast<size_t>(std::count_if(p.starts.begin(), p.starts.end(), [&](const Start& s) { return s.tool == tools[row]; }));
    svg += L"<text x=\"4\" y=\"" + std::to_wstring(y + 15) + L"\">" + Esc(tools[row]) + L" (" + Num(count) + L")</text>";
    svg += L"<line class=\"axis\" x1=\"" + std::to_wstring(left) + L"\" x2=\"" + std::to_wstring(left + width) +
           L"\" y1=\"" + std::to_wstring(y + 20) + L"\" y2=\"" + std::to_wstring(y + 20) + L"\"/>";
    for (const Start& s : p.starts) {
      if (s.tool != tools[row]) continue;
      // The tooltip holds the exact time and the command line, since marks close together can't
      // carry text of their own.
      svg += L"<line class=\"start" + std::wstring(s.created ? L"" : L" failed") + L"\" x1=\"" + x(s.seconds) +
             L"\" x2=\"" + x(s.seconds) + L"\" y1=\"" + std::to_wstring(y + 4) + L"\" y2=\"" + std::to_wstring(y + 19) +
             L"\"><title>" + Fixed(s.seconds, 3) + L" s: " + Esc(s.commandLine) + L"</title></line>";
    }
  }
  // Without any tool this equals top, and the two time lines and the legend are still drawn.
  int bottom = top + rowHeight * static_cast<int>(tools.size());
  svg += L"<line class=\"returned\" x1=\"" + x(p.run.returnedSeconds) + L"\" x2=\"" + x(p.run.returnedSeconds) +
         L"\" y1=\"14\" y2=\"" + std::to_wstring(bottom + 4) + L"\"><title>returned after " +
         Seconds(p.run.returnedSeconds) + L"</title></line>";
  // Drawn after the orange line and thus over it; when both times are equal, the gaps between the
  // green dashes let the orange show.
  svg += L"<line class=\"treeend\" x1=\"" + x(p.run.treeEndedSeconds) + L"\" x2=\"" + x(p.run.treeEndedSeconds) +
         L"\" y1=\"14\" y2=\"" + std::to_wstring(bottom + 4) + L"\"><title>whole tree ended after " +
         Seconds(p.run.treeEndedSeconds) + L"</title></line>";
  svg += L"<text x=\"" + std::to_wstring(left) + L"\" y=\"12\">0 s</text>";
  svg += L"<text x=\"" + std::to_wstring(left + width - 40) + L"\" y=\"12\">" + Seconds(end) + L"</text>";
  // The legend also says when the time limit cut the wait short, because the green line alone
  // looks the same in both cases.
  svg += L"<text x=\"" + std::to_wstring(left) + L"\" y=\"" + std::to_wstring(bottom + 24) +
         L"\">orange: the program returned (" + Seconds(p.run.returnedSeconds) +
         L"); green dashes: its whole tree ended (" + Seconds(p.run.treeEndedSeconds) +
         (p.run.treeEnded ? L"" : L", NOT ENDED: time limit reached") + L"); red: a start that failed</text>";
  return svg + L"</svg>";
}

// Escapes the items itself, so callers pass plain text. An empty list still yields a paragraph,
// which keeps a heading above it from standing alone.
std::wstring List(const std::vector<std::wstring>& items) {
  if (items.empty()) return L"<p>None.</p>";
  std::wstring out = L"<ul>";
  for (const std::wstring& item : items) out += L"<li><code>" + Esc(item) + L"</code></li>";
  return out + L"</ul>";
}

// Shared by both sections. Under an engine the time is labelled as the engine's, because the
// command line that was run is the engine's and not the program's.
std::wstring RunFacts(const ProgramReport& p, const Report& r, const wchar_t* exitMeaning) {
  std::wstring out = L"<table class=\"facts\">";
  out += L"<tr><th>exit code</th><td class=\"exit-code\">" + std::to_wstring(p.run.exitCode) + L" " + Esc(exitMeaning) +
         L"</td></tr>";
  out += L"<tr><th>" + std::wstring(r.engine.empty() ? L"returned after" : L"the engine returned after") +
         L"</th><td>" + Seconds(p.run.returnedSeconds) + L"</td></tr>";
  out += L"<tr><th>whole tree ended after</th><td>" + Seconds(p.run.treeEndedSeconds) +
         (p.run.treeEnded ? L"" : L" (NOT ENDED: time limit reached)") + L"</td></tr>";
  out += L"<tr><th>children started</th><td>" + Num(p.created) + L" (" + Num(p.registryStarts) + L" reg.exe, " +
         Num(p.tools.size()) + L" tools), " + Num(p.failed.size()) + L" failed to start</td></tr>";
  for (const std::wstring& line : p.engineLog) {
    out += L"<tr><th>the engine's log</th><td><code>" + Esc(line) + L"</code></td></tr>";
  }
  return out + L"</table>";
}

std::wstring EnvironmentTable(const Report& r) {
  // Tells a variable that is not set from one set to an empty text: the first is written as "not
  // set", the second as an empty code element.
  auto cell = [](const std::optional<std::wstring>& value) {
    return value ? L"<code>" + Esc(*value) + L"</code>" : std::wstring(L"<i>not set</i>");
  };
  std::wstring out = L"<table class=\"environment\"><tr><th>store</th><th>key</th><th>KTR_ROOT182 before</th>"
                     L"<th>after configure</th><th>after unconfigure</th></tr>";
  for (const EnvironmentStore& store : r.environment) {
    out += L"<tr><td>" + Esc(store.name) + L"</td><td><code>" + Esc(store.key) + L"</code></td><td>" +
           cell(store.before) + L"</td><td>" + cell(store.configured) + L"</td><td>" + cell(store.after) + L"</td></tr>";
  }
  return out + L"</table>";
}

std::wstring ShortcutTable(const Shortcut& s) {
  const ktr::ShortcutInfo& link = s.link;
  std::wstring out = L"<table class=\"shortcut\">";
  // Gathering the rows first leaves one place that escapes them. The arguments stand in quotes so
  // that empty ones, or blanks at their ends, can be seen; the icon is written as file, comma,
  // index.
  for (const auto& row : std::vector<std::pair<const wchar_t*, std::wstring>>{
           {L"shortcut", s.path},
           {L"target", link.target},
           {L"arguments", L"\"" + link.arguments + L"\""},
           {L"working folder", link.workingDirectory},
           {L"description", link.description},
           {L"icon", link.iconFile + L"," + std::to_wstring(link.iconIndex)},
           {L"show command", std::to_wstring(link.showCommand)}}) {
    out += L"<tr><th>" + std::wstring(row.first) + L"</th><td><code>" + Esc(row.second) + L"</code></td></tr>";
  }
  return out + L"</table>";
}

std::wstring ConfigureSection(const Report& r) {
  const ConfigureReport& c = r.configure;
  std::wstring out = L"<section id=\"configure\"><h2>configure</h2>";
  out += RunFacts(c, r, c.run.exitCode == 0 ? L"(the release key's Version, Path and Executable values were handed to reg.exe)"
                                            : L"(not every release-key value was handed to reg.exe, or the installer failed)");
  out += L"<h3>Child starts over time</h3>" + Timeline(c);
  std::vector<ShownValue> values;
  // The loop variable must stay a reference: the address of a copy would dangle as soon as the
  // turn ends.
  for (const RegistryEntry& e : c.registrations) values.push_back({&e, e.changed ? L"changed" : L"added"});
  // The release root joins the tree but not the number in the heading, which counts the
  // registrations alone. It is optional, and the pointer leads to the value inside the optional.
  if (c.releaseRoot) values.push_back({&*c.releaseRoot, c.releaseRoot->changed ? L"changed" : L"added"});
  out += L"<h3>Registry: <span class=\"value-count\">" + Num(c.registrations.size()) +
         L"</span> values added or changed, and the release root variable</h3>" + RegistryTree(values);
  if (!r.engine.empty()) {
    // The engine's own records get a separate, closed tree, so they neither raise the count of the
    // programs' values nor mix with them.
    std::vector<ShownValue> engine;
    for (const RegistryEntry& e : c.engineValues) engine.push_back({&e, e.changed ? L"changed" : L"added"});
    out += L"<h3>The installer engine's own values (its records of the package): " + Num(c.engineValues.size()) +
           L"</h3><details><summary>show them</summary>" + RegistryTree(engine) + L"</details>";
  }
  out += L"<h3>Start menu</h3>";
  for (const Shortcut& s : c.shortcuts) out += ShortcutTable(s);
  if (c.shortcuts.empty()) out += L"<p>No shortcut was saved.</p>";
  out += L"<p>What the trace says about it:</p>" + List(c.startMenuEvents);
  // Folders and files go into one list so that PathTree can place the files under the folders
  // created for them.
  std::vector<std::pair<std::wstring, std::wstring>> paths;
  AddPaths(c.foldersCreated, L"added", &paths);
  AddPaths(c.filesPlaced, L"added", &paths);
  out += L"<h3>Start menus and files: " + Num(c.foldersCreated.size()) + L" folders created, " +
         Num(c.filesPlaced.size()) + L" files placed</h3>" + PathTree(paths);
  if (!r.engine.empty()) {
    std::vector<std::pair<std::wstring, std::wstring>> package;
    AddPaths(c.packageFiles, L"added", &package);
    out += L"<h3>Files the package installed: " + Num(c.packageFiles.size()) + L"</h3><details><summary>show them</summary>" +
           PathTree(package) + L"</details>";
  }
  out += L"<details><summary>The " + Num(c.tools.size()) + L" tool starts</summary>" + List(c.tools) + L"</details>";
  if (!c.failed.empty()) out += L"<h3>Failed to start</h3>" + List(c.failed);
  // The list of refusals is shown just for a run as a user, together with the note on what such a
  // run does and does not show.
  if (r.asUser) {
    out += L"<h3>Windows would refuse these to a user who is not an administrator</h3><p>This platform enforces no "
           L"access rights and let them through: the run shows which store, start menu and scope the programs choose, "
           L"not that a user's installation works.</p>" +
           List(c.refusedToAUser);
  }
  return out + L"</section>";
}

std::wstring UnconfigureSection(const Report& r) {
  const UnconfigureReport& u = r.unconfigure;
  std::wstring out = L"<section id=\"unconfigure\"><h2>" + Esc(u.title) + L"</h2>";
  out += RunFacts(u, r, r.engine.empty() ? L"(unconfigure always returns 0)"
                                         : L"(the removal's; unconfigure itself always returns 0)");
  out += L"<h3>Child starts over time</h3>" + Timeline(u);
  // Three lists meet in one tree, so a key of which some values went and others stayed shows both
  // side by side, each with its own tag.
  std::vector<ShownValue> values;
  for (const RegistryEntry& e : u.removed) values.push_back({&e, L"removed"});
  for (const RegistryEntry& e : u.keptByDesign) values.push_back({&e, L"kept"});
  for (const RegistryEntry& e : u.remains) values.push_back({&e, L"remains"});
  out += L"<h3>Registry: " + Num(u.removed.size()) + L" of the " + Num(u.valuesBefore) + L" values removed, " +
         Num(u.keptByDesign.size()) + L" kept by design, " + Num(u.remains.size()) + L" remain otherwise</h3>" +
         RegistryTree(values);
  out += L"<h3>What stays by design, and why</h3><table class=\"kept-by-design\"><tr><th>why</th><th>values</th></tr>";
  // Collects each distinct reason once, in order of first appearance, and the loop below gathers
  // the values under it: three kept values with two reasons give two rows. Reasons are compared as
  // whole texts, so a different wording makes a new row.
  std::vector<std::wstring> reasons;
  for (const RegistryEntry& e : u.keptByDesign) {
    if (std::find(reasons.begin(), reasons.end(), e.why) == reasons.end()) reasons.push_back(e.why);
  }
  for (const std::wstring& why : reasons) {
    out += L"<tr><td class=\"why\">" + Esc(why) + L"</td><td>";
    for (const RegistryEntry& e : u.keptByDesign) {
      if (e.why == why) out += L"<code>" + Esc(e.key + L"  " + ShownName(e.name)) + L"</code><br>";
    }
    out += L"</td></tr>";
  }
  // Kept files are plain paths without a reason of their own, so they share one row with a fixed
  // text.
  if (!u.filesKept.empty()) {
    out += L"<tr><td class=\"why\">the fonts stay installed, and the add-in libraries and configuration files stay with "
           L"the suite's shared folders</td><td>";
    for (const std::wstring& file : u.filesKept) out += L"<code>" + Esc(file) + L"</code><br>";
    out += L"</td></tr>";
  }
  out += L"</table>";
  out += L"<h3>Start menu</h3><p>What the trace says about it:</p>" + List(u.startMenuEvents);
  std::vector<std::pair<std::wstring, std::wstring>> paths;
  AddPaths(u.foldersRemoved, L"removed", &paths);
  AddPaths(u.filesRemoved, L"removed", &paths);
  AddPaths(u.filesKept, L"kept", &paths);
  AddPaths(u.foldersStaying, L"kept", &paths);
  // What remains is added last on purpose: if a path is also in an earlier list, PathTree lets the
  // later state win, and the leftover stays visible.
  AddPaths(u.foldersRemaining, L"remains", &paths);
  AddPaths(u.filesRemaining, L"remains", &paths);
  out += L"<h3>Start menus and files: " + Num(u.foldersRemoved.size()) + L" folders and " + Num(u.filesRemoved.size()) +
         L" files removed, " + Num(u.foldersRemaining.size() + u.filesRemaining.size()) + L" remain</h3>" +
         PathTree(paths);
  out += L"<details><summary>The " + Num(u.tools.size()) + L" tool starts</summary>" + List(u.tools) + L"</details>";
  // Unlike the lists above, this heading is left out when nothing failed.
  if (!u.failed.empty()) out += L"<h3>Failed to start</h3>" + List(u.failed);
  return out + L"</section>";
}

}  // namespace

std::wstring HtmlReport(const Report& r) {
  const ConfigureReport& c = r.configure;
  const UnconfigureReport& u = r.unconfigure;
  // The page declares UTF-8, so the caller has to write this string in that encoding. Under the
  // policy the inline style applies only because of its 'unsafe-inline'; a script or picture added
  // to the page later would be blocked until the policy names it.
  std::wstring page =
      L"<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      // Nothing is fetched and nothing runs: no script of any origin, no
      // request to anywhere; only the page's own style.
      L"<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      L"img-src 'none'; form-action 'none'; base-uri 'none'\">"
      L"<title>" +
      std::wstring(kHtmlTitle) + L"</title><style>" + kStyle + L"</style></head><body>";
  page += L"<h1>" + std::wstring(kHtmlTitle) + L"</h1><div class=\"verdicts\">";
  // The summaries are put together as plain text, since Verdict escapes them.
  page += Verdict(c, L"exit code " + std::to_wstring(c.run.exitCode) + L", " + Num(c.registrations.size()) +
                         L" registry values stored, " + Num(c.filesPlaced.size()) + L" files placed, " +
                         Num(c.tools.size()) + L" tools started; whole tree ended after " +
                         Seconds(c.run.treeEndedSeconds));
  // The last number adds up values, files and folders: one value and two files left give "3 other
  // things remain", while the things kept by design are counted apart.
  page += Verdict(u, L"exit code " + std::to_wstring(u.run.exitCode) + L", " + Num(u.removed.size()) + L" of the " +
                         Num(u.valuesBefore) + L" values removed, " + Num(u.keptByDesign.size()) +
                         L" kept by design, " + Num(u.remains.size() + u.filesRemaining.size() + u.foldersRemaining.size()) +
                         L" other things remain; whole tree ended after " + Seconds(u.run.treeEndedSeconds));
  page += L"</div><table class=\"setting\">";
  page += L"<tr><th>sample installation</th><td><code>" + Esc(r.installRoot) + L"</code></td></tr>";
  page += L"<tr><th>run by</th><td>" + Esc(r.runBy) + L"</td></tr>";
  page += L"<tr><th>run as</th><td>" + std::wstring(r.asUser ? L"a user who is not an administrator" : L"an administrator") +
          (r.skipNgen ? L", SKIPNGEN=1" : L"") + L"</td></tr>";
  // Rows for the release information and for a reused prefix appear only when they apply; the rows
  // above are written for each report.
  if (!r.relinfo.empty()) page += L"<tr><th>release information</th><td><code>" + Esc(r.relinfo) + L"</code></td></tr>";
  if (r.reusedPrefix) {
    page += L"<tr><th>prefix</th><td>used before: the counts show only what changed since the previous run</td></tr>";
  }
  // Closes the settings table first: the heading and the table of stores stand beside it, not
  // inside it.
  page += L"</table><h3>Environment stores</h3>" + EnvironmentTable(r);
  page += ConfigureSection(r) + UnconfigureSection(r);
  return page + L"</body></html>";
}

}  // namespace demo
