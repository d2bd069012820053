#!/usr/bin/env python3
"""Start benchmark: lumvel from its start to the bookshelf window shown, with a
2,000-book shelf in the database, beside a bare program (bench/bare-webview:
one GtkWindow with one WebKitWebView loading a local page), each run on the
same kind of private X server. Peak memory of both: the largest process of
each tree (wait4's ru_maxrss) and the whole tree's resident set once the
window is shown.

usage: start-bench.py BUILD-DIR [RUNS]   (BUILD-DIR a Release build with the
lumvel and bare-webview targets)"""
import os
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from lumvel_e2e import Session, tree_rss_kib, wait_for  # noqa: E402

BOOKS = 2000





def fill_shelf(path):
    connection = sqlite3.connect(path)
    groups = ["group-1", "group-2", "group-3"]
    connection.executemany("INSERT INTO BookGroup (Id, GroupName, GroupOrder) VALUES (?, ?, ?)",
                           [(g, name, n) for n, (g, name) in
                            enumerate(zip(groups, ["玄幻", "都市", "历史"]))])
    connection.executemany(
        "INSERT INTO Book (Id, Source, BookId, Title, Author, OnShelf, GroupId) "
        "VALUES (?, 'alpha', ?, ?, ?, 1, ?)",
        [("uuid-%d" % n, "b%d" % n, "长篇小说第%d部" % n, "作者%d" % (n % 97), groups[n % 3])
         for n in range(BOOKS)])
    connection.commit()
    connection.close()


def measure(session, argv, shown):
    """(seconds to the window shown, tree RSS KiB then, ru_maxrss KiB)."""
    started = time.monotonic()
    process = subprocess.Popen(argv, env=session.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    if not wait_for(shown, 60, 0.005):
        process.kill()
        raise RuntimeError("no window: %s" % argv)
    elapsed = time.monotonic() - started
    time.sleep(1)  # let the pages settle before the memory is read
    rss = tree_rss_kib(process.pid)
    process.send_signal(signal.SIGTERM)
    _, _, usage = os.wait4(process.pid, 0)
    return elapsed, rss, usage.ru_maxrss


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    title = open(os.path.join(os.path.dirname(__file__), "..", "ui/app/strings/1001.txt"),
                 encoding="utf-8").read()
    page = os.path.join(tempfile.mkdtemp(prefix="lumvel-bench-page-"), "page.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write("<!doctype html><meta charset=utf-8><title>page</title><p>书架</p>")

    results = {"lumvel": [], "bare-webview": []}
    for _ in range(runs):
        session = Session(os.path.join(build, "ui/app/lumvel"), build)
        try:
            session.env.pop("ASAN_OPTIONS", None)
            session.put_data_db(os.path.join(build, "lumvel.db"))
            fill_shelf(session.data_db())
            shelf = lambda: [w for w in session.shown_windows("LumvelShelfWindow") if w[1] == title]
            results["lumvel"].append(measure(session, [session.program], shelf))
            bare = lambda: [w for w in session.shown_windows() if w[1] == "bare-webview"]
            results["bare-webview"].append(
                measure(session, [os.path.join(build, "bench/bare-webview"), page], bare))
        finally:
            session.close()

    medians = {}
    for name, values in results.items():
        medians[name] = [statistics.median(v[i] for v in values) for i in range(3)]
        print("%-13s start %.3f s   tree RSS %d MiB   largest process %d MiB   (median of %d)" % (
            name, medians[name][0], medians[name][1] // 1024, medians[name][2] // 1024, runs))
    a, b = medians["lumvel"], medians["bare-webview"]
    print("ratio lumvel / bare: start %.2f, tree RSS %.2f, largest process %.2f" % (
        a[0] / b[0], a[1] / b[1], a[2] / b[2]))


if __name__ == "__main__":
    main()
