"""The online road of the lumvel executable through its windows: the rules
of a fake novel site in the database and the fake service as the service
(tests/e2e/fakes.py). A reader searches, puts a hit into a new group,
downloads and reads it, the update check finds a chapter new on the site,
and a sign-in through the service's popup, a sync and a sign-out keep the
user's shelf with the user and on the service."""
# timeout: 300
import glob
import hashlib
import json
import os
import shutil
import signal
import tempfile
import unittest
import urllib.error
import urllib.request

from fakes import Fakes, FakesError
from lumvel_e2e import DEADLINE, Accessible, Session, rows, shown_tree, wait_for

PROGRAM = os.environ.get("LUMVEL_PROGRAM", "")
BUILD = os.environ.get("LUMVEL_BUILD_DIR", "")
SHELF_TITLE = "lumvel 追书"
BOOK_ID = "7"
BOOK_TITLE = "雨夜归人"
AUTHOR = "程一"
CHAPTERS = 3
GROUP = "追更"
USER_NAME = "书友甲"
USER_ID = "user-%d" % len(USER_NAME)  # as the fake sign-in page signs in


def chapter_line(chapter_id, line=1):
    """A line of a fake chapter's text as the site writes it."""
    return "Book %s chapter %s line %d" % (BOOK_ID, chapter_id, line)


def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


