#!/usr/bin/env python3
"""scripts/demo and scripts/test as a person runs them, mistakes and Ctrl-C
included, in a copy of the clone's scripts/ and cmake/ folders whose setup,
build, Wine and ctest are stand-ins. Every stand-in records its command line;
on request one of them is held (it says so with a file and then ignores
Ctrl-C, as wineboot does), so that a case can interrupt the script at that
very step, whatever the machine's load. Each case runs in a fresh copy.

The real programs under Wine are the end-to-end tests' job; these cases hold
what the scripts themselves do: what they refuse before anything is built,
what goes to which stream, what a second demo is told, and that an
interruption at any step ends every process the script started, removes
what it made and says so.
"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WAIT = 60  # the bound of every wait for a state, in seconds

# The stand-ins. Each records "NAME ARGUMENTS" in $KTR_STANDIN_LOG; the one
# whose step $KTR_STANDIN_HOLD names writes its process id to
# $KTR_STANDIN_STATE/held-STEP, ignores SIGINT and waits (as a long step
# does), until it is ended. A held build or test run has a copy of the base
# prefix beside it, with a server, as Inno Setup's compiler and the tests do.
HOLD = r'''
copy_with_server() {
  mkdir -p "$1/wine-prefix-copy.standin"
  (WINEPREFIX="$1/wine-prefix-copy.standin" setsid wineserver -p </dev/null >/dev/null 2>&1 &)
  while ! grep -q . "$KTR_STANDIN_STATE/servers" 2>/dev/null; do sleep 0.1; done
}
hold() {
  if [ "${KTR_STANDIN_HOLD:-}" = "$1" ]; then
    case "$1" in
      build) copy_with_server build-release ;;
      ctest) copy_with_server build ;;
    esac
    trap '' INT
    echo $$ > "$KTR_STANDIN_STATE/held-$1.tmp"
    mv "$KTR_STANDIN_STATE/held-$1.tmp" "$KTR_STANDIN_STATE/held-$1"
    exec sleep 300
  fi
}
'''
STANDINS = {
    "scripts/setup": r'''
echo "setup $*" >> "$KTR_STANDIN_LOG"
echo "added 1 package in 820ms"
hold setup
exit 0
''',
    "bin/cmake": r'''
echo "cmake $*" >> "$KTR_STANDIN_LOG"
case " $* " in
  *" --build "*)
    hold build
    if [ -n "${KTR_STANDIN_BUILD_FAILS:-}" ]; then
      printf 'FAILED: demo/demo.exe\n'
      head -c 6000 /dev/zero | tr '\0' 'x'; echo
      exit 1
    fi
    case " $* " in
      *" release "*) mkdir -p build-release/demo build-release/sample && : > build-release/demo/demo.exe ;;
    esac ;;
esac
exit 0
''',
    "bin/ctest": r'''
echo "ctest $*" >> "$KTR_STANDIN_LOG"
hold ctest
exit 0
''',
    "bin/wineboot": r'''
echo "wineboot $*" >> "$KTR_STANDIN_LOG"
mkdir -p "$WINEPREFIX/drive_c" "$WINEPREFIX/dosdevices"
hold prefix
: > "$WINEPREFIX/system.reg"
: > "$WINEPREFIX/user.reg"
exit 0
''',
    "bin/wineserver": r'''
echo "wineserver $* in $WINEPREFIX" >> "$KTR_STANDIN_LOG"
case "$1" in
  -p) echo $$ >> "$KTR_STANDIN_STATE/servers"; trap '' INT; exec sleep 300 ;;
  -k) [ -f "$KTR_STANDIN_STATE/servers" ] && for pid in $(cat "$KTR_STANDIN_STATE/servers"); do
        kill "$pid" 2>/dev/null
      done ;;
esac
exit 0
''',
    # The demo program: the report on standard output, noise on standard
    # error, the JSON and the page where its --json and --html name them.
    "bin/wine": r'''
echo "wine $*" >> "$KTR_STANDIN_LOG"
case "$1" in
  *demo.exe) ;;
  *) exit 0 ;;
esac
shift
hold run
echo "wine: a stand-in's noise" >&2
while [ $# -gt 0 ]; do
  case "$1" in
    --json|--html|--relinfo)
      unix=$(printf '%s' "${2#Z:}" | tr '\\' '/')
      case "$1" in
        --json) echo '{"stand-in": true}' > "$unix" ;;
        --html) echo '<!DOCTYPE html><p>stand-in</p>' > "$unix" ;;
        --relinfo) cat "$unix" > /dev/null || { echo "demo.exe: cannot read $2" >&2; exit 2; } ;;
      esac
      shift ;;
  esac
  shift
done
echo "configure:   ok - the stand-in's report"
echo "unconfigure: ok - the stand-in's report"
exit 0
''',
}
REPORT = "configure:   ok - the stand-in's report\nunconfigure: ok - the stand-in's report\n"


class Tree:
    """A copy of the clone's scripts and cmake helpers with the stand-ins."""

    def __init__(self, scratch, name):
        self.top = os.path.join(scratch, name)
        self.state = os.path.join(self.top, "state")
        self.log = os.path.join(self.state, "log")
        shutil.copytree(os.path.join(TOP, "scripts"), os.path.join(self.top, "scripts"), symlinks=True)
        shutil.copytree(os.path.join(TOP, "cmake"), os.path.join(self.top, "cmake"), symlinks=True)
        os.makedirs(os.path.join(self.top, "bin"))
        os.makedirs(self.state)
        open(self.log, "w").close()
        for path, body in STANDINS.items():
            full = os.path.join(self.top, path)
            with open(full, "w") as f:
                f.write("#!/bin/sh\n" + HOLD + body)
            os.chmod(full, 0o755)

    def env(self, hold=None, **extra):
        env = dict(os.environ)
        env.update(PATH=os.path.join(self.top, "bin") + os.pathsep + env["PATH"],
                   KTR_STANDIN_LOG=self.log, KTR_STANDIN_STATE=self.state, KTR_STANDIN_HOLD=hold or "")
        env.update(extra)
        return env

    def start(self, script, args, hold=None, cwd=None, **extra):
        return subprocess.Popen([os.path.join(self.top, "scripts", script)] + args, cwd=cwd or self.top,
                                env=self.env(hold, **extra), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)

    def run(self, script, args, cwd=None, **extra):
        process = self.start(script, args, cwd=cwd, **extra)
        try:
            out, err = process.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, err = process.communicate()
            raise Failure("%s %s did not end within %d s" % (script, " ".join(args), WAIT), out, err)
        return process.returncode, out.decode(), err.decode()

    def recorded(self):
        with open(self.log) as f:
            return f.read()

    def held(self, step, process):
        """The process id of the held stand-in, once it holds."""
        path = os.path.join(self.state, "held-" + step)
        for _ in range(WAIT * 10):
            if os.path.exists(path):
                with open(path) as f:
                    return int(f.read())
            if process.poll() is not None:
                out, err = process.communicate()
                raise Failure("the script ended (exit %d) before its %s step held" % (process.returncode, step),
                              out, err)
            time.sleep(0.1)
        raise Failure("the %s step never held within %d s" % (step, WAIT))

    def standin_pids(self):
        pids = []
        for name in os.listdir(self.state):
            if name.startswith("held-") and not name.endswith(".tmp") or name == "servers":
                with open(os.path.join(self.state, name)) as f:
                    pids += [int(p) for p in f.read().split()]
        return pids

    def end_standins(self):
        """Kills every stand-in that still holds or serves, whatever the case left."""
        for pid in self.standin_pids():
            if alive(pid):
                os.kill(pid, signal.SIGKILL)


