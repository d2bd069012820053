"""What the end-to-end runs of the lumvel executable share: a private X
server, private XDG folders, a program folder laid out as an installed one,
and the windows of that display read back with xwininfo and xprop."""
import os
import re
import shutil
import sqlite3
import subprocess
import tempfile
import time

DEADLINE = 20.0  # seconds for anything to show on a busy machine


def wait_for(condition, timeout=DEADLINE, interval=0.1):
    """Polls `condition` until it gives a true value or `timeout` passes; its last value."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= end:
            return value
        time.sleep(interval)


class Session:
    """One private desktop for the runs of one test."""

    def __init__(self, program, build_dir, leafpack=True, shipped_db=None):
        self.root = tempfile.mkdtemp(prefix="lumvel-e2e-")
        self.build_dir = build_dir
        self.env = dict(os.environ)
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                     "ALL_PROXY", "no_proxy", "NO_PROXY"):
            self.env.pop(name, None)
        for name, sub in (("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                          ("XDG_RUNTIME_DIR", "runtime"), ("XDG_CACHE_HOME", "cache"),
                          ("HOME", "home")):
            path = os.path.join(self.root, sub)
            os.makedirs(path, mode=0o700)
            self.env[name] = path
        # Leaks are the unit tests' to find (with the desktop libraries'
        # caches suppressed there); here the exit codes count.
        self.env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
        # Undefined behaviour ends the program, but for WebKit's own objects
        # released through our copy of the standard library (see the file).
        self.env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1:suppressions=" + \
            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "ubsan.supp")
        self.env["GSETTINGS_BACKEND"] = "memory"
        self.env["GDK_BACKEND"] = "x11"
        self.env["LC_ALL"] = "C.UTF-8"
        self.data_folder = os.path.join(self.env["XDG_DATA_HOME"], "lumvel")
        self.program = self._lay_out_program(program, leafpack, shipped_db)
        self.processes = []
        self.xvfb = None
        self._start_display()

    # ---- the program folder ----
    def _lay_out_program(self, program, leafpack, shipped_db):
        folder = os.path.join(self.root, "program")
        os.makedirs(folder)
        real = os.path.realpath(program)
        target = os.path.join(folder, "lumvel")
        try:
            os.link(real, target)  # the program finds its folder through /proc/self/exe
        except OSError:
            shutil.copy2(real, target)
        if leafpack:
            os.symlink(os.path.join(self.build_dir, "leafpack.so"), os.path.join(folder, "leafpack.so"))
        shutil.copyfile(shipped_db or os.path.join(self.build_dir, "lumvel.db"),
                        os.path.join(folder, "lumvel.db"))
        return target

    def data_db(self):
        return os.path.join(self.data_folder, "lumvel.db")

    def put_data_db(self, source):
        os.makedirs(self.data_folder, mode=0o700, exist_ok=True)
        shutil.copyfile(source, self.data_db())

    def write_settings(self, text):
        os.makedirs(self.data_folder, mode=0o700, exist_ok=True)
        with open(os.path.join(self.data_folder, "cfg.ini"), "w", encoding="utf-8") as f:
            f.write(text)

    # ---- the display ----
    def _start_display(self):
        # The server picks a free display number itself and says which
        # (-displayfd): no two runs can take the same number. -noreset: a
        # server that resets as its last client (the check below) leaves
        # refuses the next one for a moment.
        reachable = lambda: subprocess.run(["xwininfo", "-root"], env=self.env,
                                           capture_output=True).returncode == 0
        for _ in range(5):
            read_end, write_end = os.pipe()
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp", "-noreset"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
            os.close(write_end)
            with os.fdopen(read_end) as pipe:
                number = pipe.readline().strip()
            if number.isdigit():
                self.env["DISPLAY"] = ":" + number
                if wait_for(lambda: self.xvfb.poll() is not None or reachable()) \
                        and self.xvfb.poll() is None:
                    return
            if self.xvfb.poll() is None:
                self.xvfb.kill()
            self.xvfb.wait(10)
        raise RuntimeError("no X server started")

    # ---- runs ----
    def start(self, *switches, extra_env=None):
        env = dict(self.env)
        env.update(extra_env or {})
        # Into a file, never a pipe nobody reads: a full pipe would stop the program.
        log = open(os.path.join(self.root, "run-%d.log" % len(self.processes)), "wb")
        process = subprocess.Popen([self.program, *switches], env=env,
                                   stdout=log, stderr=subprocess.STDOUT)
        log.close()
        self.processes.append(process)
        return process

    def logs(self):
        """What the runs so far wrote, for a failing test's message."""
        text = []
        for n in range(len(self.processes)):
            path = os.path.join(self.root, "run-%d.log" % n)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text.append("---- run %d ----\n%s" % (n, f.read()[-4000:]))
        return "\n".join(text)

    def run(self, *switches, timeout=60):
        process = self.start(*switches)
        process.wait(timeout)
        return process.returncode

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait(10)
        if self.xvfb:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    # ---- windows ----
    def windows(self):
        """(id, name, class) of every top-level window, top of the stack first."""
        out = subprocess.run(["xwininfo", "-root", "-children"], env=self.env,
                             capture_output=True, text=True).stdout
        found = []
        for line in out.splitlines():
            m = re.match(r'\s*(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((?:"[^"]*" "([^"]*)")?\)',
                         line)
            if m:
                found.append((m.group(1), m.group(2) or "", m.group(3) or ""))
        return found

    def is_viewable(self, window):
        out = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True,
                             text=True).stdout
        return "IsViewable" in out

    def property(self, window, name):
        out = subprocess.run(["xprop", "-id", window, name], env=self.env, capture_output=True,
                             text=True).stdout.strip()
        return out.split(" = ", 1)[1] if " = " in out else ""

    def shown_windows(self, window_class=None):
        return [w for w in self.windows()
                if (window_class is None or w[2] == window_class) and self.is_viewable(w[0])]

    def wait_for_shelf(self, timeout=DEADLINE):
        found = wait_for(lambda: self.shown_windows("LumvelShelfWindow"), timeout)
        return found[0] if found else None