class Road:
    """A private desktop, the fakes with one book of three chapters, the
    site's rules in the program's database and the service's bases in its
    settings; the program driven as a reader does."""

    def __init__(self, test):
        self.test = test
        self.session = Session(PROGRAM, BUILD)
        test.addCleanup(self.session.close)
        self.a11y = Accessible(self.session)
        from dogtail import rawinput
        self.keys = rawinput
        self.fakes = Fakes(self.session)
        test.addCleanup(self.fakes.close)
        self.fakes.add_book(BOOK_ID, BOOK_TITLE, AUTHOR, chapters=CHAPTERS)
        self.fakes.write_rules(self.session.data_db())
        self.session.write_settings(self.fakes.settings())
        self.process = None

    # ---- the program ----
    def start(self):
        self.process = self.session.start()
        if not self.session.wait_for_shelf():
            self.test.fail("no bookshelf window\n" + self.session.logs())
        return self.window(SHELF_TITLE)

    def stop(self):
        """Ends the program as the desktop does at log-out."""
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(DEADLINE)

    def window(self, name, having=None, timeout=DEADLINE):
        """The shown window called `name`; with `having` (role, label), the
        one that holds such a control (dialogs share the program's title)."""
        def found():
            app = self.a11y.app(1)
            for window in (app.children if app else []):
                try:
                    if window.name != name or not window.showing:
                        continue
                    if having and not Accessible.find(window, *having, timeout=0):
                        continue
                    return window
                except Exception:
                    continue
            return None
        window = wait_for(found, timeout)
        if not window:
            self.test.fail("no window %r with %r; windows %s\n%s" % (
                name, having, self.a11y.window_names(), self.session.logs()))
        return window

    def find(self, node, role, name=None, timeout=DEADLINE):
        found = Accessible.find(node, role, name, timeout)
        if not found:
            self.test.fail("no %s %r in %r\n%s" % (role, name, node.name, shown_tree(node)))
        return found

    def find_where(self, node, role, test, what, timeout=DEADLINE, shown=True):
        """The first `role` below `node` whose label passes `test`, shown
        unless `shown` is false (WebKit's nodes and a menu's items say they
        are not)."""
        def found():
            try:
                return node.findChild(lambda n: n.roleName == role and
                                      (n.showing or not shown) and
                                      test(Accessible.label(n)), retry=False,
                                      requireResult=False)
            except Exception:
                return None
        hit = wait_for(found, timeout)
        if not hit:
            self.test.fail("no %s %s in %r\n%s\n%s" % (role, what, node.name, shown_tree(node),
                                                      self.session.logs()))
        return hit

    @staticmethod
    def page_text(window):
        """The text of the pages in `window`. WebKit marks its nodes as not
        showing, so they are searched whatever their state."""
        texts = []

        def walk(n):
            try:
                if n.roleName in ("paragraph", "section", "label", "heading", "static",
                                  "text", "link"):
                    text = n.text
                    if text:
                        texts.append(text)
                children = n.children
            except Exception:
                return
            for child in children:
                walk(child)
        try:
            documents = window.findChildren(lambda n: n.roleName == "document web",
                                            recursive=True)
        except Exception:
            return ""
        for document in documents:
            walk(document)
        return "\n".join(texts)

    def follow(self, link):
        """Follows a link of a page (WebKit names its action "jump")."""
        names = list(link.actions.keys())
        self.test.assertTrue(names, "the link %r offers no action" % link.name)
        link.doActionNamed("jump" if "jump" in names else names[0])

    def type_into(self, node, text):
        node.grabFocus()
        if not wait_for(lambda: node.focused, 5):
            self.test.fail("%s %r took no focus" % (node.roleName, Accessible.label(node)))
        self.keys.typeText(text)
        if not wait_for(lambda: node.text == text, 5):
            self.test.fail("%r holds %r, typed %r" % (Accessible.label(node), node.text, text))

    # ---- what the database and the disk hold ----
    def book_rows(self, db=None):
        return rows(db or self.session.data_db(),
                    "SELECT Source, BookId, Title, OnShelf, GroupId, DownloadState, HasUpdate, "
                    "LatestChapter FROM Book WHERE BookId = '%s'" % BOOK_ID)

    def chapter_file(self, chapter_id, user_id=""):
        """Where the program keeps a downloaded chapter: the book's folder is
        named by a digest of its source, its id and the user's id, each
        written as length:text, parted by U+001F; the file by one of the
        chapter id."""
        key = "\x1f".join("%d:%s" % (len(part), part) for part in ("fakesite", BOOK_ID, user_id))
        return os.path.join(self.session.data_folder, "book", md5(key), md5(chapter_id) + ".txt")

    def chapter_requests(self):
        return [r["path"] for r in self.fakes.site_requests()
                if r["path"].startswith("/book/%s/1" % BOOK_ID)]

    # ---- steps of the road ----
    def search_and_add(self, shelf):
        """Searches the shelf's search box for the book, opens the hit and
        adds it into a new group through the add-to-shelf dialog; the
        reading window that the hit opened."""
        self.type_into(self.find(shelf, "text", "输入书名或作者"), BOOK_TITLE[:2])
        self.find(shelf, "push button", "搜索").doActionNamed("click")
        heading = self.find_where(shelf, "label", lambda t: t.startswith("“%s”" % BOOK_TITLE[:2]),
                                  "heading the hits")
        self.test.assertIn("共 1 本", heading.name)
        self.find(shelf, "table cell", "%s 作者： %s" % (BOOK_TITLE, AUTHOR))
        source = self.find_where(shelf, "table cell", lambda t: "来源：fakesite Books" in t,
                                 "naming the site")
        self.test.assertIn("最新：第%d章" % CHAPTERS, source.name)
        source.doActionNamed("activate")
        reader = self.window("%s - fakesite Books" % BOOK_TITLE)
        self.a11y.press(self.find(reader, "push button", "加入书架"))
        dialog = self.window(SHELF_TITLE, having=("push button", "取消"))
        self.find(dialog, "label", BOOK_TITLE)
        self.a11y.press(self.find(dialog, "push button", "新建分组"))
        self.type_into(self.find(dialog, "text", "新分组名称"), GROUP)
        self.a11y.press(self.find(dialog, "push button", "加入书架"))
        self.find(dialog, "label", "《%s》已加入书架" % BOOK_TITLE)
        self.a11y.press(self.find(dialog, "push button", "完成"))
        if not wait_for(lambda: not dialog.showing, 5):
            self.test.fail("the add-to-shelf dialog stayed open\n" + shown_tree(dialog))
        return reader

    def shelf_row(self, shelf, test, what):
        """The shelf list's row (its one cell) whose label passes `test`."""
        return self.find_where(shelf, "table cell",
                               lambda t: ("下载" in t or "已完成" in t) and BOOK_TITLE in t and
                               test(t), what)

    def download(self, shelf):
        """Downloads every shelf book with the shelf's download button."""
        self.find(shelf, "check box", "我的书架").doActionNamed("click")
        self.shelf_row(shelf, lambda t: t.startswith("开始下载"), "to download")
        self.find(shelf, "check box", "全选").doActionNamed("click")
        self.a11y.press(self.find(shelf, "push button", "下载"))
        return self.shelf_row(shelf, lambda t: t.startswith("已完成"), "downloaded")