class Failure(Exception):
    def __init__(self, what, out=b"", err=b""):
        super().__init__(what)
        self.out = out.decode(errors="replace") if isinstance(out, bytes) else out
        self.err = err.decode(errors="replace") if isinstance(err, bytes) else err


def alive(pid):
    """True while the process exists and is no zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def ended_within(pids, seconds):
    for _ in range(seconds * 10):
        if not any(alive(p) for p in pids):
            return True
        time.sleep(0.1)
    return False


def expect(condition, what, out="", err=""):
    if not condition:
        raise Failure(what, out, err)


def refused_before_build(tree, rc, out, err, pattern, code=2):
    expect(rc == code, "exit %d, expected %d" % (rc, code), out, err)
    expect(pattern in err, "standard error does not say %r" % pattern, out, err)
    recorded = tree.recorded()
    expect("setup" not in recorded and "cmake" not in recorded,
           "it set up or built before refusing:\n" + recorded, out, err)


# --- scripts/test ----------------------------------------------------------

def test_help(tree, scratch):
    rc, out, err = tree.run("test", ["--help"])
    expect(rc == 0 and out.startswith("usage: scripts/test"), "exit %d, no usage on standard output" % rc, out, err)
    expect(tree.recorded() == "", "--help set up or built:\n" + tree.recorded(), out, err)


def test_unknown_option(tree, scratch):
    for args, word in [(["--bogus"], "--bogus"), (["-L"], "-L"), (["-R", "x", "--frobnicate"], "--frobnicate")]:
        rc, out, err = tree.run("test", args)
        expect(rc == 2 and word in err, "%s: exit %d, or %s not named" % (args, rc, word), out, err)
        expect(tree.recorded() == "", "%s set up or built:\n%s" % (args, tree.recorded()), out, err)


def test_ctest_arguments(tree, scratch):
    cases = [
        ([], "ctest --preset default\n"),
        (["-L", "e2e"], "ctest --preset default -L e2e\n"),
        (["-R", "scripts_check", "--output-on-failure", "-j4"], "ctest --preset default -R scripts_check --output-on-failure -j4\n"),
        (["-L", "e2e", "--", "--schedule-random", "--bogus"], "ctest --preset default -L e2e --schedule-random --bogus\n"),
    ]
    for args, ctest in cases:
        open(tree.log, "w").close()
        rc, out, err = tree.run("test", args)
        recorded = tree.recorded()
        expect(rc == 0, "%s: exit %d" % (args, rc), out, err)
        expect(recorded.startswith("setup --tests\n") and recorded.endswith(ctest),
               "%s: expected setup --tests first and %r last, recorded:\n%s" % (args, ctest, recorded), out, err)


# --- scripts/demo: what is refused at once ----------------------------------

def immutable(folder):
    """chattr +i on a folder of the test's own (root ignores permissions)."""
    return subprocess.run(["chattr", "+i", folder], capture_output=True).returncode == 0


