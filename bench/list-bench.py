#!/usr/bin/env python3
"""List benchmark: the bookshelf window's lists (bench/list-paint) beside a bare
GtkTreeView in fixed-height mode over a GtkListStore with the same texts
(bench/bare-treeview), taken in turns in the same run on the same display.
Every figure is milliseconds from the start of a step to the first paint
after it; the search batches also give the time of the adds alone.

usage: xvfb-run -a -s "-screen 0 1280x1024x24" list-bench.py BUILD-DIR [RUNS]
(BUILD-DIR a Release build with the list-paint and bare-treeview targets)"""
import os
import statistics
import subprocess
import sys

ROWS = 10000
SYNC = 2000
HITS = 1000


def run(command):
    env = dict(os.environ, NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory")
    out = subprocess.run(command, check=True, capture_output=True, text=True, env=env,
                         timeout=300).stdout
    figures = {}
    for line in out.splitlines():
        name, *values = line.split()
        figures[name] = [float(v) for v in values]
    return figures


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    ours = os.path.join(build, "bench", "list-paint")
    bare = os.path.join(build, "bench", "bare-treeview")
    mine, peer, peer_sync = [], [], []
    for _ in range(runs):
        mine.append(run([ours, str(ROWS), str(SYNC), str(HITS)]))
        peer.append(run([bare, str(ROWS)]))
        peer_sync.append(run([bare, str(SYNC)]))

    def median(samples, name, index=0):
        return statistics.median(s[name][index] for s in samples)

    print("%d runs; medians in ms (first paint after the step)" % runs)
    print("%-34s %10s %10s %7s" % ("step", "lumvel", "bare GTK", "ratio"))
    rows = [
        ("shelf list fill, %d books" % ROWS, median(mine, "fill"), median(peer, "fill")),
        ("task list fill, %d books" % ROWS, median(mine, "taskfill"), median(peer, "fill")),
        ("task list sort, %d books" % ROWS, median(mine, "sort"), median(peer, "sort")),
        ("task list filter, %d books" % ROWS, median(mine, "filter"), median(peer, "filter")),
        ("task list sync, %d books" % SYNC, median(mine, "sync"), median(peer_sync, "sync")),
    ]
    for name, a, b in rows:
        print("%-34s %10.1f %10.1f %7.2f" % (name, a, b, a / b if b else float("nan")))
    batches = sorted((k for k in mine[0] if k.startswith("batch")), key=lambda k: int(k[5:]))
    if batches:
        first, last = batches[:5], batches[-5:]
        def spread(keys, index):
            return statistics.median(median(mine, k, index) for k in keys)
        print("search hits in batches of 20 (%d hits): adds alone / to paint" % HITS)
        print("  first 5 batches %8.2f / %8.2f" % (spread(first, 0), spread(first, 1)))
        print("  last 5 batches  %8.2f / %8.2f" % (spread(last, 0), spread(last, 1)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
