#include "htmlreport.h"

#include "testsupport.h"

#include <windows.h>
#include <bcrypt.h>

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

struct AlgorithmCloser {
  void operator()(BCRYPT_ALG_HANDLE algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct HashCloser {
  void operator()(BCRYPT_HASH_HANDLE hash) const { BCryptDestroyHash(hash); }
};

// The page's content policy admits its one script by the script's digest:
// base64 of its SHA-256, computed by the system's cryptography provider.
// Empty when the provider fails; the policy then admits no script at all.
std::wstring Sha256Base64(const std::string& bytes) {
  BCRYPT_ALG_HANDLE algorithmHandle = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithmHandle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return L"";
  std::unique_ptr<void, AlgorithmCloser> algorithm(algorithmHandle);
  BCRYPT_HASH_HANDLE hashHandle = nullptr;
  if (BCryptCreateHash(algorithmHandle, &hashHandle, nullptr, 0, nullptr, 0, 0) != 0) return L"";
  std::unique_ptr<void, HashCloser> hash(hashHandle);
  unsigned char digest[32];
  std::string data = bytes;
  if (BCryptHashData(hashHandle, reinterpret_cast<PUCHAR>(&data[0]), static_cast<ULONG>(data.size()), 0) != 0 ||
      BCryptFinishHash(hashHandle, digest, sizeof digest, 0) != 0) {
    return L"";
  }
  static const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::wstring out;
  for (size_t i = 0; i < sizeof digest; i += 3) {
    unsigned chunk = static_cast<unsigned>(digest[i]) << 16;
    if (i + 1 < sizeof digest) chunk |= static_cast<unsigned>(digest[i + 1]) << 8;
    if (i + 2 < sizeof digest) chunk |= digest[i + 2];
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += i + 1 < sizeof digest ? kAlphabet[(chunk >> 6) & 63] : L'=';
    out += i + 2 < sizeof digest ? kAlphabet[chunk & 63] : L'=';
  }
  return out;
}

// The colours are variables: one set for a light reader's scheme, one for a
// dark one, and black on white for print, where every state still reads by
// its word and every mark of the timeline by its shape.
const wchar_t kStyle[] = LR"(
:root{color-scheme:light dark;--fg:#1d2327;--bg:#fff;--muted:#5c6370;--rule:#cfd3da;--th:#eef0f4;--zebra:#f7f8fa;
--ok:#e8f5e9;--ok-edge:#6aa96d;--warn:#fff4d6;--warn-edge:#c99a2e;--bad:#fdecea;--bad-edge:#d9655a;
--added:#d7efd0;--changed:#fbeec0;--removed:#f3d4d7;--kept:#d5e5f6;--remains:#f4b4af;--neutral:#e4e7ec;
--plot:#fafbfd;--start:#3b6fb6;--failed:#c0392b;--returned:#d35400;--treeend:#2e7d32;--axis:#9aa1ad;--grid:#e3e6eb}
@media (prefers-color-scheme:dark){:root{--fg:#e3e6eb;--bg:#15171b;--muted:#a4abb6;--rule:#3a404a;--th:#232831;
--zebra:#1a1d22;--ok:#15301b;--ok-edge:#3f8a48;--warn:#342a10;--warn-edge:#a8832b;--bad:#3b1815;--bad-edge:#b4473e;
--added:#1e4224;--changed:#4a3c0f;--removed:#4f2226;--kept:#1c3a57;--remains:#74211b;--neutral:#2c3139;
--plot:#1a1d22;--start:#83b3ff;--failed:#ff6e5e;--returned:#ffa24f;--treeend:#62d26b;--axis:#6e7683;--grid:#2b3038}}
body{font:14px/1.45 system-ui,sans-serif;margin:1.5em;color:var(--fg);background:var(--bg)}
h1{font-size:1.4em;margin:0 0 .6em}h2{font-size:1.2em;margin:1.8em 0 .5em;border-bottom:2px solid var(--rule)}
h3{font-size:1.05em;margin:1.3em 0 .35em}
a{color:var(--start)}
.verdicts{display:flex;gap:1em;flex-wrap:wrap}
.verdict{flex:1 1 24em;min-width:0;padding:.6em .9em;border-radius:6px;border:1px solid;overflow-wrap:anywhere}
.verdict.ok{background:var(--ok);border-color:var(--ok-edge)}.verdict.warn{background:var(--warn);border-color:var(--warn-edge)}
.verdict.bad{background:var(--bad);border-color:var(--bad-edge)}.verdict b{font-size:1.1em}
table{border-collapse:collapse;margin:.3em 0}td,th{padding:.15em .6em;text-align:left;vertical-align:top}
th{background:var(--th)}table.facts th,table.setting th,table.shortcut th,table.environment td:first-child{white-space:nowrap}
table.facts td,table.setting td,table.environment td,table.shortcut td{overflow-wrap:anywhere}
table.facts tr:nth-child(even) td,table.environment tr:nth-child(even) td{background:var(--zebra)}
code,.mono{font-family:ui-monospace,Consolas,monospace;font-size:.92em;overflow-wrap:anywhere}
details{margin:.2em 0}summary{cursor:pointer}.n{color:var(--muted);font-size:.9em;font-weight:normal}
.tag{display:inline-block;font-size:.78em;line-height:1.3;padding:0 .4em;border-radius:3px;border:1px solid var(--rule);
background:var(--neutral);color:var(--fg);white-space:nowrap;font-family:system-ui,sans-serif}
.tag.added{background:var(--added)}.tag.changed{background:var(--changed)}.tag.removed,.tag.engine-removed{background:var(--removed)}
.tag.kept,.tag.kept-value{background:var(--kept)}.tag.remains{background:var(--remains);font-weight:bold}
.none{color:var(--muted);font-style:italic}.why{color:var(--muted);font-style:italic}
nav.toolbar{display:flex;flex-wrap:wrap;gap:.4em 1em;align-items:center;margin:1em 0;padding:.4em .6em;
border:1px solid var(--rule);border-radius:6px}
button,input{font:inherit;color:inherit}button{padding:.1em .7em}
.filter{display:flex;flex-wrap:wrap;gap:.4em 1.2em;align-items:center;margin:.5em 0 .8em}
.filter fieldset{border:0;margin:0;padding:0;display:flex;flex-wrap:wrap;gap:.2em .8em}
.filter input[type=search]{width:18em;max-width:100%}
table.registry{width:100%;table-layout:fixed;margin:.2em 0 1em}
table.registry th{font-size:.9em;vertical-align:bottom}
table.registry td{border-top:1px solid var(--rule);padding:.2em .4em;overflow-wrap:anywhere;vertical-align:baseline}
table.registry tr.cont td{border-top-color:transparent}table.registry tr.cont td.key code{color:var(--muted)}
table.registry td.view,table.registry td.type{font-size:.85em}
table.registry td.before code,table.registry td.after code,table.registry td.unconf code{white-space:pre-wrap}
col.key{width:26%}col.name{width:11.5%}col.view{width:6%}col.type{width:9%}col.before{width:8%}
col.after{width:23.5%}col.unconf{width:16%}
.not-done{border-left:3px solid var(--warn-edge);padding-left:.5em}
ul.tree{list-style:none;padding-left:1.2em;margin:.2em 0}ul.tree li{overflow-wrap:anywhere}
figure.timeline{margin:.4em 0 1em;padding:.5em .8em .4em;background:var(--plot);border:1px solid var(--rule);border-radius:4px}
.tl{display:grid;grid-template-columns:max-content minmax(0,1fr);column-gap:.8em}
.tl-labels{padding-top:24px;font-size:12px}.tl-labels div{height:22px;line-height:22px;white-space:nowrap}
.tl-plot{padding-right:.6em}.tl-plot svg{display:block;overflow:visible}
svg text{font:11px system-ui,sans-serif;fill:var(--fg)}
line.start{stroke:var(--start);stroke-width:1.5}line.start.failed{stroke:var(--failed);stroke-width:4}
line.returned{stroke:var(--returned);stroke-width:2.5}line.treeend{stroke:var(--treeend);stroke-width:2;stroke-dasharray:4 3}
line.axis,line.row{stroke:var(--axis);stroke-width:1}line.grid{stroke:var(--grid);stroke-width:1}
figcaption.legend{display:flex;flex-wrap:wrap;gap:.2em 1.4em;margin-top:.5em;font-size:.9em}
figcaption.legend svg{vertical-align:-2px;margin-right:.35em}
@media print{
:root{--fg:#000;--bg:#fff;--muted:#333;--rule:#888;--th:#fff;--zebra:#fff;--ok:#fff;--warn:#fff;--bad:#fff;
--ok-edge:#000;--warn-edge:#000;--bad-edge:#000;
--added:#fff;--changed:#fff;--removed:#fff;--kept:#fff;--remains:#fff;--neutral:#fff;--plot:#fff;
--start:#000;--failed:#000;--returned:#000;--treeend:#000;--axis:#666;--grid:#ccc}
body{margin:0;font-size:9pt}a{color:inherit;text-decoration:none}
nav.toolbar,.filter,.needs-script{display:none!important}
details::details-content{content-visibility:visible;display:block}
details>summary{list-style:none}
tr[hidden]{display:table-row!important}details[hidden]{display:block!important}
.tag{border-color:#000}
th{border-bottom:1px solid #000}
table.registry tr,figure.timeline{break-inside:avoid}h2,h3{break-after:avoid}
}
)";

// The page's one script: the open-all and close-all buttons and the
// registry's filter. It reveals its controls itself, so a page whose script
// cannot run shows none that would do nothing.
const char kScript[] = R"((function () {
  'use strict';
  function all(selector) { return Array.prototype.slice.call(document.querySelectorAll(selector)); }
  all('.needs-script').forEach(function (element) { element.hidden = false; });
  document.getElementById('open-all').addEventListener('click', function () {
    all('details').forEach(function (d) { d.open = true; });
  });
  document.getElementById('close-all').addEventListener('click', function () {
    all('details').forEach(function (d) { d.open = false; });
  });
  var field = document.getElementById('filter-key');
  var count = document.getElementById('filter-count');
  var rows = all('tr.value');
  function apply() {
    var text = field.value.trim().toLowerCase();
    var checked = document.querySelector('input[name="outcome"]:checked');
    var outcome = checked ? checked.value : '';
    var shown = 0;
    rows.forEach(function (row) {
      var path = (row.getAttribute('data-key') + '\\' + row.getAttribute('data-name')).toLowerCase();
      var match = (text === '' || path.indexOf(text) >= 0) &&
                  (outcome === '' || (' ' + row.getAttribute('data-outcome') + ' ').indexOf(' ' + outcome + ' ') >= 0);
      row.hidden = !match;
      if (match) shown += 1;
    });
    all('details.root').forEach(function (root) {
      var any = root.querySelector('tr.value:not([hidden])') !== null;
      root.hidden = !any;
      for (var d = root; any && (text !== '' || outcome !== '') && d; d = d.parentElement && d.parentElement.closest('details')) {
        d.open = true;
      }
    });
    count.textContent = shown + ' of ' + rows.length + ' values shown';
  }
  field.addEventListener('input', apply);
  all('input[name="outcome"]').forEach(function (radio) { radio.addEventListener('change', apply); });
})();
)";

// The words the page uses for a program's return, in the facts, the
// timeline's legend and its mark alike: under an engine it is the engine
// that returns.
std::wstring ReturnedWords(const ProgramReport& p, const Report& r) {
  return r.engine.empty() ? p.title.substr(0, p.title.find(L' ')) + L" returned" : std::wstring(L"the engine returned");
}

std::wstring Verdict(const ProgramReport& p) {
  const wchar_t* kind = !p.problems.empty() ? L"bad" : (!p.notDone.empty() || !p.refusedOnWindows.empty()) ? L"warn" : L"ok";
  return L"<div class=\"verdict " + std::wstring(kind) + L"\" data-program=\"" + Esc(p.title) + L"\"><b>" +
         Esc(p.title) + L": <span class=\"verdict-text\">" + Esc(p.Verdict()) + L"</span></b><br>" + Esc(p.summary) +
         L"</div>";
}

// "[32-bit view] HKEY_LOCAL_MACHINE\..." is the 32-bit view; the rest the 64-bit one.
constexpr wchar_t kView32[] = L"[32-bit view] ";

std::wstring WithoutView(const std::wstring& key) {
  return key.rfind(kView32, 0) == 0 ? key.substr(wcslen(kView32)) : key;
}

struct ShownValue {
  const RegistryEntry* entry;
  bool engine;  // the installer engine's own value
};

const wchar_t* StateText(const std::wstring& state) {
  if (state == L"added") return L"added";
  if (state == L"changed") return L"changed";
  if (state == L"removed") return L"removed";
  if (state == L"engine-removed") return L"removed by the engine";
  if (state == L"kept") return L"kept by design";
  if (state == L"kept-value") return L"kept";
  if (state == L"package") return L"the package's";
  if (state == L"records") return L"the stand-in tools' records";
  if (state == L"stays") return L"stays";
  return L"REMAINS";
}

std::wstring Tag(const std::wstring& state) {
  return L"<span class=\"tag " + state + L"\">" + StateText(state) + L"</span>";
}

// The tag of an outcome after unconfigure: "removed", "kept by design",
// "REMAINS", "stays".
std::wstring OutcomeState(const std::wstring& outcome) {
  if (outcome == L"removed") return L"removed";
  if (outcome == L"kept by design") return L"kept";
  if (outcome == L"stays") return L"stays";
  return L"remains";
}

// Keys and paths break after a backslash first, in a narrow column, and
// REG_EXPAND_SZ after each underscore.
std::wstring Breakable(const std::wstring& text, wchar_t breakAfter = L'\\') {
  std::wstring out;
  for (wchar_t c : Esc(text)) {
    out += c;
    if (c == breakAfter) out += L"<wbr>";
  }
  return out;
}

std::wstring DataCell(const Value& value, const Value* typeOf) {
  std::wstring type = typeOf != nullptr && typeOf->type != value.type ? TypeName(value.type) + L" " : L"";
  return L"<code>" + Breakable(type + DataText(value)) + L"</code>";
}

std::wstring ValueRow(const ShownValue& v, const std::wstring& shownKey, bool sameKey) {
  const RegistryEntry& e = *v.entry;
  const bool view32 = WithoutView(e.key) != e.key;
  std::wstring configured = e.changed ? L"changed" : L"added";
  std::wstring after = OutcomeState(e.outcome);
  std::wstring row = L"<tr class=\"value" + std::wstring(sameKey ? L" cont" : L"") + L"\" data-key=\"" + Esc(e.key) +
                     L"\" data-name=\"" + Esc(e.name) + L"\" data-outcome=\"" + (v.engine ? L"engine " : L"") +
                     configured + L" " + after + L"\">";
  row += L"<td class=\"key\"><code>" + Breakable(shownKey) + L"</code></td>";
  row += L"<td class=\"name\"><code>" + Esc(ShownName(e.name)) + L"</code></td>";
  row += L"<td class=\"view\">" + std::wstring(view32 ? L"32-bit" : L"64-bit") + L"</td>";
  row += L"<td class=\"type\">" + Breakable(TypeName(e.value.type), L'_') + L"</td>";
  row += L"<td class=\"before\">" + (e.before ? DataCell(*e.before, &e.value) : L"<span class=\"none\">none</span>") +
         L"</td>";
  row += L"<td class=\"after\">" + DataCell(e.value, nullptr) + L" " + Tag(configured) + L"</td>";
  std::wstring does = v.engine ? L"nothing: the engine's own" : e.atRemoval.empty() ? L"(not in its table)" : e.atRemoval;
  row += L"<td class=\"unconf\"" + (e.why.empty() ? L"" : L" title=\"" + Esc(e.why) + L"\"") + L">" + Esc(does) + L" " +
         Tag(after == L"kept" ? L"kept-value" : after);
  if (e.left && *e.left != e.value) row += L" <span class=\"n\">now</span> " + DataCell(*e.left, &e.value);
  return row + L"</td></tr>";
}

// The values as one table per root, with a column per fact and a row per
// value, in the model's order (keys in natural order). The key is shown
// below its root; the rows of one key follow each other, the key muted on
// all but the first.
std::wstring RegistryTables(const std::vector<ShownValue>& values) {
  std::map<std::wstring, std::vector<std::pair<std::wstring, const ShownValue*>>> roots;
  for (const ShownValue& v : values) {
    std::wstring key = WithoutView(v.entry->key);
    size_t cut = key.find(L'\\');
    roots[key.substr(0, cut)].emplace_back(cut == std::wstring::npos ? L"" : key.substr(cut + 1), &v);
  }
  // Within a root the key orders the rows, whatever the view.
  for (auto& root : roots) {
    std::stable_sort(root.second.begin(), root.second.end(), [](const auto& a, const auto& b) {
      if (NaturalLess(a.first, b.first)) return true;
      if (NaturalLess(b.first, a.first)) return false;
      return NaturalLess(a.second->entry->name, b.second->entry->name);
    });
  }
  std::wstring out;
  for (const auto& [root, rows] : roots) {
    out += L"<details open class=\"root\" data-root=\"" + Esc(root) + L"\"><summary><b>" + Esc(root) +
           L"</b> <span class=\"n\">(" + Counted(rows.size(), L"value", L"values") + L")</span></summary>";
    out += L"<table class=\"registry\"><colgroup><col class=\"key\"><col class=\"name\"><col class=\"view\"><col "
           L"class=\"type\"><col class=\"before\"><col class=\"after\"><col class=\"unconf\"></colgroup><thead><tr>"
           L"<th>key</th><th>value</th><th>view</th><th>type</th><th>before</th><th>after configure</th><th>what "
           L"unconfigure does</th></tr></thead><tbody>";
    for (size_t i = 0; i < rows.size(); ++i) {
      bool sameKey = i > 0 && rows[i - 1].second->entry->key == rows[i].second->entry->key;
      out += ValueRow(*rows[i].second, rows[i].first, sameKey);
    }
    out += L"</tbody></table></details>";
  }
  return out;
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
  while (at->state.empty() && at->children.size() == 1) {
    shown += L"\\" + at->children.begin()->first;
    at = at->children.begin()->second.get();
  }
  *out += L"<li" + (at->state.empty() ? L"" : L" data-state=\"" + at->state + L"\"") + L"><code>" + Esc(shown) +
          L"</code>";
  if (!at->state.empty()) *out += L" " + Tag(at->state);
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

// A step of the time axis that gives it at most eight ticks.
double AxisStep(double end) {
  for (double step : {0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 2.5, 5.0, 10.0, 15.0, 30.0, 60.0}) {
    if (end / step <= 8) return step;
  }
  return 120.0;
}

std::wstring AxisLabel(double seconds) {
  wchar_t text[32];
  swprintf(text, 32, L"%g s", seconds);
  return text;
}

std::wstring Swatch(const wchar_t* line) {
  return L"<svg class=\"swatch\" width=\"14\" height=\"14\" aria-hidden=\"true\"><line class=\"" + std::wstring(line) +
         L"\" x1=\"7\" x2=\"7\" y1=\"0\" y2=\"14\"/></svg>";
}

// Each start a mark on a time axis in seconds from the program's start, one
// row per tool; the return and the end of the whole tree marked across all
// rows. The plot takes the width of the window: its marks stand at a
// fraction of it, its labels keep their size.
std::wstring Timeline(const ProgramReport& p, const Report& r) {
  std::vector<std::wstring> tools;
  double end = std::max(p.run.treeEndedSeconds, p.run.returnedSeconds);
  for (const Start& s : p.starts) {
    if (std::find(tools.begin(), tools.end(), s.tool) == tools.end()) tools.push_back(s.tool);
    end = std::max(end, s.seconds);
  }
  if (end <= 0) end = 1;
  const int rowHeight = 22, top = 24;
  const int bottom = top + rowHeight * static_cast<int>(tools.size());
  auto x = [&](double seconds) { return Fixed(std::max(0.0, seconds) / end * 100, 3) + L"%"; };
  auto vertical = [&](const wchar_t* cls, double seconds, int y1, int y2) {
    return L"<line class=\"" + std::wstring(cls) + L"\" x1=\"" + x(seconds) + L"\" x2=\"" + x(seconds) + L"\" y1=\"" +
           std::to_wstring(y1) + L"\" y2=\"" + std::to_wstring(y2) + L"\">";
  };
  std::wstring labels, plot;
  const double step = AxisStep(end);
  for (int i = 0; i * step <= end + 1e-9; ++i) {
    double t = i * step;
    const wchar_t* anchor = i == 0 ? L"start" : (t / end > 0.94 ? L"end" : L"middle");
    plot += vertical(L"grid", t, 18, bottom) + L"</line>";
    plot += L"<text class=\"tick\" x=\"" + x(t) + L"\" y=\"12\" text-anchor=\"" + anchor + L"\">" + AxisLabel(t) +
            L"</text>";
  }
  plot += L"<line class=\"axis\" x1=\"0%\" x2=\"100%\" y1=\"18\" y2=\"18\"/>";
  size_t failed = 0;
  for (size_t row = 0; row < tools.size(); ++row) {
    int y = top + rowHeight * static_cast<int>(row);
    size_t count = static_cast<size_t>(
        std::count_if(p.starts.begin(), p.starts.end(), [&](const Start& s) { return s.tool == tools[row]; }));
    labels += L"<div>" + Esc(tools[row]) + L" <span class=\"n\">(" + Num(count) + L")</span></div>";
    plot += L"<line class=\"row\" x1=\"0%\" x2=\"100%\" y1=\"" + std::to_wstring(y + 20) + L"\" y2=\"" +
            std::to_wstring(y + 20) + L"\"/>";
    for (const Start& s : p.starts) {
      if (s.tool != tools[row]) continue;
      failed += !s.created;
      plot += vertical(s.created ? L"start" : L"start failed", s.seconds, y + 4, y + 19) + L"<title>" +
              Fixed(s.seconds, 3) + L" s: " + Esc(s.commandLine) + L"</title></line>";
    }
  }
  const std::wstring returned = ReturnedWords(p, r);
  plot += vertical(L"returned", p.run.returnedSeconds, 14, bottom + 4) + L"<title>" + Esc(returned) + L" after " +
          Seconds(p.run.returnedSeconds) + L"</title></line>";
  plot += vertical(L"treeend", p.run.treeEndedSeconds, 14, bottom + 4) + L"<title>the whole tree ended after " +
          Seconds(p.run.treeEndedSeconds) + L"</title></line>";
  std::wstring out = L"<figure class=\"timeline\" data-program=\"" + Esc(p.title) + L"\" data-starts=\"" +
                     Num(p.starts.size()) + L"\"><div class=\"tl\"><div class=\"tl-labels\">" + labels +
                     L"</div><div class=\"tl-plot\"><svg width=\"100%\" height=\"" + std::to_wstring(bottom + 6) +
                     L"\" role=\"img\" aria-label=\"" + Esc(p.title) + L": child starts over time, in seconds\">" +
                     plot + L"</svg></div></div>";
  out += L"<figcaption class=\"legend\"><span>" + Swatch(L"start") + L"a start (" + Num(p.created) +
         L"; point at one for its command line)</span><span>" + Swatch(L"start failed") + L"a start that failed (" +
         Num(failed) + L")</span><span>" + Swatch(L"returned") + Esc(returned) + L" (" +
         Seconds(p.run.returnedSeconds) + L")</span><span>" + Swatch(L"treeend") + L"the whole tree ended (" +
         Seconds(p.run.treeEndedSeconds) + (p.run.treeEnded ? L"" : L", NOT ENDED: time limit reached") +
         L")</span><span class=\"n\">time from the program's start, in seconds</span></figcaption>";
  return out + L"</figure>";
}

// Escapes the items itself, so callers pass plain text. An empty list still yields a paragraph,
// which keeps a heading above it from standing alone.
std::wstring List(const std::vector<std::wstring>& items) {
  if (items.empty()) return L"<p>None.</p>";
  std::wstring out = L"<ul>";
  for (const std::wstring& item : items) out += L"<li><code>" + Esc(item) + L"</code></li>";
  return out + L"</ul>";
}

std::wstring RunFacts(const ProgramReport& p, const Report& r, const wchar_t* exitMeaning) {
  std::wstring out = L"<table class=\"facts\">";
  out += L"<tr><th>exit code</th><td class=\"exit-code\">" + std::to_wstring(p.run.exitCode) + L" " + Esc(exitMeaning) +
         L"</td></tr>";
  out += L"<tr><th>" + Esc(ReturnedWords(p, r)) + L" after</th><td>" + Seconds(p.run.returnedSeconds) + L"</td></tr>";
  out += L"<tr><th>whole tree ended after</th><td>" + Seconds(p.run.treeEndedSeconds) +
         (p.run.treeEnded ? L"" : L" (NOT ENDED: time limit reached)") + L"</td></tr>";
  if (!p.returnNote.empty()) {
    out += L"<tr><th>why the return comes first</th><td class=\"return-note\">" + Esc(p.returnNote) + L"</td></tr>";
  }
  out += L"<tr><th>children started</th><td>" + Num(p.created) + L" (" + Num(p.registryStarts) + L" reg.exe, " +
         Counted(p.tools.size(), L"tool", L"tools") + L"), " + Num(p.failed.size()) + L" failed to start</td></tr>";
  for (const NotDone& n : p.notDone) {
    out += L"<tr class=\"not-done\"><th>not done</th><td><b>" + Esc(n.step) + L"</b>: " + Esc(n.reason) + L"</td></tr>";
  }
  for (const std::wstring& line : p.engineLog) {
    out += L"<tr><th>the engine's log</th><td><code>" + Esc(line) + L"</code></td></tr>";
  }
  return out + L"</table>";
}

std::wstring EnvironmentTable(const Report& r) {
  auto cell = [](const std::optional<std::wstring>& value) {
    return value ? L"<code>" + Esc(*value) + L"</code>" : std::wstring(L"<span class=\"none\">not set</span>");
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
  out += L"<h3>Child starts over time</h3>" + Timeline(c, r);
  out += L"<h3>Start menu</h3>";
  for (const Shortcut& s : c.shortcuts) out += ShortcutTable(s);
  if (c.shortcuts.empty()) out += L"<p class=\"not-done\">Shortcut: " + Esc(c.noShortcut) + L"</p>";
  out += L"<details><summary>What the trace says about it</summary>" + List(c.startMenuEvents) + L"</details>";
  std::vector<std::pair<std::wstring, std::wstring>> paths;
  AddPaths(c.foldersCreated, L"added", &paths);
  AddPaths(c.filesPlaced, L"added", &paths);
  AddPaths(c.recordFolders, L"records", &paths);
  out += L"<h3>Start menus and files: " + Counted(c.foldersCreated.size(), L"folder", L"folders") + L" created, " +
         Counted(c.filesPlaced.size(), L"file", L"files") + L" placed</h3>" + PathTree(paths);
  if (!r.engine.empty()) {
    std::vector<std::pair<std::wstring, std::wstring>> package;
    AddPaths(c.packageFolders, L"package", &package);
    AddPaths(c.packageFiles, L"package", &package);
    out += L"<details><summary>What the package laid: " + Counted(c.packageFolders.size(), L"folder", L"folders") +
           L" and " + Counted(c.packageFiles.size(), L"file", L"files") + L"</summary>" + PathTree(package) +
           L"</details>";
  }
  out += L"<details><summary>The " + Counted(c.tools.size(), L"tool start", L"tool starts") + L"</summary>" +
         List(c.tools) + L"</details>";
  if (!c.failed.empty()) out += L"<h3>Failed to start</h3>" + List(c.failed);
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
  out += L"<h3>Child starts over time</h3>" + Timeline(u, r);
  out += L"<h3>What stays by design, and why</h3><table class=\"kept-by-design\"><tr><th>why</th><th>what</th></tr>";
  std::vector<std::wstring> reasons;
  for (const RegistryEntry& e : u.keptByDesign) {
    if (std::find(reasons.begin(), reasons.end(), e.why) == reasons.end()) reasons.push_back(e.why);
  }
  for (const std::wstring& why : reasons) {
    out += L"<tr><td class=\"why\">" + Esc(why) + L"</td><td>";
    for (const RegistryEntry& e : u.keptByDesign) {
      if (e.why == why) out += L"<code>" + Breakable(e.key + L"  " + ShownName(e.name)) + L"</code><br>";
    }
    out += L"</td></tr>";
  }
  if (!u.filesKept.empty()) {
    out += L"<tr><td class=\"why\">the fonts stay installed, and the add-in libraries and configuration files stay with "
           L"the suite's shared folders</td><td>";
    for (const std::wstring& file : u.filesKept) out += L"<code>" + Esc(file) + L"</code><br>";
    out += L"</td></tr>";
  }
  out += L"</table>";
  out += L"<h3>Start menu</h3>";
  for (const NotDone& n : u.notDone) {
    if (n.step == L"the shortcut's removal") out += L"<p class=\"not-done\">Nothing removed: " + Esc(n.reason) + L"</p>";
  }
  out += L"<details><summary>What the trace says about it</summary>" + List(u.startMenuEvents) + L"</details>";
  std::vector<std::pair<std::wstring, std::wstring>> paths;
  AddPaths(u.foldersRemoved, L"removed", &paths);
  AddPaths(u.engineFoldersRemoved, L"engine-removed", &paths);
  AddPaths(u.filesRemoved, L"removed", &paths);
  AddPaths(u.filesKept, L"kept", &paths);
  AddPaths(u.foldersKept, L"kept", &paths);
  AddPaths(u.recordFolders, L"records", &paths);
  AddPaths(u.foldersRemaining, L"remains", &paths);
  AddPaths(u.filesRemaining, L"remains", &paths);
  out += L"<h3>Start menus and files: " + Counted(u.foldersRemoved.size(), L"folder", L"folders") + L" and " +
         Counted(u.filesRemoved.size(), L"file", L"files") + L" removed" +
         (r.engine.empty() ? L"" : L" (and " + Counted(u.engineFoldersRemoved.size(), L"folder", L"folders") +
                                       L" by the engine)") +
         L", " + std::to_wstring(u.foldersRemaining.size() + u.filesRemaining.size()) + L" remain</h3>" + PathTree(paths);
  out += L"<details><summary>The " + Counted(u.tools.size(), L"tool start", L"tool starts") + L"</summary>" +
         List(u.tools) + L"</details>";
  if (!u.failed.empty()) out += L"<h3>Failed to start</h3>" + List(u.failed);
  if (r.asUser) {
    out += L"<h3>Windows would refuse these to a user who is not an administrator</h3>" + List(u.refusedToAUser);
  }
  return out + L"</section>";
}

// Every value configure stored, with what became of it; the engine's own
// apart. Filtered by key or outcome by the page's script.
std::wstring RegistrySection(const Report& r) {
  const ConfigureReport& c = r.configure;
  const UnconfigureReport& u = r.unconfigure;
  std::vector<ShownValue> values;
  for (const RegistryEntry& e : c.registrations) values.push_back({&e, false});
  if (c.releaseRoot) values.push_back({&*c.releaseRoot, false});
  size_t changed = static_cast<size_t>(std::count_if(values.begin(), values.end(), [](const ShownValue& v) { return v.entry->changed; }));
  std::wstring out = L"<section id=\"registry\"><h2>Registry: <span class=\"value-count\">" +
                     Num(c.registrations.size()) + L"</span> values" +
                     (c.releaseRoot ? L" and the release root variable" : L"") + L"</h2>";
  out += L"<p>configure: " + Num(values.size() - changed) + L" added, " + Num(changed) + L" changed. unconfigure: " +
         Num(u.removed.size()) + L" removed, " + Num(u.keptByDesign.size()) + L" kept by design, " +
         Num(u.remains.size()) + L" remain otherwise.</p>";
  out += L"<div class=\"filter needs-script\" hidden><label>Filter by key or value name <input type=\"search\" "
         L"id=\"filter-key\" autocomplete=\"off\"></label><fieldset><legend class=\"n\">outcome</legend>";
  for (const auto& choice : std::vector<std::pair<const wchar_t*, const wchar_t*>>{
           {L"", L"all"}, {L"added", L"added"}, {L"changed", L"changed"}, {L"removed", L"removed"},
           {L"kept", L"kept by design"}, {L"remains", L"REMAINS"}}) {
    out += L"<label><input type=\"radio\" name=\"outcome\" value=\"" + std::wstring(choice.first) + L"\"" +
           (choice.first[0] == L'\0' ? L" checked" : L"") + L"> " + choice.second + L"</label>";
  }
  size_t all = values.size() + c.engineValues.size();
  out += L"</fieldset><span id=\"filter-count\" class=\"n\">" + Num(all) + L" of " + Num(all) +
         L" values shown</span></div>";
  out += RegistryTables(values);
  if (!r.engine.empty()) {
    std::vector<ShownValue> engine;
    for (const RegistryEntry& e : c.engineValues) engine.push_back({&e, true});
    out += L"<details class=\"engine-values\"><summary>The installer engine's own values (its records of the "
           L"package): " +
           Num(c.engineValues.size()) + L"</summary>" + RegistryTables(engine) + L"</details>";
  }
  return out + L"</section>";
}

}  // namespace

std::wstring HtmlReport(const Report& r) {
  const std::string script = kScript;
  const std::wstring hash = Sha256Base64(script);
  std::wstring page =
      L"<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      L"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      // Nothing is fetched and only the page's own script runs: no request
      // to anywhere, no other script of any origin or inline, no handler
      // attribute; the page's own style.
      L"<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src " +
      (hash.empty() ? L"'none'" : L"'sha256-" + hash + L"'") +
      L"; style-src 'unsafe-inline'; img-src 'none'; form-action 'none'; base-uri 'none'\">"
      L"<title>" +
      Esc(r.title) + L"</title><style>" + kStyle + L"</style></head><body>";
  page += L"<h1>" + Esc(r.title) + L"</h1><div class=\"verdicts\">" + Verdict(r.configure) + Verdict(r.unconfigure) +
          L"</div>";
  page += L"<nav class=\"toolbar\"><a href=\"#configure\">configure</a><a href=\"#unconfigure\">unconfigure "
          L"-INSTALL</a><a href=\"#registry\">registry</a><span class=\"needs-script\" hidden><button type=\"button\" "
          L"id=\"open-all\">Open all</button> <button type=\"button\" id=\"close-all\">Close all</button></span></nav>";
  page += L"<table class=\"setting\">";
  page += L"<tr><th>sample installation</th><td><code>" + Esc(r.installRoot) + L"</code></td></tr>";
  page += L"<tr><th>run by</th><td>" + Esc(r.runBy) + L"</td></tr>";
  page += L"<tr><th>run as</th><td>" + std::wstring(r.asUser ? L"a user who is not an administrator" : L"an administrator") +
          (r.skipNgen ? L", SKIPNGEN=1" : L"") + L"</td></tr>";
  if (!r.relinfo.empty()) page += L"<tr><th>release information</th><td><code>" + Esc(r.relinfo) + L"</code></td></tr>";
  if (r.reusedPrefix) {
    page += L"<tr><th>prefix</th><td>used before: the counts show only what changed since the previous run</td></tr>";
  }
  page += L"</table><h3>Environment stores</h3>" + EnvironmentTable(r);
  page += ConfigureSection(r) + UnconfigureSection(r) + RegistrySection(r);
  return page + L"<script>" + ktr::Widen(script) + L"</script></body></html>";
}

}  // namespace demo
