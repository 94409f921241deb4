#!/usr/bin/env python3
"""Checks the demo's page as a browser rendered it (Chromium's --dump-dom)
against the JSON report of the same run: both verdicts, the number of
registry values, one timeline mark per start of each program with the
program's return and the end of its tree marked, both environment stores,
the reasons of what stays by design, and under an engine its exit codes and
log lines. With --hostile FOLDER-NAME-PART the run's start-menu folder name
held markup: the page must show it as text, hold no element made of it, and
no script may have run (the title is the page's own, no marker is set).

    demo_page_check.py DOM.html REPORT.json [--hostile TEXT]
"""
import html.parser
import json
import sys

TITLE = "KRMX configure and unconfigure: what they did"


class Dom(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []          # (tag, attributes) of the open elements
        self.texts = {}          # class -> texts of elements with that class
        self.tags = {}           # tag -> count
        self.attributes = set()  # every attribute name seen
        self.title = ""
        self.timelines = []      # {"program":..., "starts":..., "marks":..., "returned":..., "treeend":...}
        self.text = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags[tag] = self.tags.get(tag, 0) + 1
        self.attributes.update(attrs)
        classes = (attrs.get("class") or "").split()
        if tag == "svg" and "timeline" in classes:
            self.timelines.append({"program": attrs.get("data-program"), "starts": int(attrs.get("data-starts", -1)),
                                   "marks": 0, "failed": 0, "returned": 0, "treeend": 0})
        if tag == "line" and self.timelines and any(t == "svg" for t, _ in self.stack):
            timeline = self.timelines[-1]
            if "start" in classes:
                timeline["marks"] += 1
                timeline["failed"] += "failed" in classes
            timeline["returned"] += "returned" in classes
            timeline["treeend"] += "treeend" in classes
        if tag not in ("br", "meta", "img", "input", "link"):
            self.stack.append((tag, classes))

    def handle_endtag(self, tag):
        while self.stack:
            open_tag, _ = self.stack.pop()
            if open_tag == tag:
                break

    def handle_data(self, data):
        self.text.append(data)
        if self.stack and self.stack[-1][0] == "title" and any(t == "head" for t, _ in self.stack):
            self.title += data
        for _, classes in self.stack:
            for c in classes:
                self.texts.setdefault(c, []).append(data)


def joined(dom, cls):
    return "".join(dom.texts.get(cls, []))


def check(dom_text, report, hostile):
    dom = Dom()
    dom.feed(dom_text)
    problems = []

    def expect(what, got, want):
        if got != want:
            problems.append("%s: the page has %r, the report %r" % (what, got, want))

    expect("title", dom.title, TITLE)
    c, u = report["configure"], report["unconfigure"]
    expect("verdicts", dom.texts.get("verdict-text"), [c["verdict"], u["verdict"]])
    expect("values added or changed", joined(dom, "value-count"), str(len(c["registry"])))
    expect("timelines", [t["program"] for t in dom.timelines], [c["title"], u["title"]])
    for timeline, program in zip(dom.timelines, (c, u)):
        name = program["title"]
        expect(name + ": starts on the timeline", timeline["starts"], len(program["starts"]))
        expect(name + ": one mark per start", timeline["marks"], len(program["starts"]))
        expect(name + ": marks of failed starts", timeline["failed"], len(program["failedStarts"]))
        expect(name + ": starts created", timeline["marks"] - timeline["failed"], program["childrenStarted"])
        expect(name + ": the return and the tree's end marked", (timeline["returned"], timeline["treeend"]), (1, 1))
    text = "".join(dom.text)
    for store in report["environment"]:
        if store["key"] not in text:
            problems.append("the environment store %s is not shown" % store["key"])
    for why in {e["why"] for e in u["keptByDesign"]}:
        if why not in joined(dom, "why"):
            problems.append("the reason %r of what stays by design is not shown" % why)
    if report["installer"] is not None:
        expect("exit codes", [t.split(" ")[0] for t in dom.texts.get("exit-code", [])],
               [str(c["exitCode"]), str(u["exitCode"])])
        for line in c["engineLog"] + u["engineLog"]:
            if line not in text:
                problems.append("the engine's line %r is not shown" % line)
    if hostile is not None:
        if hostile not in text:
            problems.append("the hostile folder name is not shown as text")
        for tag in ("script", "img", "textarea", "iframe", "object"):
            if dom.tags.get(tag):
                problems.append("the page holds a <%s> element: markup from the installation was not escaped" % tag)
        for attribute in ("data-pwned", "onerror"):
            if attribute in dom.attributes:
                problems.append("an attribute %s made of the installation's text is on the page" % attribute)
    return problems


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        dom_text = f.read()
    with open(sys.argv[2], encoding="utf-8") as f:
        report = json.load(f)
    hostile = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--hostile" else None
    problems = check(dom_text, report, hostile)
    for problem in problems:
        print("the page: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
