#!/usr/bin/env python3
"""Reads the demo's JSON report back and finds in it everything its text
report says, line by line: every count, time, value, path, shortcut field,
command line and engine line. A line of the text that no rule here knows
fails too, so that the text cannot say something the JSON leaves out.

    demo_report_check.py REPORT.txt REPORT.json [README.md]

With the README, the reason of each value kept by design must also stand
in the README's list of what unconfigure leaves behind (backticks and line
breaks aside).
"""
import json
import re
import sys


class Mismatch(Exception):
    pass


def secs(value):
    return "%.2f s" % value


def shown(name):
    return name if name else "(default)"


def entry_text(e):
    return "%s  %s = %s" % (e["key"], shown(e["name"]), e["data"])


class Text:
    def __init__(self, lines):
        self.lines = lines
        self.at = 0

    def peek(self):
        return self.lines[self.at] if self.at < len(self.lines) else None

    def take(self, pattern=None):
        line = self.peek()
        if line is None:
            raise Mismatch("the text ends early%s" % (", expecting " + pattern if pattern else ""))
        self.at += 1
        if pattern is None:
            return line
        m = re.fullmatch(pattern, line)
        if not m:
            raise Mismatch("line %d: %r is not %r" % (self.at, line, pattern))
        return m

    def blank(self):
        self.take("")


def same(what, text_value, json_value):
    if str(text_value) != str(json_value):
        raise Mismatch("%s: the text says %r, the JSON %r" % (what, text_value, json_value))


def listed(t, title, items, mark=""):
    """'<title>: N' and then one '  <mark><item>' line per item, in order."""
    m = t.take(re.escape(title) + r": (\d+)")
    same(title, m.group(1), len(items))
    for item in items:
        same(title, t.take(), "  " + mark + item)


def timing(t, p, packaged, engine_what):
    m = t.take(r"(It|The installer|The removal) returned after ([0-9.]+ s); its whole tree of children had ended "
               r"after ([0-9.]+ s)( \(NOT ENDED: time limit reached\))?\.")
    same("who returned", m.group(1), engine_what if packaged else "It")
    same("returned after", m.group(2), secs(p["returnedSeconds"]))
    same("tree ended after", m.group(3), secs(p["treeEndedSeconds"]))
    same("tree ended", m.group(4) is None, p["treeEnded"])
    for line in p["engineLog"]:
        same("engine log", t.take(), "The engine's log: " + line)


def starts(t, p, registry_field, registry_words):
    m = t.take(r"Child processes started: (\d+) \((\d+) reg\.exe (%s)(,? [^;]*)?; (\d+) tool starts\):" % registry_words)
    same("children started", m.group(1), p["childrenStarted"])
    same("reg.exe starts", m.group(2), p[registry_field])
    same("tool starts", m.group(5), len(p["toolStarts"]))
    created = [s for s in p["starts"] if s["created"]]
    same("starts listed with their times", len(created), p["childrenStarted"])
    for line in p["toolStarts"]:
        same("tool start", t.take(), "  " + line)
    listed(t, "Failed to start", p["failedStarts"])


