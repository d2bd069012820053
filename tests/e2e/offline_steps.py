"""Steps of the offline road through the program's windows, for
OfflineRoadTest: a session whose every base address is empty, pressing
controls by keyboard (a press whose handler runs a modal dialog would hold
an accessibility call until the dialog ends), answering the GTK file
chooser and reading back what the windows show."""
import os
import subprocess

from lumvel_e2e import DEADLINE, Accessible, Session, rows, shown_tree, wait_for

PROGRAM = os.environ.get("LUMVEL_PROGRAM", "")
BUILD = os.environ.get("LUMVEL_BUILD_DIR", "")
SOURCE = os.environ.get("LUMVEL_SOURCE_DIR", "")
FIXTURES = os.path.join(SOURCE, "tests/fixtures/import")

OFFLINE_SETTINGS = "[service]\nSyncBase=\nUpdateBase=\nReportBase=\nSiteBase=\n"
SHELF_TITLE = "lumvel 追书"


class Road:
    """One private desktop with the program on it, driven as a reader does."""

    def __init__(self, test):
        self.test = test
        self.session = Session(PROGRAM, BUILD)
        test.addCleanup(self.session.close)
        self.a11y = Accessible(self.session)
        from dogtail import rawinput
        self.keys = rawinput
        self.session.write_settings(OFFLINE_SETTINGS)
        self.process = None

    # ---- the program ----
    def start(self):
        """Starts the program; its bookshelf window once its controls are
        there (looked up afresh: a frame found while the program starts
        may still be replaced)."""
        self.process = self.session.start()
        if not self.session.wait_for_shelf():
            self.test.fail("no bookshelf window\n" + self.session.logs())

        def built():
            frame = self.a11y.window(SHELF_TITLE, 2)
            return frame if frame and Accessible.find(frame, "push button", "导入", 1) else None
        frame = wait_for(built, DEADLINE * 2)
        if not frame:
            self.test.fail("the bookshelf window has no controls; windows %s\n%s" % (
                self.a11y.window_names(), self.session.logs()))
        return frame

    def stop(self):
        """Ends the program as the desktop's log-out does; its exit code."""
        self.process.terminate()
        self.process.wait(DEADLINE)
        return self.process.returncode

    def window(self, name, timeout=DEADLINE):
        found = self.a11y.window(name, timeout)
        if not found:
            self.test.fail("no window %r; windows %s\n%s" % (
                name, self.a11y.window_names(), self.session.logs()))
        return found

    def dialog_with(self, role, name, timeout=DEADLINE):
        """The shown window that holds a control of that role and name
        (dialogs share the program's title)."""
        def found():
            app = self.a11y.app(1)
            for window in reversed(app.children if app else []):
                try:
                    if window.showing and Accessible.find(window, role, name, 0):
                        return window
                except Exception:
                    continue
            return None
        window = wait_for(found, timeout)
        if not window:
            self.test.fail("no window with the %s %r; windows %s" % (role, name, self.a11y.window_names()))
        return window

    def find(self, node, role, name=None, timeout=DEADLINE):
        found = Accessible.find(node, role, name, timeout)
        if not found:
            self.test.fail("no %s %r in %r\n%s" % (role, name, node.name, shown_tree(node)))
        return found

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.session.env["DISPLAY"], "-window", "root", path])

    # ---- input ----
    def fill(self, field, text):
        """Replaces what a text field holds by typing `text`."""
        field.grabFocus()
        if not wait_for(lambda: field.focused, 5):
            self.test.fail("the field %r took no focus" % Accessible.label(field))
        self.combo("<ctrl>a")
        self.key("Delete")
        self.type(text)
        if not wait_for(lambda: field.text == text, 5):
            self.test.fail("the field %r holds %r" % (Accessible.label(field), field.text))

    def key(self, name):
        self.keys.pressKey(name)

    def combo(self, text):
        self.keys.keyCombo(text)

    def type(self, text):
        self.keys.typeText(text)


def book_folders(session):
    """The books' folders under the data folder that hold chapter files."""
    top = os.path.join(session.data_folder, "book")
    if not os.path.isdir(top):
        return []
    return sorted(name for name in os.listdir(top)
                  if any(f.endswith(".txt") for f in os.listdir(os.path.join(top, name))))


# ---- the bookshelf window ----
IMPORT_PICKER = "选择要导入的书籍"
IMPORT_WINDOW = "导入本地书籍"
EMPTY_SHELF_TEXT = "书架上还没有书"