def test_paths_refused_before_build(tree, scratch):
    locked = os.path.join(scratch, "locked")
    os.makedirs(locked)
    relinfo_folder = os.path.join(scratch, "relinfo-folder")
    os.makedirs(relinfo_folder)
    cases = [
        (["--relinfo", os.path.join(scratch, "missing.xml")], "--relinfo"),
        (["--relinfo", relinfo_folder], "--relinfo"),
        (["--json", os.path.join(scratch, "no", "such", "r.json")], "--json: cannot write"),
        (["--html", relinfo_folder], "--html"),
        (["--json", os.path.join(scratch, "same.html"), "--html", os.path.join(scratch, "same.html")], "same file"),
    ]
    if os.getuid() != 0:
        unreadable = os.path.join(scratch, "unreadable.xml")
        open(unreadable, "w").close()
        os.chmod(unreadable, 0)
        cases.append((["--relinfo", unreadable], "--relinfo"))
    # Names Wine cannot hand to a Windows program: it finds no such file.
    for character in ["<", ">", "|", "?", "*", '"', "\\"]:
        folder = os.path.join(scratch, "a%sb" % character)
        os.makedirs(folder)
        relinfo = os.path.join(folder, "relinfo.xml")
        with open(relinfo, "w") as f:
            f.write("<relinfo/>")
        cases.append((["--relinfo", relinfo], "--relinfo"))
    dotted = os.path.join(scratch, "trailing.")
    os.makedirs(dotted)
    with open(os.path.join(dotted, "relinfo.xml"), "w") as f:
        f.write("<relinfo/>")
    cases.append((["--relinfo", os.path.join(dotted, "relinfo.xml")], "--relinfo"))
    can_lock = immutable(locked)
    try:
        if can_lock:
            cases += [
                (["--prefix", os.path.join(locked, "prefix")], "--prefix"),
                (["--prefix", locked], "--prefix"),
                (["--html", os.path.join(locked, "page.html")], "--html: cannot write"),
                (["--json=" + os.path.join(locked, "r.json")], "--json: cannot write"),
            ]
        else:
            print("  (chattr +i is refused here: the unwritable folder's cases are left out)")
        for args, pattern in cases:
            rc, out, err = tree.run("demo", args)
            refused_before_build(tree, rc, out, err, pattern)
    finally:
        subprocess.run(["chattr", "-i", locked], capture_output=True)
    expect(os.listdir(locked) == [], "the unwritable folder was changed")


