"""Faults from outside, driven through the windows: the novel site stops
answering in the middle of a download, the site answers the update check
with a captcha page, and the program is killed with SIGKILL while it
downloads or syncs. Afterwards every stored book, chapter row, chapter file
and pending change is still there, a download that was cut off resumes and
ends complete, and the pending change reaches the service.
Paths come from the environment (set by CTest): LUMVEL_PROGRAM,
LUMVEL_BUILD_DIR, LUMVEL_SOURCE_DIR; the fakes as tests/e2e/fakes.py says."""
# timeout: 300
import hashlib
import os
import signal
import sqlite3
import unittest

from fakes import Fakes
from lumvel_e2e import DEADLINE, Accessible, Session, rows, wait_for
from LongReadTest import SHELF, clicker, press

PROGRAM = os.environ.get("LUMVEL_PROGRAM", "")
BUILD = os.environ.get("LUMVEL_BUILD_DIR", "")
BOOK = "7"
TITLE = "雨夜"
CHAPTERS = 40
USER = "e2euser"
DONE = "已完成"
START = "开始下载"
STATE_FINISHED, STATE_FAILED = 1, 2  # the book row's download states


def chapter_path(number):
    return "/book/%s/%d.html" % (BOOK, 1000 + number)


class FaultRun(unittest.TestCase):
    # ---- a session with the fake site and service ----
    def prepared(self, sync=False):
        """A session whose database holds the fake site's rules and its book
        on the shelf, not yet downloaded (as adding a search hit leaves it)."""
        session = Session(PROGRAM, BUILD)
        self.addCleanup(session.close)
        accessible = Accessible(session)
        fakes = Fakes(session)
        self.addCleanup(fakes.close)
        fakes.add_book(BOOK, TITLE, "甲", chapters=CHAPTERS)
        # The data folder's database as a first start leaves it (a copy of
        # the shipped one, with its data version), the site's rules added.
        # A file without the version would be upgraded at every start.
        session.put_data_db(os.path.join(BUILD, "lumvel.db"))
        fakes.write_rules(session.data_db())
        session.write_settings(fakes.settings(sync=sync))
        connection = sqlite3.connect(session.data_db())
        connection.execute(
            "INSERT INTO Book (Id, Source, BookId, SiteTitle, PageUrl, ChapterListUrl, Title, "
            "Author, OnShelf, AddedTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, 1700000000)",
            ("e2e-book-1", fakes.source, BOOK, fakes.sites[0].get("title", "fakesite Books"),
             fakes.site + "/book/%s/" % BOOK, fakes.site + "/book/%s/list.html" % BOOK,
             TITLE, "甲"))
        connection.commit()
        connection.close()
        return session, accessible, fakes

    def start(self, session, accessible):
        program = session.start()
        self.assertTrue(session.wait_for_shelf(DEADLINE * 2), session.logs())
        shelf = accessible.window(SHELF)
        self.assertTrue(shelf, "no accessible shelf window\n" + session.logs())
        clicker(Accessible.find(shelf, "check box", "我的书架"))()
        return program, shelf

    def row(self, shelf):
        """The shelf list's row of the book (the recent list has one too): its
        cell's name holds the download state the row shows."""
        return wait_for(lambda: shelf.findChild(
            lambda n: n.roleName == "table cell" and n.showing and "选择" in n.name,
            retry=False, requireResult=False))

    def row_text(self, shelf):
        try:
            cell = self.row(shelf)
            return cell.name if cell else ""
        except Exception:
            return ""

    def download(self, shelf):
        """Every shelf book, as a reader downloads them: select all, 下载."""
        select_all = Accessible.find(shelf, "check box", "全选")
        self.assertTrue(select_all, "no select-all box")
        if not select_all.checked:
            clicker(select_all)()
        self.assertTrue(wait_for(lambda: select_all.checked), "the books were not selected")
        press(Accessible.find(shelf, "push button", "下载"))

    # ---- what is stored ----
    def stored(self, session):
        """The shelf's books, the chapter rows and every chapter file with its digest."""
        books = rows(session.data_db(),
                     "SELECT Source, BookId, Title, OnShelf FROM Book ORDER BY Source, BookId")
        chapters = rows(session.data_db(),
                        "SELECT Source, NovelId, ChapterId, ChapterName FROM Chapter "
                        "ORDER BY Source, NovelId, ChapterId")
        files = {}
        folder = os.path.join(session.data_folder, "book")
        for root, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, folder)] = hashlib.sha1(f.read()).hexdigest()
        return books, chapters, files

    def chapter_files(self, session):
        return [name for name in self.stored(session)[2] if name.endswith(".txt")]

    def assertKept(self, before, after, what, new_list=False):
        """Nothing of `before` went; with `new_list` the stored chapter-list
        page may have been replaced by a newer one."""
        books, chapters, files = before
        if new_list:
            files = {name: digest for name, digest in files.items() if name.endswith(".txt")}
        self.assertEqual(after[0], books, "%s: the books changed" % what)
        self.assertTrue(set(chapters) <= set(after[1]), "%s: chapter rows went: %s" % (
            what, sorted(set(chapters) - set(after[1]))))
        lost = {name for name, digest in files.items() if after[2].get(name) != digest}
        self.assertFalse(lost, "%s: chapter files lost or changed: %s" % (what, sorted(lost)))

    def download_state(self, session):
        return rows(session.data_db(), "SELECT DownloadState FROM Book")[0][0]

    def chapter_requests(self, fakes):
        return [r["path"] for r in fakes.site_requests()
                if r["path"].startswith("/book/%s/1" % BOOK)]

    def wait_until_complete(self, session, shelf):
        done = wait_for(lambda: DONE in self.row_text(shelf) and
                        len(self.chapter_files(session)) == CHAPTERS, DEADLINE * 3)
        self.assertTrue(done, "the download did not end complete: row %r, %d chapter files\n%s"
                        % (self.row_text(shelf), len(self.chapter_files(session)),
                           session.logs()))

    # ---- the cases ----
    def test_a_site_that_stops_mid_download_fails_the_task_and_it_resumes(self):
        session, accessible, fakes = self.prepared()
        fakes.chapter_status(BOOK, 21, status=500)
        _, shelf = self.start(session, accessible)
        self.download(shelf)
        # Every chapter from the twenty-first on fails; the task ends and says so.
        self.assertTrue(wait_for(lambda: self.chapter_requests(fakes).count(chapter_path(CHAPTERS))
                                 == 3, DEADLINE * 3), self.chapter_requests(fakes))
        # The row's failure line is drawn, not named; the row's state button
        # is the start button again, not the done mark.
        self.assertTrue(wait_for(lambda: self.row_text(shelf).startswith(START)),
                        "the row did not stop: %r" % self.row_text(shelf))
        self.assertEqual(self.download_state(session), STATE_FAILED)
        failed = self.row_text(shelf)
        self.assertEqual(len(self.chapter_files(session)), 20, failed)
        before = self.stored(session)

        # The site answers again: the same button resumes where it stopped.
        fakes.clear()
        fakes.clear_requests()
        self.download(shelf)
        self.wait_until_complete(session, shelf)
        asked = self.chapter_requests(fakes)
        self.assertEqual(sorted(asked), sorted(chapter_path(n) for n in range(21, CHAPTERS + 1)),
                         "the resumed download asked for chapters it had")
        self.assertKept(before, self.stored(session), "after resuming")
        self.assertEqual(self.download_state(session), STATE_FINISHED)

    def test_a_kill_mid_download_loses_nothing_and_the_download_resumes(self):
        session, accessible, fakes = self.prepared()
        fakes.hold(BOOK, str(1000 + 21))
        program, shelf = self.start(session, accessible)
        self.download(shelf)
        self.assertTrue(wait_for(lambda: chapter_path(21) in self.chapter_requests(fakes),
                                 DEADLINE * 3), self.chapter_requests(fakes))
        self.assertTrue(wait_for(lambda: len(self.chapter_files(session)) == 20),
                        "%d chapter files before the kill" % len(self.chapter_files(session)))
        before = self.stored(session)
        program.send_signal(signal.SIGKILL)
        program.wait(DEADLINE)
        self.assertKept(before, self.stored(session), "after the kill")
        self.assertEqual(rows(session.data_db(), "PRAGMA integrity_check"), [("ok",)])

        fakes.release()
        fakes.clear()
        fakes.clear_requests()
        program, shelf = self.start(session, accessible)
        self.assertKept(before, self.stored(session), "after the start")
        self.download(shelf)
        self.wait_until_complete(session, shelf)
        self.assertEqual(sorted(set(self.chapter_requests(fakes))),
                         [chapter_path(n) for n in range(21, CHAPTERS + 1)],
                         "the resumed download asked for chapters it had")
        self.assertKept(before, self.stored(session), "after resuming")
        self.assertEqual(self.download_state(session), STATE_FINISHED)
        self.assertIsNone(program.poll(), session.logs())

    def test_a_captcha_page_during_the_update_check_wipes_nothing(self):
        session, accessible, fakes = self.prepared()
        program, shelf = self.start(session, accessible)
        self.download(shelf)
        self.wait_until_complete(session, shelf)
        program.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(DEADLINE), 0, session.logs())
        before = self.stored(session)
        newest = rows(session.data_db(), "SELECT LatestChapter, HasUpdate FROM Book")

        # A new chapter is out, but the site answers every page with a captcha.
        fakes.add_chapter(BOOK)
        fakes.captcha(True)
        fakes.clear_requests()
        program, shelf = self.start(session, accessible)
        listed = lambda: [r for r in fakes.site_requests()
                          if r["path"] == "/book/%s/list.html" % BOOK]
        self.assertTrue(wait_for(listed, DEADLINE * 2), "no update check reached the site: %s"
                        % fakes.site_requests())
        program.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(DEADLINE), 0, session.logs())
        self.assertKept(before, self.stored(session), "after the captcha")
        self.assertEqual(self.stored(session)[1], before[1])
        self.assertEqual(rows(session.data_db(), "SELECT LatestChapter, HasUpdate FROM Book"),
                         newest)

        # Without the captcha the next check finds the new chapter.
        fakes.captcha(False)
        fakes.clear_requests()
        program, shelf = self.start(session, accessible)
        self.assertTrue(wait_for(lambda: rows(session.data_db(),
                                              "SELECT LatestChapter, HasUpdate FROM Book")
                                 == [("第%d章" % (CHAPTERS + 1), 1)], DEADLINE * 2),
                        "the new chapter was not found: %s; the site saw %s" % (
                            rows(session.data_db(), "SELECT LatestChapter, HasUpdate FROM Book"),
                            fakes.site_requests()))
        self.assertKept(before, self.stored(session), "after the check", new_list=True)


    def test_a_kill_mid_sync_keeps_the_pending_change(self):
        session, accessible, fakes = self.prepared(sync=True)
        connection = sqlite3.connect(session.data_db())
        # A signed-in reader whose last run ended with a change unsent (as
        # a shutdown stores the upload queue).
        connection.execute("INSERT INTO Profile (UserId, UserName, LoginText, Slot) "
                           "VALUES (?, '读者', 'e2e-login', 1)", (USER,))
        connection.execute(
            "INSERT INTO BookChange (KindName, UserId, BookUuid, Source, BookId, SiteTitle, "
            "PageUrl, ChapterListUrl, Title, Author, OnShelf) "
            "SELECT 'AddToShelf', ?, Id, Source, BookId, SiteTitle, PageUrl, ChapterListUrl, "
            "Title, Author, 1 FROM Book", (USER,))
        connection.commit()
        connection.close()
        fakes.service_fault("/sync/book/store", "Stall")
        program, shelf = self.start(session, accessible)
        sent = lambda: [r for r in fakes.service_requests() if r["path"] == "/sync/book/store"]
        self.assertTrue(wait_for(sent, DEADLINE * 2), "the change was not sent: %s" % [
            r["path"] for r in fakes.service_requests()])
        user_db = os.path.join(session.data_folder, "userdata", USER + ".db3")
        pending = lambda: rows(user_db, "SELECT KindName, UserId, Source, BookId, Title "
                                        "FROM BookChange ORDER BY Id")
        before = pending()
        self.assertIn(("AddToShelf", USER, fakes.source, BOOK, TITLE), before)
        books = self.stored(session)
        program.send_signal(signal.SIGKILL)
        program.wait(DEADLINE)
        self.assertEqual(pending(), before, "the pending changes changed with the kill")
        self.assertEqual(rows(user_db, "PRAGMA integrity_check"), [("ok",)])
        self.assertKept(books, self.stored(session), "after the kill")
        self.assertEqual(fakes.record()["books"], [], "the stalled change was taken")

        # The service answers again: the next start sends what was pending.
        fakes.clear()
        fakes.clear_requests()
        program, shelf = self.start(session, accessible)
        self.assertTrue(wait_for(lambda: [b for b in fakes.record()["books"]
                                          if (b.get("source"), b.get("bookKey")) == (fakes.source, BOOK)],
                                 DEADLINE * 2),
                        "the service has not got the book: %s; it saw %s" % (
                            fakes.record(), [r["path"] for r in fakes.service_requests()]))
        self.assertTrue(wait_for(lambda: pending() == []),
                        "sent changes stayed pending: %s" % pending())
        # Sent by this run (the killed run's stalled request may also have
        # been answered once the service was let go).
        self.assertTrue([r for r in sent() if (r["params"].get("uid"), r["params"].get("source"),
                                               r["params"].get("name")) ==
                         (USER, fakes.source, TITLE)],
                        "this run sent no book change: %s" % sent())
        self.assertKept(books, self.stored(session), "after the sync")
        self.assertIsNone(program.poll(), session.logs())

    def user_databases(self, session):
        found = []
        for root, _, names in os.walk(session.data_folder):
            found += [os.path.join(root, n) for n in names if n.endswith((".db", ".db3"))]
        return sorted(found)


if __name__ == "__main__":
    unittest.main()
