"""The offline road of a reader, driven through the program's windows:
every base address empty, books imported from files, read, exported,
grouped and removed, settings changed, the window sent to the tray and the
program started again. Paths come from the environment (set by CTest):
LUMVEL_PROGRAM, LUMVEL_BUILD_DIR, LUMVEL_SOURCE_DIR."""
# timeout: 300
import os
import unittest

from lumvel_e2e import Accessible, rows, wait_for
from offline_steps import (EMPTY_SHELF_TEXT, FIXTURES, Road, book_folders, dump, import_book,
                           shelf_rows)

TXT = os.path.join(FIXTURES, "utf8.txt")
EPUB = os.path.join(FIXTURES, "pandoc-epub3.epub")
PDF = os.path.join(FIXTURES, "outline.pdf")


class OfflineRoad(unittest.TestCase):
    def test_a_first_start_shows_the_empty_shelf_then_imports_a_txt_an_epub_and_a_pdf(self):
        road = Road(self)
        shelf = road.start()
        self.assertTrue(road.find(shelf, "label", EMPTY_SHELF_TEXT))
        self.assertEqual(shelf_rows(road, shelf), [])
        self.assertEqual(rows(road.session.data_db(), "SELECT count(*) FROM Book"), [(0,)])

        for path in (TXT, EPUB, PDF):
            with self.subTest(path=os.path.basename(path)):
                lines = import_book(road, shelf, path)
                self.assertIn("导入完成：成功 1 个，失败 0 个", lines)
                self.assertTrue(any(line.startswith("成功导入《") for line in lines), lines)

        books = rows(road.session.data_db(),
                     "SELECT Title, Source, OnShelf FROM Book ORDER BY Title")
        self.assertEqual([b[0] for b in books], ["outline.pdf", "pandoc-epub3.epub", "utf8.txt"])
        self.assertEqual({(b[1], b[2]) for b in books}, {("local", 1)})
        # The shelf shows the three books and no longer its empty text.
        self.assertTrue(wait_for(lambda: len(shelf_rows(road, shelf)) == 3), dump(shelf))
        for title in ("utf8.txt", "pandoc-epub3.epub", "outline.pdf"):
            self.assertTrue(any(title in row for row in shelf_rows(road, shelf)), shelf_rows(road, shelf))
        self.assertIsNone(Accessible.find(shelf, "label", EMPTY_SHELF_TEXT, 1))
        # Each book's chapters were stored in its own folder of the data folder.
        for source, book_id in rows(road.session.data_db(), "SELECT Source, BookId FROM Book"):
            chapters = rows(road.session.data_db(),
                            "SELECT count(*) FROM Chapter WHERE Source='%s' AND NovelId='%s'" % (source, book_id))
            self.assertGreater(chapters[0][0], 0, book_id)
        self.assertEqual(len(book_folders(road.session)), 3, book_folders(road.session))


if __name__ == "__main__":
    unittest.main()