def string_resource(source_dir, number):
    with open(os.path.join(source_dir, "ui/app/strings/%d.txt" % number), encoding="utf-8") as f:
        return f.read()


def rows(path, sql):
    connection = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return connection.execute(sql).fetchall()
    finally:
        connection.close()


APPLICATION = "org.example.Lumvel"  # the program's name on the accessibility bus
ACTIONABLE_ROLES = ("push button", "toggle button", "check box", "radio button", "menu item",
                    "check menu item", "radio menu item", "combo box", "text", "password text",
                    "entry", "table", "tree table", "list", "link", "slider", "spin button",
                    "page tab")


class Accessible:
    """The session's desktop as assistive technology sees it (AT-SPI through
    dogtail). The program must be started after this is made or later: it
    joins the accessibility bus of the session bus the test runs in."""

    def __init__(self, session):
        # The session bus starts the accessibility bus and its registry on
        # demand; they must know this display, or synthesised pointer and key
        # events go nowhere, and keep the bus's socket in this session's own
        # runtime folder, apart from the sessions running beside it.
        subprocess.run(["dbus-update-activation-environment", "DISPLAY=" + session.env["DISPLAY"],
                        "XDG_RUNTIME_DIR=" + session.env["XDG_RUNTIME_DIR"]],
                       check=True, capture_output=True)
        os.environ["DISPLAY"] = session.env["DISPLAY"]
        os.environ["XDG_RUNTIME_DIR"] = session.env["XDG_RUNTIME_DIR"]
        os.environ["GSETTINGS_BACKEND"] = "memory"
        from dogtail import config
        config.logDebugToFile = False
        config.logDebugToStdOut = False
        config.actionDelay = 0.1
        config.defaultDelay = 0.1
        config.searchBackoffDuration = 0.2
        config.searchCutoffCount = 10
        from dogtail import utils
        utils.enableA11y()
        from dogtail import tree
        self.tree = tree
        # A program busy on a loaded machine answers late; the library's
        # default of under a second per call would read as no answer.
        from gi.repository import Atspi
        Atspi.set_timeout(15000, 60000)

    def app(self, timeout=DEADLINE):
        """The program's application node, once it has joined the bus."""
        def found():
            for application in self.tree.root.applications():
                try:
                    if application.name == APPLICATION:
                        return application
                except Exception:  # an application that went meanwhile
                    continue
            return None
        return wait_for(found, timeout)

    def window(self, name, timeout=DEADLINE):
        """The shown top-level window (frame or dialog) called `name`."""
        def found():
            app = self.app(1)
            if not app:
                return None
            for window in app.children:
                try:
                    if window.name == name and window.showing:
                        return window
                except Exception:
                    continue
            return None
        return wait_for(found, timeout)

    @staticmethod
    def press(node):
        """Presses a control from the keyboard (focus, then Space): a click
        through the accessibility bus whose handler runs a modal dialog would
        hold the bus until the dialog ends."""
        from dogtail import rawinput
        node.grabFocus()
        if not wait_for(lambda: node.focused, 5):
            raise AssertionError("%s %r took no focus" % (node.roleName, Accessible.label(node)))
        rawinput.pressKey("space")

    def choose_file(self, title, path):
        """Answers the file chooser called `title` with `path`, typed into its
        location field."""
        from dogtail import rawinput
        chooser = self.window(title)
        if not chooser:
            raise AssertionError("no file chooser %r; windows %s" % (title, self.window_names()))

        def location():
            field = Accessible.find(chooser, "text", None, 1)
            return field if field is not None and field.text is not None else None
        field = None
        for _ in range(3):
            rawinput.keyCombo("<ctrl>l")
            field = wait_for(location, 5)
            if field:
                break
        if not field:
            raise AssertionError("the chooser has no location field\n" + shown_tree(chooser))
        for _ in range(3):
            rawinput.keyCombo("<ctrl>a")
            rawinput.pressKey("Delete")
            rawinput.typeText(path)
            if wait_for(lambda: field.text == path, 5):
                break
        else:
            raise AssertionError("the chooser's location field holds %r" % field.text)
        # The first Return may only take the location's completion.
        for _ in range(8):
            rawinput.pressKey("Return")
            if wait_for(lambda: not chooser.showing, 2):
                return
        raise AssertionError("the chooser stayed open\n" + shown_tree(chooser))

    def window_names(self):
        """(role, name, shown) of each of the program's windows, for a failure message."""
        app = self.app(2)
        names = []
        for window in (app.children if app else []):
            try:
                names.append((window.roleName, window.name, window.showing))
            except Exception:
                continue
        return names

    @staticmethod
    def label(node):
        """What a reader hears for a control: its name, or else its tooltip."""
        return node.name or node.description

    @staticmethod
    def find(node, role, name=None, timeout=DEADLINE):
        """The first shown descendant of `node` with that role (and name or tooltip)."""
        def found():
            try:
                return node.findChild(lambda n: n.roleName == role and n.showing and
                                      (name is None or Accessible.label(n) == name),
                                      retry=False, requireResult=False)
            except Exception:
                return None
        return wait_for(found, timeout)

    @staticmethod
    def unnamed_actionable(node):
        """The shown controls below `node` a reader acts on that have no accessible name."""
        unnamed = []

        def walk(n):
            try:
                if not n.showing:
                    return
                if n.roleName in ACTIONABLE_ROLES and not n.name.strip():
                    unnamed.append(n)
                children = n.children
            except Exception:
                return
            for child in children:
                walk(child)
        walk(node)
        return unnamed


def shown_tree(node, limit=500):
    """The shown part of the tree below `node`, one line each, for a failure message."""
    lines = []

    def walk(n, depth):
        if len(lines) >= limit:
            return
        try:
            if depth and not n.showing:
                return
            lines.append("%s%s %r %r" % ("  " * depth, n.roleName, n.name, n.description))
            children = n.children
        except Exception:
            return
        for child in children:
            walk(child, depth + 1)
    walk(node, 0)
    return "\n".join(lines)


def tree_rss_kib(pid):
    """Resident set of `pid` and every descendant, in KiB."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    total, todo = 0, [pid]
    while todo:
        current = todo.pop()
        todo.extend(children.get(current, []))
        try:
            with open("/proc/%d/status" % current) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total
