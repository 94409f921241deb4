#!/usr/bin/env python3
"""Reads the demo's JSON report back and finds in it everything its text
report says, line by line: every count, time, value, path, shortcut field,
command line, engine line and step not done. A line of the text that no
rule here knows fails too, so that the text cannot say something the JSON
leaves out. Then what the report must say of itself: the verdicts count
what they say they count (the registry values and the release root
variable apart), name each step not done with its reason (a shortcut that
was not saved among them) and, for a user who is not an administrator, what
Windows would refuse; values come in natural order (Korvane.3.x before
Korvane.10.x); the stand-in tools' records are never kept by design; a
count of one takes the singular.

    demo_report_check.py REPORT.txt REPORT.json [--readme README.md] [--like DIRECT.json]

With the README, the reason of each value kept by design must also stand
in the README's list of what unconfigure leaves behind (backticks and line
breaks aside). With the report of the programs run directly, a report
under an engine must count the same folders as configure's and
unconfigure's (the engine's own apart), the install root and its letter
case aside.
"""
import argparse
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
    if not p.get("returnNote"):
        raise Mismatch("%s: no word on why it returns before its tree ends" % p["title"])
    same("why the return comes first", t.take(r"  Why the return comes first: (.*)\.").group(1), p["returnNote"])
    for line in p["engineLog"]:
        same("engine log", t.take(), "The engine's log: " + line)


def not_done(t, p):
    listed(t, "Steps not done", ["%s: %s" % (n["step"], n["reason"]) for n in p["notDone"]])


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


def natural(text):
    """A reader's order: letter case ignored, each run of digits one number."""
    return [(ord("0"), int(part)) if part.isdigit() else (ord(part.upper()), 0)
            for part in re.findall(r"\d+|\D", text)]


def verdict_says_itself(p, report):
    """The verdict names each step not done with its reason and, for a user
    who is not an administrator, what Windows would refuse."""
    for n in p["notDone"]:
        if "%s (%s)" % (n["step"], n["reason"]) not in p["verdict"]:
            raise Mismatch("%s's verdict %r does not name the step not done %r" % (p["title"], p["verdict"], n["step"]))
    if report["asUser"] and p["title"] == "configure" and "Windows would refuse" not in p["verdict"]:
        raise Mismatch("as a user who is not an administrator, configure's verdict %r does not say what Windows "
                       "would refuse" % p["verdict"])


def plurals_after_one(text):
    """Each count of one that takes a plural ("1 files"), in the text or the page."""
    return re.findall(r"\b1 (?:files|folders|values|tools|starts|steps|tool starts)\b", text)


def what_it_says_of_itself(text, report):
    c, u = report["configure"], report["unconfigure"]
    order = [(natural(e["key"]), natural(e["name"])) for e in c["registry"]]
    for i in range(1, len(order)):
        if order[i] < order[i - 1]:
            raise Mismatch("the values are not in natural order: %s before %s" % (
                c["registry"][i - 1]["key"], c["registry"][i]["key"]))
    for name in ("foldersKept", "filesKept"):
        for path in u[name]:
            if "\\records\\" in path:
                raise Mismatch("the stand-in tools' records %s are listed as kept by design" % path)
    for phrase in plurals_after_one(text):
        raise Mismatch("a count of one with a plural: %r" % phrase)


def relative(paths, report):
    root = report["installRoot"].lower()
    return sorted(p.lower().replace(root, "<root>") for p in paths)


def like(report, direct):
    """Under an engine, configure's and unconfigure's folders are the ones
    they make and remove when run directly."""
    for program, name in (("configure", "foldersCreated"), ("unconfigure", "foldersRemoved")):
        same("%s's %s under %s" % (program, name, report["installer"]), relative(report[program][name], report),
             relative(direct[program][name], direct))


