"""End-to-end runs of what assistive technology meets: every window a
reader reaches without a network (the bookshelf, the settings, the group
manager, the import and export windows, the reading window and its
appearance dialog, a message box) has a name for every control a reader
acts on, and Tab walks the bookshelf's main controls. Paths come from the
environment (set by CTest): LUMVEL_PROGRAM, LUMVEL_BUILD_DIR,
LUMVEL_SOURCE_DIR."""
# timeout: 240
import os
import time
import unittest

from lumvel_e2e import DEADLINE, Accessible, Session, shown_tree, string_resource, wait_for

PROGRAM = os.environ.get("LUMVEL_PROGRAM", "")
BUILD = os.environ.get("LUMVEL_BUILD_DIR", "")
SOURCE = os.environ.get("LUMVEL_SOURCE_DIR", "")
OFFLINE = "[service]\nSyncBase=\nUpdateBase=\nReportBase=\nSiteBase=\n"
IMPORT_PICKER = "选择要导入的书籍"


def path_of(node):
    """Where a node sits: the roles and names from its window down."""
    parts = []
    n = node
    while n is not None:
        try:
            if n.roleName == "application":
                break
            parts.append("%s %r" % (n.roleName, n.name or n.description))
            n = n.parent
        except Exception:
            break
    return " / ".join(reversed(parts))


