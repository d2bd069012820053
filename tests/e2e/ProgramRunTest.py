"""End-to-end runs of the lumvel executable: start, single instance, the
restart and upgrade switches, a missing library, an offline start and a
kill during the shutdown. Paths come from the environment (set by CTest):
LUMVEL_PROGRAM, LUMVEL_BUILD_DIR, LUMVEL_SOURCE_DIR."""
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time
import unittest

from lumvel_e2e import DEADLINE, Session, rows, string_resource, wait_for

PROGRAM = os.environ.get("LUMVEL_PROGRAM", "")
BUILD = os.environ.get("LUMVEL_BUILD_DIR", "")
SOURCE = os.environ.get("LUMVEL_SOURCE_DIR", "")
EARLY_END = 255  # exit code -1


class ConnectionTrap:
    """A loopback listener that counts connections and answers none, as a
    proxy every request would have to pass, or a service that never replies."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        self.requests = []
        self.arrivals = []
        self.held = []
        self.lock = threading.Lock()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            connection.settimeout(5)
            try:
                data = connection.recv(4096)
            except OSError:
                data = b""
            with self.lock:
                self.arrivals.append(time.monotonic())
                self.requests.append(data)
                self.held.append(connection)  # never answered

    def count(self):
        with self.lock:
            return len(self.requests)

    def close(self):
        self.socket.close()
        with self.lock:
            for connection in self.held:
                connection.close()


class ProgramRun(unittest.TestCase):
    def session(self, **options):
        session = Session(PROGRAM, BUILD, **options)
        self.addCleanup(session.close)
        return session

    def title(self):
        return string_resource(SOURCE, 1001)

    def shelf_windows(self, session):
        return [w for w in session.shown_windows("LumvelShelfWindow") if w[1] == self.title()]

    def wait_for_shelf(self, session):
        found = wait_for(lambda: self.shelf_windows(session))
        if not found:
            stacks = []
            for process in session.processes:
                if process.poll() is None and shutil.which("gdb"):
                    stacks.append(subprocess.run(
                        ["gdb", "-p", str(process.pid), "-batch", "-ex", "thread apply all bt 12"],
                        capture_output=True, text=True, timeout=60).stdout[-12000:])
            root = subprocess.run(["xwininfo", "-root"], env=session.env, capture_output=True,
                                  text=True)
            self.fail("no bookshelf window appeared\nexit codes %s, X server %s on %s: %s\n"
                      "windows: %s\n%s\n%s" % (
                          [p.poll() for p in session.processes], session.xvfb.poll(),
                          session.env["DISPLAY"], root.stderr or "up", session.windows(),
                          session.logs(), "\n".join(stacks)))
        return found[0]

    def stop(self, process):
        process.send_signal(signal.SIGTERM)
        process.wait(DEADLINE)
        return process.returncode

    def test_the_bookshelf_window_appears_with_its_class_and_title(self):
        session = self.session()
        first = session.start()
        window = self.wait_for_shelf(session)
        self.assertEqual(session.property(window[0], "_NET_WM_NAME"), '"%s"' % self.title())
        self.assertIn('"LumvelShelfWindow"', session.property(window[0], "WM_CLASS"))
        self.assertEqual(self.stop(first), 0)
        # The data folder was laid out from the program folder.
        self.assertTrue(os.path.exists(session.data_db()))

    def test_a_second_start_raises_the_first_and_ends(self):
        session = self.session()
        first = session.start()
        shelf = self.wait_for_shelf(session)
        # The stacking order (top to bottom) of the bookshelf and a cover.
        order = lambda: [w[2] for w in session.shown_windows()
                         if w[0] == shelf[0] or w[2] == "Xmessage"]
        covered = lambda: order() == ["Xmessage", "LumvelShelfWindow"]
        # The window may still come to the front on its own while it starts:
        # a cover counts once it stays above it for a second.
        for _ in range(5):
            cover = subprocess.Popen(["xmessage", "-geometry", "1280x1024+0+0", "cover"],
                                     env=session.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            session.processes.append(cover)
            if wait_for(covered, 5) and not wait_for(lambda: not covered(), 1):
                break
            cover.kill()
            cover.wait(10)
        self.assertTrue(covered(), "no cover stayed above the bookshelf")
        self.assertEqual(session.run(timeout=DEADLINE * 2), EARLY_END)
        self.assertTrue(wait_for(lambda: order() == ["LumvelShelfWindow", "Xmessage"]),
                        "the running bookshelf window was not raised")
        self.assertIsNone(first.poll())
        self.assertEqual(len(self.shelf_windows(session)), 1)
        self.assertEqual(self.stop(first), 0)

    def test_the_restart_switch_waits_for_the_first_to_end(self):
        session = self.session()
        first = session.start()
        self.wait_for_shelf(session)
        second = session.start("-restart")
        # While the first runs the second neither ends nor shows a window.
        end = time.monotonic() + 3
        while time.monotonic() < end:
            self.assertIsNone(second.poll())
            self.assertEqual(len(self.shelf_windows(session)), 1)
            time.sleep(0.2)
        self.assertEqual(self.stop(first), 0)
        self.assertTrue(wait_for(lambda: self.shelf_windows(session)),
                        "the restarted program showed no window")
        self.assertIsNone(second.poll())
        self.assertEqual(self.stop(second), 0)

    def test_the_upgrade_switch_upgrades_and_shows_no_window(self):
        shipped = os.path.join(tempfile.mkdtemp(prefix="lumvel-shipped-"), "lumvel.db")
        self.addCleanup(shutil.rmtree, os.path.dirname(shipped), True)
        shutil.copyfile(os.path.join(BUILD, "lumvel.db"), shipped)
        connection = sqlite3.connect(shipped)
        for source, title, page, chapters in (
                ("alpha", "Alpha Site", "https://new.example/a/{{book_id}}",
                 "https://new.example/a/{{book_id}}/{{url_key}}/list"),
                ("beta", "Beta Site", "https://new.example/b/{{book_id}}",
                 "https://new.example/b/{{book_id}}/index")):
            connection.execute("INSERT INTO Rules (Source, SiteTitle, BookPageUrl, ChapterListUrl, "
                               "SortChapters) VALUES (?, ?, ?, ?, 1)", (source, title, page, chapters))
        connection.commit()
        connection.close()
        shipped_version = rows(shipped, "SELECT SettingValue FROM Settings WHERE SettingKey='Version'")
        session = self.session(shipped_db=shipped)
        session.put_data_db(os.path.join(SOURCE, "tests/fixtures/upgrade/v68.db"))
        before = rows(session.data_db(), "SELECT Source, BookId FROM Book ORDER BY BookId")
        self.assertTrue(before)

        # Other switches do not matter beside it.
        self.assertEqual(session.run("-updatedata", "-restart", timeout=DEADLINE * 2), EARLY_END)
        self.assertEqual(session.shown_windows(), [])
        self.assertEqual(rows(session.data_db(),
                              "SELECT SettingValue FROM Settings WHERE SettingKey='Version'"),
                         shipped_version)
        self.assertEqual(rows(session.data_db(), "SELECT Source, BookId FROM Book ORDER BY BookId"),
                         before)
        self.assertEqual(rows(session.data_db(), "PRAGMA integrity_check"), [("ok",)])

    def test_a_missing_library_gives_the_prerequisites_box_and_no_window(self):
        session = self.session(leafpack=False)
        process = session.start()
        box = wait_for(lambda: [w for w in session.shown_windows() if w[1] == "lumvel"])
        self.assertTrue(box, "no message box appeared")
        self.assertEqual(self.shelf_windows(session), [])
        # Terminating cancels the box: the start ends early, nothing opened.
        self.assertEqual(self.stop(process), EARLY_END)
        self.assertEqual(self.shelf_windows(session), [])

    def test_offline_with_every_base_empty_nothing_is_sent(self):
        trap = ConnectionTrap()
        self.addCleanup(trap.close)
        proxy = "http://127.0.0.1:%d" % trap.port
        session = self.session()
        session.write_settings("[service]\nSyncBase=\nUpdateBase=\nReportBase=\nSiteBase=\n")
        session.env.update({"http_proxy": proxy, "https_proxy": proxy, "all_proxy": proxy,
                            "HTTP_PROXY": proxy, "HTTPS_PROXY": proxy, "ALL_PROXY": proxy})
        first = session.start()
        self.wait_for_shelf(session)
        # Responsive: it answers a second start at once.
        self.assertEqual(session.run(timeout=DEADLINE), EARLY_END)
        self.assertEqual(rows(session.data_db(), "SELECT count(*) FROM Book"), [(0,)])
        self.assertEqual(self.stop(first), 0)
        self.assertEqual(trap.count(), 0, trap.requests)

    def test_a_site_that_never_answers_does_not_hold_the_window(self):
        trap = ConnectionTrap()
        self.addCleanup(trap.close)
        session = self.session()
        session.write_settings("[service]\nSiteBase=http://127.0.0.1:%d\n" % trap.port)
        first = session.start()
        self.wait_for_shelf(session)
        shown = time.monotonic()
        self.assertTrue(wait_for(lambda: any(b"client/startup" in r for r in trap.requests)),
                        trap.requests)
        # Shown while the request waits for a reply that its time-outs (10 s)
        # would end only much later.
        self.assertLess(shown - trap.arrivals[0], 5)
        # The end is bounded while the request still waits for its reply.
        started = time.monotonic()
        self.assertEqual(self.stop(first), 0)
        self.assertLess(time.monotonic() - started, DEADLINE)

    def test_a_kill_during_the_shutdown_loses_no_book_or_pending_change(self):
        for delay in (0.0, 0.05, 0.2, 0.5):
            with self.subTest(delay=delay):
                session = self.session()
                session.put_data_db(os.path.join(BUILD, "lumvel.db"))
                connection = sqlite3.connect(session.data_db())
                for n in range(40):
                    connection.execute(
                        "INSERT INTO Book (Id, Source, BookId, Title, Author, OnShelf) "
                        "VALUES (?, 'alpha', ?, ?, '作者', 1)",
                        ("uuid-%d" % n, "b%d" % n, "书名 %d" % n))
                connection.execute("INSERT INTO BookChange (KindName, BookUuid, Source, BookId, "
                                   "Title) VALUES ('add', 'uuid-3', 'alpha', 'b3', '书名 3')")
                connection.commit()
                connection.close()
                books = rows(session.data_db(), "SELECT Id, Title FROM Book ORDER BY Id")
                changes = rows(session.data_db(), "SELECT BookUuid, KindName FROM BookChange")

                process = session.start()
                self.wait_for_shelf(session)
                process.send_signal(signal.SIGTERM)
                time.sleep(delay)  # where in the shutdown the kill lands
                process.kill()
                process.wait(DEADLINE)
                self.assertEqual(rows(session.data_db(), "PRAGMA integrity_check"), [("ok",)])
                self.assertEqual(rows(session.data_db(), "SELECT Id, Title FROM Book ORDER BY Id"),
                                 books)
                self.assertEqual(rows(session.data_db(),
                                      "SELECT BookUuid, KindName FROM BookChange"), changes)


if __name__ == "__main__":
    unittest.main()