def task_table(road, shelf):
    """The bookshelf's list of books (the table beside the 导入 button)."""
    page = road.find(shelf, "push button", "导入").parent.parent
    return road.find(page, "table")


def shelf_rows(road, shelf):
    """What each shown row of the bookshelf's list says."""
    try:
        return [c.name for c in task_table(road, shelf).children if c.roleName == "table cell"]
    except Exception:
        return []


def import_book(road, shelf, path, then="关闭"):
    """Imports `path` through the 导入 button; the import window's result
    lines, after pressing `then` there (关闭, or 立即阅读 to read it)."""
    road.a11y.press(road.find(shelf, "push button", "导入"))
    road.a11y.choose_file(IMPORT_PICKER, path)
    def labels():
        window = road.a11y.window(IMPORT_WINDOW, 1)
        try:
            return [n.name for n in window.findChildren(
                lambda n: n.roleName == "label" and n.showing)] if window else []
        except Exception:
            return []
    if not wait_for(lambda: any(name.startswith("导入完成") for name in labels()), DEADLINE * 3):
        road.test.fail("the import did not finish; windows %s\n%s" % (
            road.a11y.window_names(), road.session.logs()))
    lines = labels()
    window = road.window(IMPORT_WINDOW)
    road.a11y.press(road.find(window, "push button", then))
    return lines


def open_settings(road, shelf):
    road.a11y.press(road.find(shelf, "push button", "设置"))
    return road.dialog_with("push button", "恢复默认")


def ask(road, text):
    """Answers the program's text question (a name) with `text`."""
    dialog = road.dialog_with("push button", "确定")
    road.fill(road.find(dialog, "text"), text)
    road.a11y.press(road.find(dialog, "push button", "确定"))
    if not wait_for(lambda: not dialog.showing):
        road.test.fail("the question stayed open\n" + shown_tree(dialog))


def row_menu_command(road, shelf, title, *path):
    """Picks `path` (a menu item, or a submenu then its item) from the
    context menu of the shelf row of the book called `title`; the
    command's handler must not run a modal dialog."""
    cells = [c for c in task_table(road, shelf).children if title in c.name]
    if not cells:
        road.test.fail("no shelf row of %r: %s" % (title, shelf_rows(road, shelf)))
    cells[0].click(button=3)
    menu = road.dialog_with("menu item", None)
    node = menu
    for name in path:
        node = wait_for(lambda: node.findChild(
            lambda n: n.roleName in ("menu", "menu item") and n.name == name,
            retry=False, requireResult=False))
        if not node:
            road.test.fail("no menu entry %r\n%s" % (name, shown_tree(menu)))
        if node.roleName == "menu":
            node.doActionNamed("click")
            if not wait_for(lambda: node.children and node.children[0].showing, 5):
                road.test.fail("the submenu %r did not open\n%s" % (name, shown_tree(menu)))
    node.doActionNamed("click")
    if not wait_for(lambda: not menu.showing, 5):
        road.test.fail("the menu stayed open\n" + shown_tree(menu))


def open_export_window(road, shelf, title):
    """The export window of the book called `title`, opened by ticking all
    shown rows (the shelf's 全选) and pressing 导出."""
    everything = road.find(shelf, "check box", "全选")
    if not everything.checked:
        road.a11y.press(everything)
    export = road.find(shelf, "push button", "导出")
    if not wait_for(lambda: export.sensitive):
        road.test.fail("导出 stayed disabled\n" + shown_tree(shelf))
    road.a11y.press(export)
    return road.window("导出《%s》 - 本地导入" % title)


# ---- the reading window ----
def reader_title(road, expected, timeout=DEADLINE):
    """The reading window whose title is `expected`, once it shows it."""
    window = road.a11y.window(expected, timeout)
    if not window:
        road.test.fail("no reading window %r; windows %s" % (expected, road.a11y.window_names()))
    return window


def x_window(road, name):
    """The id of the shown X window called `name`."""
    found = wait_for(lambda: [w for w in road.session.shown_windows() if w[1] == name])
    if not found:
        road.test.fail("no X window %r: %s" % (name, road.session.windows()))
    return found[0][0]


def geometry(road, window):
    """(width, height) of an X window."""
    out = subprocess.run(["xwininfo", "-id", window], env=road.session.env, capture_output=True,
                         text=True).stdout
    values = dict(line.strip().split(": ", 1) for line in out.splitlines() if ": " in line)
    return int(values.get("Width", 0)), int(values.get("Height", 0))


def settings(road):
    return dict(rows(road.session.data_db(), "SELECT SettingKey, SettingValue FROM Settings"))