def check(text, report):
    t = Text(text.rstrip("\n").split("\n"))
    c, u = report["configure"], report["unconfigure"]
    packaged = report["installer"] is not None

    for program, label in ((c, "configure:   "), (u, "unconfigure: ")):
        m = t.take(re.escape(label) + r"(.*?) - (exit code .*)")
        same(program["title"] + " verdict", m.group(1), program["verdict"])
        same(program["title"] + " summary", m.group(2), program["summary"])
        verdict_says_itself(program, report)
    m = re.fullmatch(r"exit code (\d+), (\d+) registry values?( and the release root variable)? stored, (\d+) files? "
                     r"placed, (\d+) tools? started; whole tree ended after ([0-9.]+ s)", c["summary"])
    if m is None:
        raise Mismatch("configure's counts do not say what they count: %r" % c["summary"])
    for what, got, want in [("exit code", m.group(1), c["exitCode"]), ("values", m.group(2), len(c["registry"])),
                            ("the release root variable", m.group(3) is not None, c["releaseRoot"] is not None),
                            ("files", m.group(4), len(c["filesPlaced"])), ("tools", m.group(5), len(c["toolStarts"])),
                            ("tree", m.group(6), secs(c["treeEndedSeconds"]))]:
        same("configure " + what, got, want)
    removed_registry = len([e for e in u["removed"] if e["name"] != "KTR_ROOT182"])
    root_removed = len(u["removed"]) - removed_registry == 1
    if c["releaseRoot"] is not None and root_removed:
        counts = r"(\d+) of the (\d+) removed \(the release root variable and (\d+) of the (\d+) registry values?\)"
        want = [len(u["removed"]), u["valuesBefore"], removed_registry, len(c["registry"])]
    elif c["releaseRoot"] is not None:
        counts = r"(\d+) of the (\d+) removed \((\d+) of the (\d+) registry values?; the release root variable was not\)"
        want = [len(u["removed"]), u["valuesBefore"], removed_registry, len(c["registry"])]
    else:
        counts = r"(\d+) of the (\d+) registry values? removed"
        want = [removed_registry, len(c["registry"])]
    m = re.fullmatch(r"exit code (\d+), " + counts + r", (\d+) kept by design, (\d+) other things? remains?; whole "
                     r"tree ended after ([0-9.]+ s)", u["summary"])
    if m is None:
        raise Mismatch("unconfigure's counts do not say what they count: %r" % u["summary"])
    others = len(u["remains"]) + len(u["filesRemaining"]) + len(u["foldersRemaining"])
    same("unconfigure counts", [int(g) for g in m.groups()[:-1]],
         [u["exitCode"]] + want + [len(u["keptByDesign"]), others])
    same("unconfigure tree", m.groups()[-1], secs(u["treeEndedSeconds"]))
    same("both ok", not c["verdict"].startswith("NOT OK") and not u["verdict"].startswith("NOT OK"), report["ok"])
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
    not_done(t, c)
    t.blank()
    listed_values = t.take(r"Registry values added or changed: (\d+)").group(1)
    same("values added or changed", listed_values, len(c["registry"]))
    last_key = None
    for e in c["registry"]:
        if e["key"] != last_key:
            same("key", t.take(), "  " + e["key"])
        last_key = e["key"]
        before = e["before"]
        same("value", t.take(), "      %s  %s  %s%s" % (shown(e["name"]), e["type"], e["data"],
                                                         "   (was %s  %s)" % (before["type"], before["data"])
                                                         if before else ""))
        same("changed " + e["key"], e["changed"], before is not None)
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
    if not c["shortcuts"]:
        why = [n["reason"] for n in c["notDone"] if n["step"] == "the shortcut"]
        if why:
            same("no shortcut", t.take(), "Shortcut: none saved (%s)" % why[0])
        elif report["reusedPrefix"]:
            t.take(r"Shortcut: none new \(the prefix was used before, and the shortcut is as it was\)")
        else:
            raise Mismatch("no shortcut was saved, and the report does not say why")
        same("no shortcut", t.lines[t.at - 1], "Shortcut: " + c["noShortcut"])
    listed(t, "Folders created", c["foldersCreated"])
    listed(t, "Files placed", c["filesPlaced"])
    if packaged:
        same("folders the package laid", t.take(r"Folders the package laid: (\d+)").group(1), len(c["packageFolders"]))
        same("files the package installed", t.take(r"Files the package installed: (\d+)").group(1),
             len(c["packageFiles"]))
    listed(t, "Folders of the stand-in tools' records (the test bench's, not configure's)", c["recordFolders"])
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
    not_done(t, u)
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
    if packaged:
        same("folders the engine removed", t.take(r"Folders the engine removed: (\d+)").group(1),
             len(u["engineFoldersRemoved"]))
    listed(t, "Folders that remain (in the start menu, or holding nothing kept)", u["foldersRemaining"], "[REMAINS] ")
    listed(t, "Folders that stay, holding files kept by design", u["foldersKept"], "[kept by design] ")
    listed(t, "Folders that stay with the stand-in tools' records (the test bench's)", u["recordFolders"])
    listed(t, "Files removed", u["filesRemoved"])
    listed(t, "Files kept by design (fonts, add-ins, configuration files)", u["filesKept"], "[kept by design] ")
    listed(t, "Other files that remain", u["filesRemaining"], "[REMAINS] ")
    starts(t, u, "registryDeletions", "deletions")
    if report["asUser"]:
        t.blank()
        t.take(r"Windows would refuse these to a user who is not an administrator \(this platform let them through\):")
        for line in u["refusedToAUser"]:
            same("refused to a user", t.take(), "  " + line)
    if t.peek() is not None:
        raise Mismatch("line %d of the text is not known to this check: %r" % (t.at + 1, t.peek()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("text")
    parser.add_argument("json")
    parser.add_argument("--readme")
    parser.add_argument("--like")
    args = parser.parse_args()
    with open(args.text, encoding="utf-8") as f:
        text = f.read()
    with open(args.json, encoding="utf-8") as f:
        report = json.load(f)
    try:
        check(text, report)
        what_it_says_of_itself(text, report)
        if args.like:
            with open(args.like, encoding="utf-8") as f:
                like(report, json.load(f))
        if args.readme:
            with open(args.readme, encoding="utf-8") as f:
                readme = " ".join(f.read().replace("`", "").split())
            for why in sorted({e["why"] for e in report["unconfigure"]["keptByDesign"]}):
                # The README gives each reason as a sentence of its own.
                flat = " ".join(why.split())
                if flat not in readme and flat[:1].upper() + flat[1:] not in readme:
                    raise Mismatch("the README does not give the reason %r" % why)
    except Mismatch as mismatch:
        print("the JSON report does not hold what the text says: %s" % mismatch)
        return 1
    except (KeyError, TypeError) as missing:
        print("the JSON report lacks what the text must say: %r" % missing)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