def fetch(url, timeout=5):
    """(status, body text) of a GET; status 0 when no answer came in time."""
    direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    try:
        with direct.open(url, timeout=timeout) as reply:
            return reply.status, reply.read().decode("utf-8", errors="replace")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode("utf-8", errors="replace")
    except (urllib.error.URLError, OSError):
        return 0, ""


class OnlineRoad(unittest.TestCase):
    def test_the_fake_servers_follow_their_commands(self):
        fakes = Fakes()
        self.addCleanup(fakes.close)
        fakes.add_book("b", "书", "者", chapters=3)
        chapter = lambda n: fakes.site + "/book/b/%d.html" % (1000 + n)
        self.assertEqual(fetch(chapter(2))[0], 200)
        self.assertIn("Book b chapter 1002 line 6", fetch(chapter(2))[1])
        # A status from chapter 2 on holds for chapters added later too.
        fakes.chapter_status("b", 2, 503)
        self.assertEqual(fakes.add_chapter("b")["id"], "1004")
        self.assertEqual([fetch(chapter(n))[0] for n in (1, 2, 3, 4)], [200, 503, 503, 503])
        fakes.captcha()
        self.assertNotIn("1001.html", fetch(fakes.site + "/book/b/list.html")[1])
        fakes.clear()
        self.assertEqual([fetch(chapter(n))[0] for n in (1, 2, 3, 4)], [200] * 4)
        self.assertIn("第4章", fetch(fakes.site + "/book/b/list.html")[1])
        # A held chapter is received, then answers only once released.
        fakes.clear_requests()
        fakes.hold("b", "1003")
        self.assertEqual(fetch(chapter(3), timeout=1)[0], 0)
        self.assertEqual([r["path"] for r in fakes.site_requests()], ["/book/b/1003.html"])
        fakes.release()
        self.assertEqual(fetch(chapter(3))[0], 200)
        # The service: its sign-in page, faults, the record and the requests.
        self.assertIn("UserLogin", fetch(fakes.service + "/passport/signin.html")[1])
        fakes.service_fault("/sync/books", "HttpError", count=1)
        self.assertEqual(fetch(fakes.service + "/sync/books?uid=u")[0], 500)
        status, body = fetch(fakes.service + "/sync/books?uid=u")
        self.assertEqual((status, json.loads(body)["status"]), (200, "ok"))
        self.assertEqual([r["target"] for r in fakes.service_requests()][-2:],
                         ["/sync/books?uid=u"] * 2)
        self.assertEqual(fakes.record()["books"], [])
        with self.assertRaises(FakesError):
            fakes.add_chapter("no such book")
        with self.assertRaises(FakesError):
            fakes.command("no such command")
        # The rules rows go into a database the program's schema reads.
        folder = tempfile.mkdtemp(prefix="lumvel-fakes-")
        self.addCleanup(shutil.rmtree, folder, True)
        db = os.path.join(folder, "lumvel.db")
        fakes.write_rules(db)
        self.assertEqual(rows(db, "SELECT Source, SiteUrl FROM Rules"),
                         [(fakes.source, fakes.site + "/")])
        self.assertEqual(fakes.rules()[0]["SiteUrl"], fakes.site + "/")

    def test_a_search_hit_goes_into_a_new_group_downloads_and_reads(self):
        road = Road(self)
        shelf = road.start()
        reader = road.search_and_add(shelf)
        self.assertEqual(road.book_rows(), [("fakesite", BOOK_ID, BOOK_TITLE, 1, GROUP, 0, 0,
                                             "第%d章" % CHAPTERS)])
        self.assertEqual([name for (name,) in rows(road.session.data_db(),
                                                    "SELECT GroupName FROM BookGroup")], [GROUP])
        # The shelf's group list has the new group; the book is in it.
        road.find(shelf, "check box", GROUP).doActionNamed("click")
        road.find(reader, "push button", "关闭").doActionNamed("click")

        row = road.download(shelf)
        self.assertIn("第%d章" % CHAPTERS, row.name)
        self.assertEqual(road.book_rows()[0][5], 1, "the book is not marked downloaded")
        ids = [str(1001 + k) for k in range(CHAPTERS)]
        files = [road.chapter_file(chapter) for chapter in ids]
        if not wait_for(lambda: all(os.path.exists(path) for path in files)):
            self.fail("chapter files %s missing; the book folders hold %s" % (
                files, glob.glob(os.path.join(road.session.data_folder, "book", "*", "*"))))
        for chapter, path in zip(ids, files):
            with open(path, "rb") as f:
                text = f.read().decode("utf-8", errors="replace")
            self.assertIn(chapter_line(chapter, 6), text, path)
        self.assertEqual(sorted(road.chapter_requests()),
                         ["/book/%s/%d.html" % (BOOK_ID, 1001 + k) for k in range(CHAPTERS)])

        # Reading the downloaded book takes its chapters from the disk.
        road.fakes.clear_requests()
        road.shelf_row(shelf, lambda t: True, "to open").doActionNamed("activate")
        reader = road.window("%s - fakesite Books" % BOOK_TITLE)
        road.follow(road.find(reader, "link", "第2章"))
        if not wait_for(lambda: chapter_line(1002, 6) in road.page_text(reader)):
            self.fail("the reading window shows %r" % road.page_text(reader)[:2000])
        self.assertNotIn(chapter_line(1001), road.page_text(reader))
        self.assertEqual(road.chapter_requests(), [])

    def test_a_chapter_new_on_the_site_is_found_by_the_update_check(self):
        road = Road(self)
        shelf = road.start()
        reader = road.search_and_add(shelf)
        road.find(reader, "push button", "关闭").doActionNamed("click")
        road.find(shelf, "check box", "我的书架").doActionNamed("click")
        road.shelf_row(shelf, lambda t: "第%d章" % CHAPTERS in t, "with its newest chapter")
        road.stop()

        added = road.fakes.add_chapter(BOOK_ID)
        self.assertEqual(added["title"], "第%d章" % (CHAPTERS + 1))
        road.fakes.clear_requests()
        shelf = road.start()
        road.find(shelf, "check box", "我的书架").doActionNamed("click")
        # The check runs a few seconds after the start.
        road.shelf_row(shelf, lambda t: added["title"] in t, "showing the new chapter")
        book = road.book_rows()
        self.assertEqual(book[0][6:], (1, added["title"]), book)
        lists = [r for r in road.fakes.site_requests() if r["path"] == "/book/%s/list.html" % BOOK_ID]
        self.assertTrue(lists, "the check did not read the chapter list")

    def test_a_sign_in_takes_the_shelf_to_the_service_and_a_sign_out_leaves_none_shared(self):
        road = Road(self)
        shelf = road.start()
        reader = road.search_and_add(shelf)
        road.find(reader, "push button", "关闭").doActionNamed("click")
        shared = road.session.data_db()
        self.assertEqual(len(road.book_rows(shared)), 1)

        # The service's sign-in page, in its popup.
        road.a11y.press(road.find(shelf, "push button", "登录"))
        popup = road.window(SHELF_TITLE, having=("label", "用户账号登录"))
        name = road.find_where(popup, "entry", lambda t: t == "用户名", "for the user name",
                               shown=False)
        road.type_into(name, USER_NAME)
        road.find_where(popup, "push button", lambda t: t == "登录", "signing in",
                        shown=False).doActionNamed("press")
        if not wait_for(lambda: not popup.showing):
            self.fail("the sign-in popup stayed open\n" + shown_tree(popup))
        # The user menu's button is named by the user.
        self.assertEqual(road.find(shelf, "push button", USER_NAME).description, "用户菜单")
        self.assertEqual(rows(shared, "SELECT UserId, UserName FROM Profile"),
                         [(USER_ID, USER_NAME)])

        # The shelf went into the user's own database and up to the service.
        user_db = os.path.join(road.session.data_folder, "userdata", USER_ID + ".db3")
        if not wait_for(lambda: os.path.exists(user_db) and road.book_rows(user_db)):
            self.fail("the user's database holds no book\n" + road.session.logs())
        self.assertEqual(road.book_rows(user_db)[0][:5], ("fakesite", BOOK_ID, BOOK_TITLE, 1,
                                                          GROUP))

        def record():
            kept = road.fakes.record()
            books = [b for b in kept["books"] if BOOK_TITLE in json.dumps(b, ensure_ascii=False)]
            groups = [g for g in kept["groups"].values()
                      if GROUP in json.dumps(g, ensure_ascii=False)]
            return (books, groups) if books and groups else None
        kept = wait_for(record)
        if not kept:
            self.fail("the service's record %s\nrequests %s\n%s" % (
                road.fakes.record(), [r["target"] for r in road.fakes.service_requests()],
                road.session.logs()))
        self.assertEqual(len(kept[0]), 1, kept)
        self.assertIn(BOOK_ID, json.dumps(kept[0][0]))
        uploads = [r for r in road.fakes.service_requests()
                   if r["path"].startswith("/sync/") and r["params"].get("uid") != USER_ID]
        self.assertEqual(uploads, [], "sync requests not of the user")

        # Signing out through the user's menu opens the shared shelf again,
        # which holds nothing of the user's.
        road.a11y.press(road.find(shelf, "push button", USER_NAME))
        item = road.find_where(road.a11y.app(), "menu item", lambda t: t == "退出登录",
                               "to sign out", shown=False)
        item.doActionNamed("click")
        road.find(shelf, "push button", "登录")
        if not wait_for(lambda: rows(shared, "SELECT UserId FROM Profile") in ([], [("",)])):
            self.fail("the profile still names %s" % rows(shared, "SELECT * FROM Profile"))
        # The book's row stays behind off the shelf, as the sign-in leaves it.
        self.assertEqual(rows(shared, "SELECT COUNT(*) FROM Book WHERE OnShelf != 0 OR "
                                      "ReadFlag != 0"), [(0,)])
        for table in ("BookGroup", "Chapter", "BookChange", "GroupChange"):
            self.assertEqual(rows(shared, "SELECT COUNT(*) FROM %s" % table), [(0,)], table)
        road.find(shelf, "check box", "我的书架").doActionNamed("click")
        road.find(shelf, "label", "我的书架")
        shown = lambda: shelf.findChild(lambda n: n.roleName == "table cell" and n.showing and
                                        BOOK_TITLE in n.name and "下载" in n.name,
                                        retry=False, requireResult=False)
        self.assertTrue(wait_for(lambda: not shown(), 5), "the shared shelf shows the book")
        self.assertEqual(road.book_rows(user_db)[0][:3], ("fakesite", BOOK_ID, BOOK_TITLE))

        # Started again, the program restores nobody and shows the shared
        # shelf: no book on it or in the recent list, no group of the user's.
        road.stop()
        shelf = road.start()
        road.find(shelf, "push button", "登录")
        road.find(shelf, "check box", "我的书架").doActionNamed("click")
        road.find(shelf, "label", "我的书架")
        road.find(shelf, "check box", "本地书籍")
        self.assertIsNone(Accessible.find(shelf, "check box", GROUP, timeout=2), shown_tree(shelf))
        self.assertIsNone(Accessible.find(shelf, "table cell", BOOK_TITLE, timeout=0),
                          "the recent list shows the user's book\n" + shown_tree(shelf))
        self.assertFalse(shown(), "the shared shelf shows the book")


if __name__ == "__main__":
    unittest.main()