def check(text, report):
    t = Text(text.rstrip("\n").split("\n"))
    c, u = report["configure"], report["unconfigure"]
    packaged = report["installer"] is not None

    m = t.take(r"configure:   (.*) - exit code (\d+), (\d+) registry values stored, (\d+) files placed, (\d+) tools "
               r"started; whole tree ended after ([0-9.]+ s)")
    for what, got, want in [("verdict", m.group(1), c["verdict"]), ("exit code", m.group(2), c["exitCode"]),
                            ("values", m.group(3), len(c["registry"])), ("files", m.group(4), len(c["filesPlaced"])),
                            ("tools", m.group(5), len(c["toolStarts"])),
                            ("tree", m.group(6), secs(c["treeEndedSeconds"]))]:
        same("configure " + what, got, want)
    m = t.take(r"unconfigure: (.*) - exit code (\d+), (\d+) of the (\d+) values removed, (\d+) kept by design, (\d+) "
               r"other things remain; whole tree ended after ([0-9.]+ s)")
    others = len(u["remains"]) + len(u["filesRemaining"]) + len(u["foldersRemaining"])
    for what, got, want in [("verdict", m.group(1), u["verdict"]), ("exit code", m.group(2), u["exitCode"]),
                            ("removed", m.group(3), len(u["removed"])), ("of", m.group(4), u["valuesBefore"]),
                            ("kept", m.group(5), len(u["keptByDesign"])), ("others", m.group(6), others),
                            ("tree", m.group(7), secs(u["treeEndedSeconds"]))]:
        same("unconfigure " + what, got, want)
    same("both ok", c["verdict"] == "ok" and u["verdict"] == "ok", report["ok"])
    t.blank()
    same("installation", t.take(r"Sample installation: (.*)").group(1), report["installRoot"])
    same("run by", t.take(r"Run by: (.*)").group(1), report["runBy"])
    m = t.take(r"Run as: (an administrator|a user who is not an administrator)(, SKIPNGEN=1)?")
    same("as a user", m.group(1) != "an administrator", report["asUser"])
    same("SKIPNGEN", m.group(2) is not None, report["skipNgen"])
    same("release information", t.take(r"Release information: (.*)").group(1) if report["relinfo"] else None,
         report["relinfo"])
    if report["reusedPrefix"]:
        t.take(r"This prefix was used before: .*")
    t.blank()

    t.take("== configure ==")
    same("configure exit code", t.take(r"Exit code (\d+): .*").group(1), c["exitCode"])
    timing(t, c, packaged, "The installer")
    t.blank()
    listed_values = t.take(r"Registry values added or changed: (\d+)").group(1)
    same("values added or changed", listed_values, len(c["registry"]))
    last_key = None
    for e in c["registry"]:
        if e["key"] != last_key:
            same("key", t.take(), "  " + e["key"])
        last_key = e["key"]
        same("value", t.take(), "      %s  %s  %s%s" % (shown(e["name"]), e["type"], e["data"],
                                                         "   (was different)" if e["changed"] else ""))
    if c["engineValues"]:
        m = t.take(r"Values the installer engine wrote for itself \(its records of the package\): (\d+)")
        same("engine values", m.group(1), len(c["engineValues"]))
    t.blank()
    root = c["releaseRoot"]
    if root is None:
        t.take(r"Release root variable: not stored \(or unchanged\)")
    else:
        m = t.take(r"Release root variable: (\S+) = (.*)  \((machine|user) store, scope ([01])\)")
        same("release root", (m.group(1), m.group(2), m.group(3), m.group(4)),
             (root["name"], root["value"], root["scope"], "1" if root["scope"] == "machine" else "0"))
    for s in c["shortcuts"]:
        same("shortcut", t.take(), "Shortcut: " + s["path"])
        for line in ["    target " + s["target"], '    arguments "%s"' % s["arguments"],
                     "    working folder " + s["workingDirectory"], "    description " + s["description"],
                     "    icon %s,%d" % (s["icon"], s["iconIndex"]), "    show command %d" % s["showCommand"]]:
            same("shortcut " + s["path"], t.take(), line)
    listed(t, "Folders created", c["foldersCreated"])
    listed(t, "Files placed", c["filesPlaced"])
    if packaged:
        same("files the package installed", t.take(r"Files the package installed: (\d+)").group(1),
             len(c["packageFiles"]))
    t.blank()
    starts(t, c, "registryWrites", "writes")
    if report["asUser"]:
        t.blank()
        t.take(r"Windows would refuse these to a user who is not an administrator; .*")
        for line in c["refusedToAUser"]:
            same("refused to a user", t.take(), "  " + line)
    t.blank()

    t.take(re.escape("== unconfigure -INSTALL =="))
    same("unconfigure exit code", t.take(r"Exit code (\d+) \(.*\)\.").group(1), u["exitCode"])
    timing(t, u, packaged, "The removal")
    m = t.take(r"Registry values removed: (\d+) of the (\d+) configure stored \(the release root variable included\)\.")
    same("removed", (m.group(1), m.group(2)), (str(len(u["removed"])), str(u["valuesBefore"])))
    m = t.take(r"Kept by design: (\d+)")
    same("kept by design", m.group(1), len(u["keptByDesign"]))
    why = ""
    for e in u["keptByDesign"]:
        if e["why"] != why:
            why = e["why"]
            same("the reason kept by design", t.take(), "  because " + why)
        same("kept by design", t.take(), "  [kept by design] " + entry_text(e))
    for e in u["keptByDesign"]:
        if e["atRemoval"] != "kept by design" or not e["why"]:
            raise Mismatch("a value kept by design without its reason: %s" % entry_text(e))
    listed(t, "Other values that remain", [entry_text(e) for e in u["remains"]], "[REMAINS] ")
    listed(t, "Folders removed", u["foldersRemoved"])
    listed(t, "Folders that remain in the start menu", u["foldersRemaining"], "[REMAINS] ")
    listed(t, "Installation folders that stay (they hold what the design keeps, or the stand-in tools' records)",
           u["foldersStaying"])
    listed(t, "Files removed", u["filesRemoved"])
    listed(t, "Files kept by design (fonts, add-ins, configuration files)", u["filesKept"], "[kept by design] ")
    listed(t, "Other files that remain", u["filesRemaining"], "[REMAINS] ")
    starts(t, u, "registryDeletions", "deletions")
    if t.peek() is not None:
        raise Mismatch("line %d of the text is not known to this check: %r" % (t.at + 1, t.peek()))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    with open(sys.argv[2], encoding="utf-8") as f:
        report = json.load(f)
    try:
        check(text, report)
        if len(sys.argv) > 3:
            with open(sys.argv[3], encoding="utf-8") as f:
                readme = " ".join(f.read().replace("`", "").split())
            for why in sorted({e["why"] for e in report["unconfigure"]["keptByDesign"]}):
                # The README gives each reason as a sentence of its own.
                flat = " ".join(why.split())
                if flat not in readme and flat[:1].upper() + flat[1:] not in readme:
                    raise Mismatch("the README does not give the reason %r" % why)
    except Mismatch as mismatch:
        print("the JSON report does not hold what the text says: %s" % mismatch)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
