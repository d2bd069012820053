#!/usr/bin/env python3
"""The speed table: every measure of the program beside its peer, both taken
in the same run of the same benchmark, as a Markdown table of medians and
their ratio (the program's figure over the peer's; above 1 the program is
slower, or for a rate, faster).

  cold start to the bookshelf shown (2,000 books)  bare GTK + WebKit window   start-bench.py
  chapter turn, key to text in the page           bare WebKitWebView load    reader-turn
  shelf list of 10,000 books filled, to paint     bare GtkTreeView           list-bench.py
  import of a 20 MB GBK TXT                       iconv -f GBK -t UTF-8      ImportBench
  import of a 2,000-chapter EPUB                  pandoc -f epub -t html     ImportBench
  export of 3,000 chapters to EPUB                pandoc -f html -t epub2    ExportBench
  export of 3,000 chapters to TXT                 pandoc -f html -t plain    ExportBench
  download of 3,000 chapters over loopback        a plain libcurl loop       DownloadBench

usage: speed-table.py BUILD-DIR [RUNS]   (BUILD-DIR a Release build with
-DLUMVEL_BENCH=ON; RUNS, default 3, runs of each benchmark program, of
which the medians are taken)"""
import json
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DISPLAY = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"]
UNITS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def output(command):
    run = subprocess.run(command, capture_output=True, text=True, timeout=3600)
    if run.returncode != 0:
        raise RuntimeError("%s failed (%d):\n%s%s" % (" ".join(command), run.returncode,
                                                    run.stdout[-3000:], run.stderr[-3000:]))
    return run.stdout


def number_after(text, pattern):
    match = re.search(pattern, text, re.MULTILINE)
    if not match:
        raise RuntimeError("no %r in:\n%s" % (pattern, text))
    return float(match.group(1))


def google_benchmark(build, name, runs):
    """{benchmark: [one dict of figures per repetition]}: real time in ms and
    the counters."""
    text = output([os.path.join(build, "bench", name), "--benchmark_format=json",
                   "--benchmark_repetitions=%d" % runs])
    found = {}
    for entry in json.loads(text)["benchmarks"]:
        if entry.get("run_type") != "iteration":
            continue
        if entry.get("error_occurred"):
            raise RuntimeError("%s: %s" % (entry["name"], entry.get("error_message")))
        figures = dict(entry)
        figures["ms"] = entry["real_time"] * UNITS[entry["time_unit"]]
        found.setdefault(entry["run_name"].split("/")[0], []).append(figures)
    return found


def median(samples, key):
    return statistics.median(s[key] for s in samples)


def rows(build, runs):
    table = []

    def add(what, ours, peer, peer_name, unit, how):
        table.append((what, ours, peer, peer_name, unit, how))

    starts = [output([sys.executable, os.path.join(HERE, "start-bench.py"), build, "3"])
              for _ in range(runs)]
    add("cold start to the bookshelf shown (2,000 books)",
        statistics.median(number_after(s, r"^lumvel\s+start ([\d.]+) s") for s in starts) * 1e3,
        statistics.median(number_after(s, r"^bare-webview\s+start ([\d.]+) s") for s in starts)
        * 1e3, "bare GTK + WebKit window", "ms", "bench/start-bench.py")

    turns = [output(DISPLAY + [os.path.join(build, "bench", "reader-turn"), "15"])
             for _ in range(runs)]
    add("chapter turn, key to text in the page",
        statistics.median(number_after(t, r"^next chapter.*?([\d.]+)$") for t in turns),
        statistics.median(number_after(t, r"^same chapter as an HTML file.*?([\d.]+)$")
                          for t in turns),
        "bare WebKitWebView load", "ms", "bench/reader-turn")

    lists = [output(DISPLAY + [sys.executable, os.path.join(HERE, "list-bench.py"), build, "3"])
             for _ in range(runs)]
    fill = r"^shelf list fill, 10000 books\s+([\d.]+)\s+([\d.]+)"
    add("shelf list of 10,000 books filled, to paint",
        statistics.median(number_after(t, fill) for t in lists),
        statistics.median(float(re.search(fill, t, re.MULTILINE).group(2)) for t in lists),
        "bare GtkTreeView", "ms", "bench/list-bench.py")

    imports = google_benchmark(build, "ImportBench", runs)
    txt = imports["BM_ImportGbkTxt20MB"]
    add("import of a 20 MB GBK TXT", median(txt, "import_ms"), median(txt, "iconv_ms"),
        "iconv -f GBK -t UTF-8", "ms", "ImportBench")
    add("import of a 2,000-chapter EPUB", median(imports["BM_ImportPandocEpub2000Chapters"], "ms"),
        median(imports["BM_PandocReadsEpub2000Chapters"], "ms"), "pandoc -f epub -t html", "ms",
        "ImportBench")

    exports = google_benchmark(build, "ExportBench", runs)
    add("export of 3,000 chapters to EPUB", median(exports["BM_EpubExport3000Chapters"], "ms"),
        median(exports["BM_PandocEpub3000Chapters"], "ms"), "pandoc -f html -t epub2", "ms",
        "ExportBench")
    add("export of 3,000 chapters to TXT", median(exports["BM_TxtExport3000Chapters"], "ms"),
        median(exports["BM_PandocTxt3000Chapters"], "ms"), "pandoc -f html -t plain", "ms",
        "ExportBench")

    downloads = google_benchmark(build, "DownloadBench", runs)["BM_BookDownloadBesideCurlLoop"]
    add("download of 3,000 chapters over loopback",
        median(downloads, "registry_chapters_per_s"), median(downloads, "curl_chapters_per_s"),
        "a plain libcurl loop", "chapters/s", "DownloadBench")
    return table


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    table = rows(build, runs)
    print("Medians of %d runs of each benchmark program (%s)." % (runs, build))
    print()
    print("| measure | lumvel | peer | peer's figure | ratio | benchmark |")
    print("|---|---:|---|---:|---:|---|")
    for what, ours, peer, peer_name, unit, how in table:
        print("| %s | %.1f %s | %s | %.1f %s | %.2f | %s |" % (
            what, ours, unit, peer_name, peer, unit, ours / peer if peer else float("nan"), how))
    return 0


if __name__ == "__main__":
    sys.exit(main())