# --- scripts/demo: a whole run ---------------------------------------------

def test_streams_and_value_forms(tree, scratch):
    """The report alone on standard output, progress and the tools' output
    on standard error; --html=FILE as --html FILE; the script says where the
    page and the JSON went. A page in a folder whose name Wine cannot hand
    to Windows is written all the same."""
    odd = os.path.join(scratch, "pages <new>")
    os.makedirs(odd)
    page = os.path.join(odd, "demo.html")
    json_file = os.path.join(scratch, "demo=1.json")
    relinfo = os.path.join(scratch, "a=b", "relinfo.xml")
    os.makedirs(os.path.dirname(relinfo))
    with open(relinfo, "w") as f:
        f.write("<relinfo/>")
    rc, out, err = tree.run("demo", ["--html=" + page, "--json", json_file, "--relinfo=" + relinfo])
    expect(rc == 0, "exit %d" % rc, out, err)
    expect(out == REPORT, "standard output holds more than the report", out, err)
    for text in ["added 1 package", "Building", "a stand-in's noise"]:
        expect(text in err, "standard error does not carry %r" % text, out, err)
    expect(os.path.isfile(page) and "stand-in" in open(page).read(), "the page was not written to " + page, out, err)
    expect(page in err, "it does not say where the page was written", out, err)
    expect(os.path.isfile(json_file) and json_file in err, "the JSON was not written, or not named", out, err)
    expect(sorted(os.listdir(odd)) == ["demo.html"], "something beside the page stayed: %s" % os.listdir(odd))
    expect(not any(n.startswith("demo-prefix") for n in os.listdir(os.path.join(tree.top, "build-release"))),
           "the prefix stayed", out, err)


def test_build_failure_is_short(tree, scratch):
    rc, out, err = tree.run("demo", [], KTR_STANDIN_BUILD_FAILS="1")
    expect(rc != 0 and "the build failed" in err, "exit %d" % rc, out, err)
    expect("FAILED: demo/demo.exe" in err and "demo-build.log" in err, "the failure or the log is not named", out, err)
    expect(max(len(line) for line in err.splitlines()) <= 1000, "a line of several KB was dumped", out, err)


def test_second_demo(tree, scratch):
    first = tree.start("demo", [], hold="setup")
    try:
        tree.held("setup", first)
        rc, out, err = tree.run("demo", ["--json", os.path.join(scratch, "second.json")])
        expect(rc == 2, "the second demo: exit %d, expected 2" % rc, out, err)
        expect("another" in err and str(first.pid) in err, "the second demo does not name the running one", out, err)
        expect(not os.path.exists(os.path.join(scratch, "second.json")), "the second demo wrote its JSON")
    finally:
        os.kill(first.pid, signal.SIGTERM)
        try:
            first.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            os.killpg(first.pid, signal.SIGKILL)
            first.communicate()


# Each step, each way a person stops a script: Ctrl-C reaches the whole
# foreground group, kill sends TERM to the script alone. What must stay
# afterwards: nothing in the case's folder, or the prefix the person named
# and had made before (a Wine prefix, its server stopped).
INTERRUPTIONS = [
    ("demo", ["--html", "{case}/page.html"], "setup", signal.SIGTERM, False, 143, []),
    ("demo", ["--html", "{case}/page.html"], "build", signal.SIGINT, True, 130, []),
    ("demo", ["--html", "{case}/page.html"], "prefix", signal.SIGTERM, False, 143, []),
    ("demo", ["--html", "{case}/page.html"], "prefix", signal.SIGINT, True, 130, []),
    ("demo", ["--html", "{case}/page.html", "--keep"], "run", signal.SIGINT, True, 130, []),
    ("demo", ["--json", "{case}/page.json"], "run", signal.SIGTERM, False, 143, []),
    ("demo", ["--prefix", "{case}/made/my-prefix"], "prefix", signal.SIGTERM, False, 143, []),
    ("demo", ["--prefix", "{case}/mine", "--html={case}/page.html"], "run", signal.SIGINT, True, 130, ["mine"]),
    ("test", [], "ctest", signal.SIGTERM, False, 143, []),
    ("test", ["-L", "e2e"], "setup", signal.SIGINT, True, 130, []),
]


