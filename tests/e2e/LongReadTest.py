"""A long read through the windows: a TXT book of more than a thousand
chapters imported through the import button, the file chooser and the
import window, then 1,000 chapter turns with the reading window's
next-chapter button in one run of the program. The program's resident
memory (with its WebKit processes) must not grow with the chapters read,
and no turn may take more than three times the median turn: a turn that
does is done again (back one chapter, forward again, twice at most, and
once more at the end, paging back from the last chapter) and counts with
its best time, so that only a slowness that shows again fails.
Paths come from the environment (set by CTest): LUMVEL_PROGRAM,
LUMVEL_BUILD_DIR, LUMVEL_SOURCE_DIR."""
# timeout: 900
import os
import statistics
import sys
import time
import unittest

from lumvel_e2e import DEADLINE, Accessible, Session, rows, tree_rss_kib, wait_for

PROGRAM = os.environ.get("LUMVEL_PROGRAM", "")
BUILD = os.environ.get("LUMVEL_BUILD_DIR", "")
SHELF = "lumvel 追书"
CHAPTER_UNITS = 3000  # the TXT importer's slice
TURNS = 1000
EARLY_TURNS = 50
MEMORY_SLACK_KB = 50 * 1024
SLOWEST_OVER_MEDIAN = 3.0
RETRIES = 2


