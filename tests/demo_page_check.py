#!/usr/bin/env python3
"""Checks the demo's page in headless Chromium, opened from disk without
network, against the JSON report of the same run, in groups:

- what it says: the title naming the run, both verdicts, the number of
  registry values, one timeline mark per start of each program with the
  return and the end of its tree marked, both environment stores, the
  reasons of what stays by design, the steps not done, and under an engine
  its exit codes and log lines;
- the registry: one table per root with the same headed columns, aligned
  from one root to the next, a row per value in natural order (numbers as
  numbers), colour on tags and cells and never on a whole row;
- its layout at 800 and 1400 pixels: no horizontal scroll, a timeline as
  wide as its window with an axis in seconds and a legend whose swatches are
  the marks' own and whose words are the facts table's;
- its one script under its content policy: the policy admits exactly that
  script by its digest, which then opens and closes everything and filters
  the registry by key and by outcome, while a script or handler put into
  the page does not run;
- the reader's dark scheme changes the colours;
- printed to PDF (read back with pdftotext) with everything closed and a
  filter that hides every value: every value's key, name, view, type and
  data are there, and in black and white each mark of the timeline still
  differs from the others by its shape.

With --hostile FOLDER-NAME-PART the run's start-menu folder name held
markup: the page must show it as text, hold no element made of it, and no
script of it may have run. With --screenshots DIR the page is also saved as
PNGs at 1400 and 800 pixels, light and dark, for a person to look at.

    demo_page_check.py PAGE.html REPORT.json [--hostile TEXT] [--screenshots DIR]
"""
import argparse
import base64
import hashlib
import html.parser
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium_pipe import BrowserFailure, Chromium  # noqa: E402
from demo_report_check import natural, plurals_after_one, shown  # noqa: E402

COLUMNS = ["key", "value", "view", "type", "before", "after configure", "what unconfigure does"]
VIEW32 = "[32-bit view] "