class AccessibleTree(unittest.TestCase):
    # ---- the run ----
    def setUp(self):
        self.session = Session(PROGRAM, BUILD)
        self.addCleanup(self.session.close)
        self.a11y = Accessible(self.session)
        from dogtail import rawinput
        self.keys = rawinput
        self.session.write_settings(OFFLINE)
        self.shelf_title = string_resource(SOURCE, 1001)

    def start(self):
        self.session.start()
        if not self.session.wait_for_shelf():
            self.fail("no bookshelf window\n" + self.session.logs())
        return self.window(self.shelf_title)

    def window(self, name, timeout=DEADLINE):
        found = self.a11y.window(name, timeout)
        if not found:
            self.fail("no window %r; windows %s\n%s" % (name, self.a11y.window_names(),
                                                        self.session.logs()))
        return found

    def shown_windows(self):
        app = self.a11y.app(1)
        shown = []
        for window in (app.children if app else []):
            try:
                if window.showing:
                    shown.append(window)
            except Exception:
                continue
        return shown

    def opened_by(self, action, timeout=DEADLINE):
        """The top-level window that `action` shows (dialogs may share a title)."""
        before = self.shown_windows()
        action()
        window = wait_for(lambda: next((w for w in self.shown_windows() if w not in before),
                                       None), timeout)
        if not window:
            self.fail("nothing opened; windows %s\n%s" % (self.a11y.window_names(),
                                                          self.session.logs()))
        return window

    def find(self, node, role, name=None, timeout=DEADLINE):
        found = Accessible.find(node, role, name, timeout)
        if not found:
            self.fail("no %s %r in %r\n%s" % (role, name, node.name, shown_tree(node)))
        return found

    def close_with(self, window, name):
        self.a11y.press(self.find(window, "push button", name))
        if not wait_for(lambda: not window.showing, DEADLINE):
            self.fail("%r stayed open\n%s" % (window.name, shown_tree(window)))

    def import_book(self, shelf, name):
        """Imports a fixture through 导入; the import window once it is done."""
        before = self.shown_windows()
        self.a11y.press(self.find(shelf, "push button", "导入"))
        self.a11y.choose_file(IMPORT_PICKER, os.path.join(SOURCE, "tests/fixtures/import", name))
        window = wait_for(lambda: next((w for w in self.shown_windows()
                                        if w not in before), None))
        if not window:
            self.fail("no import window; windows %s" % self.a11y.window_names())
        done = wait_for(lambda: window.findChildren(
            lambda n: n.roleName == "label" and n.showing and n.name.startswith("导入完成")),
            DEADLINE * 2)
        if not done:
            self.fail("the import did not finish\n%s\n%s" % (shown_tree(window),
                                                            self.session.logs()))
        return window

    # ---- checks ----
    def assert_all_named(self, window):
        unnamed = self.a11y.unnamed_actionable(window)
        if unnamed:
            self.fail("unnamed controls in %r:\n%s\n---- tree ----\n%s" % (
                window.name, "\n".join(path_of(n) for n in unnamed), shown_tree(window)))

    def assert_pages_named(self, window):
        """The window's web views and the controls of the pages they show are
        named. WebKit hangs the page (with its own scroll pane) below the
        view's node; a view's node need not say it is showing, so the walk
        goes up from the pages: the view is named by the page's title or the
        window's name."""
        pages = wait_for(lambda: [d for d in window.findChildren(
            lambda n: n.roleName == "document web", showingOnly=False) if d.showing])
        if not pages:
            self.fail("no page on the tree of %r\n%s" % (window.name, shown_tree(window)))
        unnamed = []
        for page in pages:
            if not page.name.strip():
                unnamed.append(page)
            views = []
            node = page.parent
            while node is not None and node.roleName not in ("frame", "dialog", "window"):
                views.append(node.name)
                node = node.parent
            if page.name not in views and window.name not in views:
                unnamed.append(page.parent)
            unnamed += self.a11y.unnamed_actionable(page)
        if unnamed:
            self.fail("unnamed views or page controls in %r:\n%s" % (
                window.name, "\n".join(path_of(n) for n in unnamed)))

    def focus_taken(self):
        """The nodes that take the focus from now on, in order, as the registry
        tells assistive technology (no walk of the tree per key)."""
        import pyatspi
        taken = []

        def on_focus(event):
            if event.detail1:
                taken.append(event.source)
        pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
        self.addCleanup(pyatspi.Registry.deregisterEventListener, on_focus,
                        "object:state-changed:focused")
        return taken

    @staticmethod
    def pump_until(condition, timeout):
        """Dispatches the registry's events until `condition` holds."""
        from gi.repository import GLib
        context = GLib.MainContext.default()
        end = time.monotonic() + timeout
        while not condition() and time.monotonic() < end:
            if not context.iteration(False):
                time.sleep(0.01)
        return condition()

    # ---- the cases ----
    def test_the_shelf_settings_and_group_manager_name_every_control(self):
        shelf = self.start()
        self.assert_all_named(shelf)
        # Each dialog with a control of its own that a reader meets there.
        for opener, (role, name), closer in (
                ("设置", ("combo box", "启动时打开的页面"), "取消"),
                ("管理分组", ("push button", "重命名"), "完成")):
            dialog = self.opened_by(lambda: self.a11y.press(self.find(shelf, "push button", opener)))
            self.find(dialog, role, name)
            self.assert_all_named(dialog)
            self.close_with(dialog, closer)

    def test_tab_reaches_the_shelfs_main_controls(self):
        shelf = self.start()
        self.close_with(self.import_book(shelf, "utf8.txt"), "关闭")
        table = self.find(shelf, "table", "我的书架")
        self.assertTrue(wait_for(lambda: any(c.roleName == "table cell" and c.name
                                             for c in table.children)),
                        "the shelf list shows no named row\n" + shown_tree(table))
        wanted = {("push button", "导入"), ("text", "输入书名或作者"), ("table", "我的书架")}
        taken = self.focus_taken()
        self.find(shelf, "push button", "导入").grabFocus()
        reached = []
        for _ in range(80):
            count = len(taken)
            self.keys.pressKey("Tab")
            self.pump_until(lambda: len(taken) > count, 5)
            for node in taken[count:]:
                try:
                    reached.append((node.roleName, Accessible.label(node)))
                except Exception:  # a node that went meanwhile
                    continue
            if wanted <= set(reached):
                break
        for control in sorted(wanted):
            self.assertIn(control, reached, "Tab reached only %s" % reached)

    def test_the_import_export_reading_and_appearance_windows_name_every_control(self):
        shelf = self.start()
        imported = self.import_book(shelf, "pandoc-epub3.epub")
        self.assert_all_named(imported)
        reader = self.opened_by(lambda: self.a11y.press(self.find(imported, "push button", "立即阅读")))
        # The book opens on its table of contents.
        self.assert_all_named(reader)
        export = self.opened_by(lambda: self.a11y.press(self.find(reader, "push button", "导出")))
        self.assert_all_named(export)
        self.close_with(export, "取消")
        # A chapter, with the reading toolbar.
        self.a11y.press(self.find(reader, "push button", "继续阅读"))
        self.find(reader, "push button", "下一章")
        self.assert_all_named(reader)
        self.assert_pages_named(reader)
        appearance = self.opened_by(lambda: self.a11y.press(self.find(reader, "push button", "外观")))
        self.assert_all_named(appearance)
        self.close_with(appearance, "关闭")

    def test_a_message_box_names_every_control(self):
        shelf = self.start()
        self.close_with(self.import_book(shelf, "utf8.txt"), "关闭")
        table = self.find(shelf, "table", "我的书架")
        self.assertTrue(wait_for(lambda: any(c.roleName == "table cell" and c.name
                                             for c in table.children)), shown_tree(table))
        self.a11y.press(self.find(shelf, "check box", "全选"))
        box = self.opened_by(lambda: self.a11y.press(self.find(shelf, "push button", "移除")))
        self.assert_all_named(box)
        self.close_with(box, self.find(box, "push button").name)


if __name__ == "__main__":
    unittest.main()