def press(node):
    """A pointer click in the middle of `node`, for a control whose handler
    runs a modal dialog (an AT-SPI action would wait for the dialog)."""
    from dogtail import rawinput
    x, y = node.position
    width, height = node.size
    assert width > 0 and height > 0 and x >= 0 and y >= 0, \
        "%s is not on the screen: %s %s" % (Accessible.label(node), node.position, node.size)
    rawinput.click(x + width // 2, y + height // 2)


def choose_file(accessible, path):
    """Answers the shown file chooser with `path`, typed as a reader would
    into its location field."""
    from dogtail import rawinput
    app = accessible.app()
    chooser = wait_for(lambda: next((w for w in app.children
                                     if w.roleName == "file chooser" and w.showing), None))
    assert chooser, "no file chooser appeared"
    rawinput.typeText(path)

    def location():
        try:
            return chooser.findChild(lambda n: n.roleName == "text" and n.showing,
                                     retry=False, requireResult=False)
        except Exception:
            return None
    field = wait_for(location)
    assert field, "the file chooser has no location field"
    # The field completes names as they are typed; on a busy machine the
    # completion can land between the keys.
    if not wait_for(lambda: field.text == path, 3):
        field.text = path
    assert wait_for(lambda: field.text == path), "the location field holds %r" % field.text
    rawinput.pressKey("Return")
    assert wait_for(lambda: not chooser.showing or chooser not in app.children), \
        "the file chooser stayed open"


def import_and_open(accessible, path):
    """Imports one file through the shelf's import button and opens it with
    the import window's read button; the reading window."""
    shelf = accessible.window(SHELF)
    press(Accessible.find(shelf, "push button", "导入"))
    choose_file(accessible, path)
    window = accessible.window("导入本地书籍", timeout=DEADLINE * 3)
    assert window, "no import window appeared"
    read = Accessible.find(window, "push button", "立即阅读", timeout=DEADLINE * 6)
    assert read, "the import did not end with its read button"
    read.doActionNamed("click")
    title = os.path.basename(path) + " - 本地导入"
    reader = wait_for(lambda: next((w for w in accessible.app().children
                                    if w.showing and w.name.startswith(title)), None))
    assert reader, "no reading window appeared"
    return reader


def clicker(node):
    """The control's click action, called straight: dogtail's own call adds
    its waits and logging to every click, more than a turn takes."""
    action = node.queryAction()
    index = [action.getName(i) for i in range(action.nActions)].index("click")
    return lambda: action.doAction(index)


def write_long_book(path, chapters):
    """A UTF-8 text the importer cuts into `chapters` chapters."""
    line = "The road goes on past the river and the old mill, line %07d.\n"
    units = 0
    with open(path, "w", encoding="utf-8") as f:
        n = 0
        while units < CHAPTER_UNITS * (chapters - 1) + 100:
            text = line % n
            f.write(text)
            units += len(text)
            n += 1





class LongRead(unittest.TestCase):
    def test_a_thousand_chapter_turns_keep_memory_and_pace(self):
        session = Session(PROGRAM, BUILD)
        self.addCleanup(session.close)
        accessible = Accessible(session)
        book = os.path.join(session.env["HOME"], "long.txt")
        chapters = TURNS + 1
        write_long_book(book, chapters)
        # The sanitizer's quarantine of freed blocks would fill over the run
        # and be read as growth; a small one keeps it out of the figures.
        options = session.env.get("ASAN_OPTIONS", "")
        program = session.start(extra_env={"ASAN_OPTIONS": options + ":quarantine_size_mb=4"})
        self.assertTrue(session.wait_for_shelf(DEADLINE * 2), session.logs())

        reader = import_and_open(accessible, book)
        self.assertEqual(rows(session.data_db(),
                              "SELECT COUNT(*) FROM Chapter"), [(chapters,)])
        # From the chapter list to the first chapter, then onwards.
        Accessible.find(reader, "push button", "继续阅读").doActionNamed("click")
        page = Accessible.find(reader, "document web", "阅读")
        self.assertTrue(page, "no reading page")
        heading = Accessible.find(page, "heading", timeout=DEADLINE)

        def shows(title):
            try:
                return reader.name.endswith(title) and heading.name == title
            except Exception:
                return False
        self.assertTrue(wait_for(lambda: shows("第1章")),
                        "the first chapter was not shown: %r %r" % (reader.name, heading.name))
        following = clicker(Accessible.find(reader, "push button", "下一章"))
        previous = clicker(Accessible.find(reader, "push button", "上一章"))

        def turn_to(number, button):
            title = "第%d章" % number
            start = time.monotonic()
            button()
            shown = wait_for(lambda: shows(title), DEADLINE, 0.002)
            self.assertTrue(shown, "%r shown, %r on the page, not %s\n%s" % (
                reader.name, heading.name, title, session.logs()))
            return time.monotonic() - start

        first_tries = []  # each turn's first time
        best = []  # each turn's best time, with a slow turn tried again
        early_kb = 0
        for turn in range(1, TURNS + 1):
            took = turn_to(turn + 1, following)
            first_tries.append(took)
            # A turn far slower than the usual one is done again, twice at
            # most: a slow chapter or a stall of the program shows again, a
            # busy machine's pause does not.
            for _ in range(RETRIES):
                if turn <= 10 or took <= SLOWEST_OVER_MEDIAN * statistics.median(best):
                    break
                turn_to(turn, previous)
                took = min(took, turn_to(turn + 1, following))
            best.append(took)
            if turn == EARLY_TURNS:
                early_kb = tree_rss_kib(program.pid)
        late_kb = tree_rss_kib(program.pid)
        # Turns that stayed slow get one more try each, seconds later: the
        # reader pages back to them from the end.
        slow = {n + 1 for n, t in enumerate(best)
                if t > SLOWEST_OVER_MEDIAN * statistics.median(best)}
        if slow:
            for chapter in range(TURNS, min(slow) - 1, -1):
                turn_to(chapter, previous)
                if chapter in slow:
                    best[chapter - 1] = min(best[chapter - 1], turn_to(chapter + 1, following))
                    turn_to(chapter, previous)
        median = statistics.median(best)
        slowest = max(best)
        again = [(n + 1, round(t * 1000)) for n, t in enumerate(first_tries)
                 if t > SLOWEST_OVER_MEDIAN * median]
        print("\nresident after %d turns %d kB, after %d turns %d kB (%+d kB); turn median "
              "%.1f ms, slowest %.1f ms (turn %d); first tries over %.0fx the median (turn, ms): "
              "%s" % (EARLY_TURNS, early_kb, TURNS, late_kb, late_kb - early_kb, median * 1000,
                      slowest * 1000, best.index(slowest) + 1, SLOWEST_OVER_MEDIAN, again),
              file=sys.stderr)
        self.assertLessEqual(late_kb - early_kb, MEMORY_SLACK_KB,
                             "resident memory grew from %d kB to %d kB" % (early_kb, late_kb))
        self.assertLessEqual(slowest, SLOWEST_OVER_MEDIAN * median,
                             "turn %d took %.1f ms each time, the median %.1f ms" % (
                                 best.index(slowest) + 1, slowest * 1000, median * 1000))
        # No growth of the turn with the chapters read.
        self.assertLessEqual(statistics.median(best[-100:]),
                             SLOWEST_OVER_MEDIAN * statistics.median(best[:100]))
        self.assertIsNone(program.poll(), session.logs())


if __name__ == "__main__":
    unittest.main()