class Dom(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []          # (tag, classes) of the open elements
        self.texts = {}          # class -> texts of elements with that class
        self.tags = {}           # tag -> count
        self.attributes = set()  # every attribute name seen
        self.title = ""
        self.timelines = []      # {"program":..., "starts":..., "marks":..., "returned":..., "treeend":...}
        self.text = []
        self.scripts = []        # the text of each script element

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags[tag] = self.tags.get(tag, 0) + 1
        self.attributes.update(attrs)
        classes = (attrs.get("class") or "").split()
        if tag == "figure" and "timeline" in classes:
            self.timelines.append({"program": attrs.get("data-program"), "starts": int(attrs.get("data-starts", -1)),
                                   "marks": 0, "failed": 0, "returned": 0, "treeend": 0})
        in_plot = any("timeline" in c for t, c in self.stack if t == "figure") and \
            not any("legend" in c for _, c in self.stack)
        if tag == "line" and self.timelines and in_plot:
            timeline = self.timelines[-1]
            if "start" in classes:
                timeline["marks"] += 1
                timeline["failed"] += "failed" in classes
            timeline["returned"] += "returned" in classes
            timeline["treeend"] += "treeend" in classes
        if tag == "script":
            self.scripts.append("")
        if tag not in ("br", "meta", "img", "input", "link", "col", "wbr"):
            self.stack.append((tag, classes))

    def handle_endtag(self, tag):
        while self.stack:
            open_tag, _ = self.stack.pop()
            if open_tag == tag:
                break

    def handle_data(self, data):
        if self.stack and self.stack[-1][0] == "script":
            self.scripts[-1] += data
            return
        self.text.append(data)
        if self.stack and self.stack[-1][0] == "title" and any(t == "head" for t, _ in self.stack):
            self.title += data
        for _, classes in self.stack:
            for c in classes:
                self.texts.setdefault(c, []).append(data)


def joined(dom, cls):
    return "".join(dom.texts.get(cls, []))


class Problems(list):
    def expect(self, what, got, want):
        if got != want:
            self.append("%s: the page has %r, the report %r" % (what, got, want))


def registry_rows(report):
    """The values the registry tables show, as the report holds them."""
    c = report["configure"]
    rows = list(c["registry"]) + ([dict(c["releaseRoot"], **{"kind": "root"})] if c["releaseRoot"] else [])
    return rows, list(c["engineValues"])


def row_cells(e):
    """The first cells of a value's row: its key below the root, name, view and type."""
    key = e["key"].replace(VIEW32, "")
    return [key[key.find("\\") + 1:] if "\\" in key else "", shown(e["name"]),
            "32-bit" if e["key"].startswith(VIEW32) else "64-bit", e["type"]]


def check_content(dom, page_source, report, hostile, problems):
    c, u = report["configure"], report["unconfigure"]
    problems.expect("title", dom.title, report.get("title"))
    problems.expect("verdicts", dom.texts.get("verdict-text"), [c["verdict"], u["verdict"]])
    problems.expect("values added or changed", joined(dom, "value-count"), str(len(c["registry"])))
    problems.expect("timelines", [t["program"] for t in dom.timelines], [c["title"], u["title"]])
    for timeline, program in zip(dom.timelines, (c, u)):
        name = program["title"]
        problems.expect(name + ": starts on the timeline", timeline["starts"], len(program["starts"]))
        problems.expect(name + ": one mark per start", timeline["marks"], len(program["starts"]))
        problems.expect(name + ": marks of failed starts", timeline["failed"], len(program["failedStarts"]))
        problems.expect(name + ": starts created", timeline["marks"] - timeline["failed"], program["childrenStarted"])
        problems.expect(name + ": the return and the tree's end marked", (timeline["returned"], timeline["treeend"]),
                        (1, 1))
    text = "".join(dom.text)
    for store in report["environment"]:
        if store["key"] not in text:
            problems.append("the environment store %s is not shown" % store["key"])
    for why in {e["why"] for e in u["keptByDesign"]}:
        if why not in joined(dom, "why"):
            problems.append("the reason %r of what stays by design is not shown" % why)
    for program in (c, u):
        for step in program.get("notDone", []):
            if step["reason"] not in joined(dom, "not-done"):
                problems.append("%s: the step not done %r is not shown with its reason" % (program["title"], step["step"]))
        if program.get("returnNote") and program["returnNote"] not in joined(dom, "return-note"):
            problems.append("%s: why it returns before its tree ends is not shown" % program["title"])
    for phrase in plurals_after_one(text):
        problems.append("a count of one with a plural: %r" % phrase)
    if report["installer"] is not None:
        problems.expect("exit codes", [t.split(" ")[0] for t in dom.texts.get("exit-code", [])],
                        [str(c["exitCode"]), str(u["exitCode"])])
        for line in c["engineLog"] + u["engineLog"]:
            if line not in text:
                problems.append("the engine's line %r is not shown" % line)
    # The page's one script is its own: the last element, admitted by its digest.
    if len(dom.scripts) != 1 or not page_source.rstrip().endswith("</script></body></html>"):
        problems.append("the page holds %d scripts, not its own one at its end" % len(dom.scripts))
    if hostile is not None:
        if hostile not in text:
            problems.append("the hostile folder name is not shown as text")
        for tag in ("img", "textarea", "iframe", "object"):
            if dom.tags.get(tag):
                problems.append("the page holds a <%s> element: markup from the installation was not escaped" % tag)
        for attribute in ("data-pwned", "onerror"):
            if attribute in dom.attributes:
                problems.append("an attribute %s made of the installation's text is on the page" % attribute)
        if any(hostile in script for script in dom.scripts):
            problems.append("the hostile folder name is inside a script")


TABLES = """(() => Array.from(document.querySelectorAll('table.registry')).map(t => ({
  root: t.closest('details.root') ? t.closest('details.root').getAttribute('data-root') : null,
  engine: t.closest('details.engine-values') !== null,
  headers: Array.from(t.querySelectorAll('thead th')).map(th => th.textContent.trim()),
  lefts: Array.from(t.querySelectorAll('thead th')).map(th => Math.round(th.getBoundingClientRect().left)),
  rows: Array.from(t.querySelectorAll('tr.value')).map(r => ({
    key: r.getAttribute('data-key'), name: r.getAttribute('data-name'),
    cells: Array.from(r.cells).map(td => td.textContent.replace(/\\s+/g, ' ').trim()),
    background: getComputedStyle(r).backgroundColor,
    struck: Array.from(r.cells).some(td => getComputedStyle(td).textDecorationLine.indexOf('line-through') >= 0),
  })),
})))()"""


def check_registry(page, report, problems):
    tables = page.evaluate(TABLES)
    values, engine = registry_rows(report)
    for group, want in (("configure's", values), ("the engine's", engine)):
        shown_tables = [t for t in tables if t["engine"] == (group == "the engine's")]
        roots = sorted({e["key"].replace(VIEW32, "").split("\\")[0] for e in want})
        problems.expect(group + " registry tables, one per root", [t["root"] for t in shown_tables], roots)
        for table in shown_tables:
            problems.expect(group + " columns of %s" % table["root"], table["headers"], COLUMNS)
        if shown_tables and any(t["lefts"] != shown_tables[0]["lefts"] for t in shown_tables):
            problems.append("%s tables' columns do not line up: %s" % (group, [t["lefts"] for t in shown_tables]))
        rows = [r for t in shown_tables for r in t["rows"]]
        got = sorted((r["key"], r["name"]) for r in rows)
        problems.expect(group + " values in the tables", got, sorted((e["key"], e["name"]) for e in want))
        for table in shown_tables:
            order = [(natural(r["key"].replace(VIEW32, "")), natural(r["name"])) for r in table["rows"]]
            if order != sorted(order):
                at = next(i for i in range(1, len(order)) if order[i] < order[i - 1])
                problems.append("%s rows of %s not in natural order: %r before %r" % (
                    group, table["root"], table["rows"][at - 1]["key"], table["rows"][at]["key"]))
        data = {(e["key"], e["name"]): e for e in want}
        for row in rows:
            e = data.get((row["key"], row["name"]))
            if e is None:
                continue
            expected = row_cells(e)
            if row["cells"][:4] != expected or " ".join(e["data"].split()) not in row["cells"][5]:
                problems.append("the row of %s %s shows %r, not %r and %r" % (row["key"], shown(row["name"]),
                                                                              row["cells"], expected, e["data"]))
            if e.get("atRemoval") and e["atRemoval"] not in row["cells"][6]:
                problems.append("the row of %s %s does not say what unconfigure does" % (row["key"], shown(row["name"])))
            if row["background"] not in ("rgba(0, 0, 0, 0)", "transparent") or row["struck"]:
                problems.append("the row of %s %s is coloured or struck through as a whole" % (row["key"], row["name"]))
    # The order a reader expects, in the report itself: below one key,
    # Korvane.3.x before Korvane.10.x.
    keys = [e["key"] for e in values]
    for i, key in enumerate(keys):
        three = re.search(r"\\Korvane\.3\.\d", key)
        if three is None:
            continue
        tens = [k for k in keys[:i] if re.match(re.escape(key[:three.start()]) + r"\\Korvane\.1\d\.", k)]
        if tens:
            problems.append("the report lists %s after %s" % (key, tens[0]))
            break


LAYOUT = """(() => {
  const figure = document.querySelector('.timeline');
  const plot = figure.querySelector('.tl-plot svg') || figure;
  const body = document.body.getBoundingClientRect();
  const line = (selector) => { const e = figure.querySelector(selector); if (!e) return null;
    const s = getComputedStyle(e); return [s.stroke, s.strokeWidth, s.strokeDasharray]; };
  const facts = Array.from(document.querySelectorAll('section#configure table.facts th')).map(th => th.textContent);
  return {
    figure: figure.getBoundingClientRect().width, body: body.width,
    plot: plot.getBoundingClientRect().width,
    ticks: Array.from(figure.querySelectorAll('text.tick')).map(t => t.textContent),
    legend: Array.from(figure.querySelectorAll('figcaption.legend > span')).map(s => ({
      text: s.textContent, swatch: s.querySelector('svg.swatch line') ?
        (() => { const l = s.querySelector('svg.swatch line'); const st = getComputedStyle(l);
                 return {cls: l.getAttribute('class'), style: [st.stroke, st.strokeWidth, st.strokeDasharray]}; })() : null })),
    marks: {'start': line('.tl-plot line.start:not(.failed)'), 'start failed': line('.tl-plot line.start.failed'),
            'returned': line('.tl-plot line.returned'), 'treeend': line('.tl-plot line.treeend')},
    facts: facts,
  };
})()"""


def check_layout(page, width, report, problems):
    scroll = page.evaluate("[document.documentElement.scrollWidth, document.documentElement.clientWidth]")
    if scroll[0] > scroll[1]:
        problems.append("at %d pixels the page scrolls sideways: %d pixels wide in a window of %d" % (
            width, scroll[0], scroll[1]))
    layout = page.evaluate(LAYOUT)
    if layout["figure"] < 0.98 * layout["body"] or layout["plot"] < 0.6 * layout["figure"]:
        problems.append("at %d pixels the timeline is %d pixels wide (its plot %d) in a page of %d" % (
            width, layout["figure"], layout["plot"], layout["body"]))
    seconds = [t for t in layout["ticks"] if re.fullmatch(r"\d+(\.\d+)? s", t)]
    numbers = [float(t[:-2]) for t in seconds]
    if len(seconds) < 3 or seconds != layout["ticks"] or numbers != sorted(numbers) or numbers[0] != 0:
        problems.append("the time axis is not marked in seconds from 0: %r" % layout["ticks"])
    returned = next((f[:-len(" after")] for f in layout["facts"] if f.endswith("returned after")), None)
    swatches = {item["swatch"]["cls"]: item for item in layout["legend"] if item["swatch"]}
    for cls, style in layout["marks"].items():
        item = swatches.get(cls)
        if item is None:
            problems.append("the timeline's legend has no swatch for its %s marks" % cls)
        elif style is not None and item["swatch"]["style"] != style:
            problems.append("the legend's %s swatch %r is not drawn as its marks %r" % (cls, item["swatch"]["style"], style))
    legend_return = swatches.get("returned", {}).get("text", "")
    if returned is None or not legend_return.startswith(returned + " ("):
        problems.append("the legend says %r where the facts say %r" % (legend_return, returned))
    if report["installer"] is not None and returned != "the engine returned":
        problems.append("under an engine the facts say %r, not 'the engine returned'" % returned)


COLOURS = """(() => { const tag = document.querySelector('tr.value .tag');
  return [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).color,
          tag ? getComputedStyle(tag).backgroundColor : null,
          getComputedStyle(document.querySelector('.timeline')).backgroundColor]; })()"""


def luminance(colour):
    parts = [float(x) for x in re.findall(r"[\d.]+", colour)[:3]]
    return (0.2126 * parts[0] + 0.7152 * parts[1] + 0.0722 * parts[2]) / 255 if len(parts) == 3 else None


def check_dark(light, dark, problems):
    names = ["the page's background", "its text", "a tag", "the timeline"]
    for name, a, b in zip(names, light, dark):
        if a == b:
            problems.append("in the dark scheme %s keeps its colour %s" % (name, a))
    if luminance(dark[0]) is None or luminance(dark[0]) > 0.2 or luminance(dark[1]) < 0.6:
        problems.append("the dark scheme is not light text on a dark page: %s on %s" % (dark[1], dark[0]))


def run_script_checks(page, report, problems):
    """The controls, used as a reader uses them: real clicks and typing."""
    policy = page.evaluate("document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content")
    script = page.evaluate("Array.from(document.scripts).map(s => s.textContent)")
    digest = base64.b64encode(hashlib.sha256(script[0].encode("utf-8")).digest()).decode() if len(script) == 1 else None
    directives = {d.split()[0]: d.split()[1:] for d in policy.split(";") if d.strip()}
    if directives.get("script-src") != ["'sha256-%s'" % digest] or directives.get("default-src") != ["'none'"]:
        problems.append("the content policy %r does not admit exactly the page's script (sha256-%s)" % (policy, digest))
    problems.extend("on opening, the page logged: " + p for p in page.console_problems())

    count = "document.querySelectorAll('details').length"
    opened = "document.querySelectorAll('details[open]').length"
    total = page.evaluate(count)
    page.click("#close-all")
    if page.evaluate(opened) != 0:
        problems.append("after Close all %d of %d sections are open" % (page.evaluate(opened), total))
    page.click("#open-all")
    if page.evaluate(opened) != total:
        problems.append("after Open all %d of %d sections are open" % (page.evaluate(opened), total))

    visible = """Array.from(document.querySelectorAll('tr.value')).filter(r => r.offsetParent !== null)
                 .map(r => [r.getAttribute('data-key'), r.getAttribute('data-name'), r.getAttribute('data-outcome')])"""
    values, engine = registry_rows(report)
    every = len(values) + len(engine)
    wanted = next((e["key"] for e in values if re.search(r"Korvane\.1\d\.", e["key"])), values[0]["key"])
    needle = re.search(r"Korvane\.1\d\.", wanted).group(0) if "Korvane." in wanted else wanted
    page.type("#filter-key", needle.lower())
    rows = page.evaluate(visible)
    want = [e for e in values + engine if needle.lower() in (e["key"] + "\\" + e["name"]).lower()]
    if sorted((r[0], r[1]) for r in rows) != sorted((e["key"], e["name"]) for e in want) or not rows:
        problems.append("filtered by %r the page shows %d values, not the %d whose key holds it" % (
            needle, len(rows), len(want)))
    counter = page.evaluate("document.getElementById('filter-count').textContent")
    if counter != "%d of %d values shown" % (len(want), every):
        problems.append("filtered by %r the count says %r" % (needle, counter))
    page.type("#filter-key", "")
    page.click('input[name="outcome"][value="kept"]')
    rows = page.evaluate(visible)
    kept = report["unconfigure"]["keptByDesign"]
    if sorted((r[0], r[1]) for r in rows) != sorted((e["key"], e["name"]) for e in kept):
        problems.append("filtered to the values kept by design the page shows %d, not %d" % (len(rows), len(kept)))
    page.click('input[name="outcome"][value=""]')
    if len(page.evaluate(visible)) != every:
        problems.append("with the filter cleared the page shows %d of %d values" % (len(page.evaluate(visible)), every))

    # Nothing else runs: a script or a handler put into the page is refused.
    ran = page.evaluate("""(() => { window.ktrRan = 0;
        const s = document.createElement('script'); s.textContent = 'window.ktrRan = 1'; document.body.appendChild(s);
        document.body.setAttribute('onclick', 'window.ktrRan = 2'); document.body.click();
        return window.ktrRan; })()""")
    if ran != 0:
        problems.append("a script put into the page ran (%r): the content policy does not hold" % ran)


def pdf_text(pdf):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(pdf)
        f.flush()
        out = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", f.name, "-"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=120)
    if out.returncode != 0:
        raise BrowserFailure("pdftotext failed: %s" % out.stderr.decode("utf-8", "replace"))
    return out.stdout.decode("utf-8")


def check_print(page, report, problems):
    """Printed with every section closed and a filter that hides every value."""
    try:
        page.click("#close-all")
        page.type("#filter-key", "no value is named like this")
    except BrowserFailure as failure:
        problems.append("printed: %s; printed with its sections closed as they are" % failure)
        page.evaluate("document.querySelectorAll('details').forEach(d => { d.open = false; })")
    text = re.sub(r"\s+", "", pdf_text(page.pdf()))
    values, engine = registry_rows(report)
    missing, absent = [], [e for e in values + engine if re.sub(r"\s+", "", e["data"]) not in text]
    if absent:
        problems.append("printed, the data of %d of %d values is not there at all, first %s %s" % (
            len(absent), len(values) + len(engine), absent[0]["key"], shown(absent[0]["name"])))
    for e in values + engine:
        before = (e["before"]["data"] if e.get("before") else "none")
        row = "".join(row_cells(e) + [before, e["data"]])
        if re.sub(r"\s+", "", row) not in text:
            missing.append("%s %s" % (e["key"], shown(e["name"])))
    if missing:
        problems.append("printed, %d of %d values lack a row with their key, name, view, type and data, first %s" % (
            len(missing), len(values) + len(engine), missing[0]))
    for program in (report["configure"], report["unconfigure"]):
        for line in program["toolStarts"] + program["startMenuEvents"]:
            if re.sub(r"\s+", "", line) not in text:
                problems.append("printed, %s's %r is missing" % (program["title"], line[:80]))
                break
    page.media(media="print")
    shapes = page.evaluate("""Array.from(document.querySelectorAll('figure.timeline')[0].querySelectorAll('svg.swatch line')).map(l => {
        const s = getComputedStyle(l); return [l.getAttribute('class'), s.strokeWidth, s.strokeDasharray]; })""")
    looks = [tuple(s[1:]) for s in shapes]
    if len(set(looks)) != len(looks):
        problems.append("printed in black, the timeline's marks cannot be told apart: %r" % shapes)
    page.media()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("json")
    parser.add_argument("--hostile")
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    with open(args.json, encoding="utf-8") as f:
        report = json.load(f)
    problems = Problems()

    def group(what, check, *check_args):
        """One group of checks; a page that lacks what it needs fails that group alone."""
        try:
            check(*check_args)
        except BrowserFailure as failure:
            problems.append("%s: %s" % (what, failure))

    with open(args.page, encoding="utf-8") as f:
        raw = f.read()
    try:
        with Chromium() as browser:
            for width in (1400, 800):
                page = browser.open(args.page, width)
                if width == 1400:
                    dom = Dom()
                    dom.feed(page.evaluate("document.documentElement.outerHTML"))
                    check_content(dom, raw, report, args.hostile, problems)
                    group("the registry", check_registry, page, report, problems)
                group("the layout at %d pixels" % width, check_layout, page, width, report, problems)
                if width == 800:
                    light = page.evaluate(COLOURS)
                    page.media(dark=True)
                    check_dark(light, page.evaluate(COLOURS), problems)
                    page.media()
            page = browser.open(args.page, 1000)
            group("the script", run_script_checks, page, report, problems)
            if args.hostile is not None:
                marks = page.evaluate("[document.title, document.documentElement.getAttribute('data-pwned')]")
                if marks != [report.get("title"), None]:
                    problems.append("a script of the installation's text ran: %r" % marks)
            group("printed", check_print, browser.open(args.page, 1000), report, problems)
            if args.screenshots:
                os.makedirs(args.screenshots, exist_ok=True)
                for width in (1400, 800):
                    for dark in (False, True):
                        shot = browser.open(args.page, width, dark=dark).screenshot(full=False)
                        name = "page-%d-%s.png" % (width, "dark" if dark else "light")
                        with open(os.path.join(args.screenshots, name), "wb") as f:
                            f.write(shot)
    except BrowserFailure as failure:
        problems.append("the browser: %s" % failure)
    for problem in problems:
        print("the page: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