def test_interruptions(tree, scratch):
    for script, args, step, sig, to_group, code, stays in INTERRUPTIONS:
        name = "%s %s at %s" % (script, signal.Signals(sig).name, step)
        case = tempfile.mkdtemp(dir=scratch)
        args = [a.replace("{case}", case) for a in args]
        if stays:
            mine = os.path.join(case, "mine")
            os.makedirs(os.path.join(mine, "drive_c"))
            open(os.path.join(mine, "system.reg"), "w").close()
            open(os.path.join(mine, "user.reg"), "w").close()
        for folder in ("build", "build-release"):
            os.makedirs(os.path.join(tree.top, folder, "wine-prefix-copy.before"), exist_ok=True)
        open(tree.log, "w").close()
        process = tree.start(script, args, hold=step)
        try:
            held = tree.held(step, process)
            if to_group:
                os.killpg(process.pid, sig)
            else:
                os.kill(process.pid, sig)
            try:
                out, err = process.communicate(timeout=WAIT)
            except subprocess.TimeoutExpired:
                raise Failure("%s: the script did not stop within %d s" % (name, WAIT))
            out, err = out.decode(), err.decode()
            expect(process.returncode == code, "%s: exit %d, expected %d" % (name, process.returncode, code), out, err)
            expect("interrupted" in err, "%s: it does not say it was interrupted" % name, out, err)
            expect(ended_within([held] + tree.standin_pids(), WAIT),
                   "%s: a process it started still runs" % name, out, err)
            build = os.path.join(tree.top, "build-release")
            left = [n for n in os.listdir(build) if n.startswith(("demo-prefix", "demo-output"))] if os.path.isdir(build) else []
            expect(left == [], "%s: %s stayed in build-release" % (name, left), out, err)
            expect(os.path.isdir(case) and sorted(os.listdir(case)) == stays,
                   "%s: the case's folder holds %s, expected %s" % (name, os.listdir(case) if os.path.isdir(case)
                                                                    else "nothing: it was removed", stays), out, err)
            for folder in ("build", "build-release"):
                copies = sorted(n for n in os.listdir(os.path.join(tree.top, folder)) if n.startswith("wine-prefix-copy"))
                expect(copies == ["wine-prefix-copy.before"],
                       "%s: %s holds the prefix copies %s, expected only the one from before" % (name, folder, copies),
                       out, err)
            for kept in stays:
                expect(os.path.isfile(os.path.join(case, kept, "system.reg")),
                       "%s: the prefix %s was changed" % (name, kept), out, err)
            if step == "run":
                expect("wineserver -k" in tree.recorded(), "%s: the prefix's server was not stopped" % name, out, err)
        finally:
            tree.end_standins()
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.communicate()
            for name_ in os.listdir(tree.state):
                if name_.startswith("held-") or name_ == "servers":
                    os.remove(os.path.join(tree.state, name_))
    # Nothing holds the clone's demo after all that.
    open(tree.log, "w").close()
    rc, out, err = tree.run("demo", [])
    expect(rc == 0, "a demo after the interruptions: exit %d" % rc, out, err)


CASES = [test_help, test_unknown_option, test_ctest_arguments, test_paths_refused_before_build,
         test_streams_and_value_forms, test_build_failure_is_short, test_second_demo, test_interruptions]


def main():
    scratch = tempfile.mkdtemp(prefix="ktr-scripts-run.", dir=os.environ.get("TMPDIR", "/tmp"))
    status = 0
    try:
        for case in CASES:
            tree = Tree(scratch, case.__name__)
            os.makedirs(tree.top + ".case")
            try:
                case(tree, scratch=tree.top + ".case")
                print("ok %s" % case.__name__)
            except Failure as failure:
                status = 1
                print("FAILED %s: %s" % (case.__name__, failure))
                for label, text in (("standard output", failure.out), ("standard error", failure.err)):
                    if text:
                        print("  %s:\n%s" % (label, "\n".join("    " + l[:300] for l in text.splitlines()[-30:])))
            finally:
                tree.end_standins()
    finally:
        for root, dirs, _ in os.walk(scratch):
            for d in dirs:
                subprocess.run(["chattr", "-i", os.path.join(root, d)], capture_output=True)
        shutil.rmtree(scratch, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
