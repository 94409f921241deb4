#!/usr/bin/env python3
"""The documents' links hold: every relative link of README.md and docs/*.md
names a file that is there and, after a #, a heading of that file (as a
Markdown renderer makes its anchor: lower case, punctuation dropped, blanks
as hyphens). The integration guide and the trace (docs/integration*.md,
docs/trace.md), which a release can carry as they are, link only to each
other and to files beside them, never into the rest of the repository."""
import glob
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CARRIED = re.compile(r"docs/(integration[^/]*|trace)\.md$")


def without_code(text):
    return re.sub(r"```.*?```", "", text, flags=re.S)


def anchors(path):
    with open(path, encoding="utf-8") as f:
        headings = re.findall(r"^#+ (.*)$", without_code(f.read()), re.M)
    return {re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-") for h in headings}


def main():
    problems = []
    documents = [os.path.join(TOP, "README.md")] + sorted(glob.glob(os.path.join(TOP, "docs", "*.md")))
    for document in documents:
        name = os.path.relpath(document, TOP)
        with open(document, encoding="utf-8") as f:
            text = without_code(f.read())
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            full = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
            if not os.path.exists(full):
                problems.append("%s: %s names no file" % (name, target))
                continue
            if anchor and anchor not in anchors(full):
                problems.append("%s: %s names no heading of %s" % (name, target, os.path.relpath(full, TOP)))
            if CARRIED.search(name.replace(os.sep, "/")) and os.path.dirname(full) != os.path.dirname(document):
                problems.append("%s: %s leads out of docs/, where a release carries the guide" % (name, target))
    for problem in problems:
        print(problem)
    print("%d documents checked, %s" % (len(documents), "%d broken links" % len(problems) if problems else "all links hold"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
