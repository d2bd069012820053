"""The offline road of a reader, driven through the program's windows:
every base address empty, books imported from files, read, exported,
grouped and removed, settings changed, the window sent to the tray and the
program started again. Paths come from the environment (set by CTest):
LUMVEL_PROGRAM, LUMVEL_BUILD_DIR, LUMVEL_SOURCE_DIR."""
# timeout: 300
import os
import subprocess
import unittest

from lumvel_e2e import DEADLINE, Accessible, rows, shown_tree, wait_for
from offline_steps import (EMPTY_SHELF_TEXT, FIXTURES, Road, ask, book_folders, geometry,
                           import_book, open_export_window, open_settings, reader_title,
                           row_menu_command, settings, shelf_rows, x_window)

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
        self.assertTrue(wait_for(lambda: len(shelf_rows(road, shelf)) == 3), shown_tree(shelf))
        for title in ("utf8.txt", "pandoc-epub3.epub", "outline.pdf"):
            self.assertTrue(any(title in row for row in shelf_rows(road, shelf)), shelf_rows(road, shelf))
        self.assertIsNone(Accessible.find(shelf, "label", EMPTY_SHELF_TEXT, 1))
        # Each book's chapters were stored in its own folder of the data folder.
        for source, book_id in rows(road.session.data_db(), "SELECT Source, BookId FROM Book"):
            chapters = rows(road.session.data_db(),
                            "SELECT count(*) FROM Chapter WHERE Source='%s' AND NovelId='%s'" % (source, book_id))
            self.assertGreater(chapters[0][0], 0, book_id)
        self.assertEqual(len(book_folders(road.session)), 3, book_folders(road.session))

    def test_each_imported_kind_opens_from_its_shelf_row_and_turns_a_chapter(self):
        road = Road(self)
        shelf = road.start()
        for path in (TXT, EPUB, PDF):
            import_book(road, shelf, path)
        db = road.session.data_db()
        for title in ("utf8.txt", "pandoc-epub3.epub", "outline.pdf"):
            with self.subTest(title=title):
                chapters = [c[0] for c in rows(db, (
                    "SELECT ChapterName FROM Chapter JOIN Book ON Chapter.Source=Book.Source "
                    "AND Chapter.NovelId=Book.BookId WHERE Book.Title='%s' ORDER BY Chapter.Id")
                    % title)]
                self.assertGreaterEqual(len(chapters), 2, chapters)
                row_menu_command(road, shelf, title, "开始阅读")
                book = reader_title(road, "%s - 本地导入" % title)
                road.a11y.press(road.find(book, "push button", "继续阅读"))
                reader = reader_title(road, "%s - 本地导入 - %s" % (title, chapters[0]))
                road.a11y.press(road.find(reader, "push button", "下一章"))
                reader_title(road, "%s - 本地导入 - %s" % (title, chapters[1]))
                self.assertTrue(wait_for(lambda: rows(
                    db, "SELECT ReadChapterTitle FROM Book WHERE Title='%s'" % title) ==
                    [(chapters[1],)]))
                road.a11y.press(road.find(reader, "push button", "关闭"))
                self.assertTrue(wait_for(lambda: not reader.showing))

    def test_a_book_is_read_chapter_by_chapter_with_its_list_theme_zoom_and_full_screen(self):
        road = Road(self)
        shelf = road.start()
        import_book(road, shelf, TXT, then="立即阅读")
        book = reader_title(road, "utf8.txt - 本地导入")
        road.a11y.press(road.find(book, "push button", "继续阅读"))
        reader = reader_title(road, "utf8.txt - 本地导入 - 第1章")
        road.a11y.press(road.find(reader, "push button", "下一章"))
        reader_title(road, "utf8.txt - 本地导入 - 第2章")
        road.a11y.press(road.find(reader, "push button", "下一章"))
        reader_title(road, "utf8.txt - 本地导入 - 第3章")
        road.a11y.press(road.find(reader, "push button", "上一章"))
        reader_title(road, "utf8.txt - 本地导入 - 第2章")
        self.assertTrue(wait_for(lambda: rows(road.session.data_db(),
                                              "SELECT ReadChapterTitle FROM Book") == [("第2章",)]),
                        rows(road.session.data_db(), "SELECT * FROM Book"))

        # The chapter list, then back to the chapter read.
        road.a11y.press(road.find(reader, "push button", "目录"))
        listing = reader_title(road, "utf8.txt - 本地导入")
        road.a11y.press(road.find(listing, "push button", "继续阅读"))
        reader = reader_title(road, "utf8.txt - 本地导入 - 第2章")

        # The night theme is kept.
        before = settings(road)
        night = road.find(reader, "check box", "夜间")
        road.a11y.press(night)
        self.assertTrue(wait_for(lambda: night.checked), shown_tree(reader))
        self.assertTrue(wait_for(lambda: "夜间" in settings(road).values()),
                        (before, settings(road)))

        # Full screen covers the screen; a second press gives the window back.
        window = x_window(road, "utf8.txt - 本地导入 - 第2章")
        normal = geometry(road, window)
        road.a11y.press(road.find(reader, "push button", "全屏"))
        self.assertTrue(wait_for(lambda: geometry(road, window) == (1280, 1024)),
                        geometry(road, window))
        road.key("F11")
        self.assertTrue(wait_for(lambda: geometry(road, window) == normal),
                        (geometry(road, window), normal))
        road.a11y.press(road.find(reader, "push button", "下一章"))
        reader_title(road, "utf8.txt - 本地导入 - 第3章")
        road.a11y.press(road.find(reader, "push button", "关闭"))
        self.assertTrue(wait_for(lambda: not reader.showing))
        self.assertEqual(rows(road.session.data_db(), "SELECT ReadChapterTitle FROM Book"),
                         [("第3章",)])

        # A PDF's pages zoom in steps, and the step is kept.
        import_book(road, shelf, PDF, then="立即阅读")
        road.a11y.press(road.find(reader_title(road, "outline.pdf - 本地导入"), "push button", "继续阅读"))
        pdf = reader_title(road, "outline.pdf - 本地导入 - Opening 开篇")
        # The zoom list is named by its entry; its tooltip says what it is.
        zoom = wait_for(lambda: pdf.findChild(
            lambda n: n.roleName == "combo box" and n.showing and n.description == "图片缩放",
            retry=False, requireResult=False))
        self.assertTrue(zoom, shown_tree(pdf))
        entry = road.find(zoom, "text")
        self.assertEqual(entry.text, "100%")
        road.a11y.press(road.find(pdf, "push button", "放大图片"))
        self.assertTrue(wait_for(lambda: entry.text == "110%"), entry.text)
        zoom_of = "SELECT Zoom FROM Book WHERE Title='outline.pdf'"
        self.assertTrue(wait_for(lambda: rows(road.session.data_db(), zoom_of) == [(110,)]),
                        rows(road.session.data_db(), zoom_of))
        road.a11y.press(road.find(pdf, "push button", "缩小图片"))
        road.a11y.press(road.find(pdf, "push button", "缩小图片"))
        self.assertTrue(wait_for(lambda: entry.text == "90%"), entry.text)
        self.assertTrue(wait_for(lambda: rows(road.session.data_db(), zoom_of) == [(90,)]),
                        rows(road.session.data_db(), zoom_of))

        # Quit and start again: the places read are still there, shown on the books' rows.
        self.assertEqual(road.stop(), 0)
        shelf = road.start()
        self.assertTrue(wait_for(lambda: len(shelf_rows(road, shelf)) == 2), shelf_rows(road, shelf))
        self.assertTrue(any("utf8.txt" in r and "第3章" in r for r in shelf_rows(road, shelf)),
                        shelf_rows(road, shelf))
        self.assertEqual(rows(road.session.data_db(),
                              "SELECT Title, ReadChapterTitle, Zoom FROM Book ORDER BY Title"),
                         [("outline.pdf", "Opening 开篇", 90), ("utf8.txt", "第3章", 0)])

    def test_an_imported_epub_is_exported_to_a_valid_epub_and_to_a_txt_of_its_chapters(self):
        road = Road(self)
        shelf = road.start()
        import_book(road, shelf, EPUB)
        target = os.path.join(road.session.root, "home", "exported")
        os.makedirs(target)
        for format_name, suffix in (("EPUB 电子书", ".epub"), ("TXT 文本", ".txt")):
            with self.subTest(format=format_name):
                window = open_export_window(road, shelf, "pandoc-epub3.epub")
                kind = road.find(window, "check box", format_name)
                if not kind.checked:
                    road.a11y.press(kind)
                self.assertTrue(wait_for(lambda: kind.checked), shown_tree(window))
                road.fill(road.find(window, "text", "导出文件夹"), target)
                road.a11y.press(road.find(window, "push button", "开始导出"))
                done = wait_for(lambda: [n.name for n in window.findChildren(
                    lambda n: n.roleName == "label" and n.showing and "已导出到" in n.name)],
                    DEADLINE * 2)
                self.assertTrue(done, shown_tree(window) + road.session.logs())
                made = [f for f in os.listdir(target) if f.endswith(suffix)]
                self.assertEqual(len(made), 1, (os.listdir(target), done))
                road.a11y.press(road.find(window, "push button", "关闭"))
                self.assertTrue(wait_for(lambda: not window.showing))
                exported = os.path.join(target, made[0])
                if suffix == ".epub":
                    check = subprocess.run(["java", "-jar", "/usr/share/java/epubcheck.jar", exported],
                                           capture_output=True, text=True)
                    self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                else:
                    with open(exported, encoding="utf-8") as f:
                        text = f.read()
                    chapters = [c[0] for c in rows(road.session.data_db(),
                                                   "SELECT ChapterName FROM Chapter ORDER BY Id")]
                    self.assertGreaterEqual(len(chapters), 3, chapters)
                    places = [text.find(name) for name in chapters]
                    self.assertNotIn(-1, places, (chapters, text[:2000]))
                    self.assertEqual(places, sorted(places), chapters)
                    self.assertIn("南山经之首曰䧿山", text)

    def test_groups_are_made_renamed_and_deleted_and_books_moved_between_them(self):
        road = Road(self)
        shelf = road.start()
        import_book(road, shelf, TXT)
        import_book(road, shelf, PDF)
        db = road.session.data_db()
        group_names = lambda: sorted(r[0] for r in rows(db, "SELECT GroupName FROM BookGroup"))
        books_by_group = lambda: rows(db, "SELECT Title, GroupId FROM Book ORDER BY Title")

        # The shelf's ＋ makes a group; a book's menu moves the book into it.
        road.a11y.press(road.find(shelf, "push button", "新建分组"))
        ask(road, "武侠")
        self.assertTrue(wait_for(lambda: group_names() == ["武侠"]), group_names())
        self.assertTrue(road.find(shelf, "check box", "武侠"))
        row_menu_command(road, shelf, "utf8.txt", "移动到分组", "武侠")
        self.assertTrue(wait_for(lambda: books_by_group() == [("outline.pdf", ""), ("utf8.txt", "武侠")]),
                        books_by_group())

        # The group manager makes a second group, renames the first and deletes the second.
        road.a11y.press(road.find(shelf, "push button", "管理分组"))
        manager = road.dialog_with("push button", "重命名")
        road.a11y.press(road.find(manager, "push button", "新建"))
        ask(road, "科幻")
        self.assertTrue(wait_for(lambda: group_names() == sorted(["武侠", "科幻"])), group_names())
        road.a11y.press(road.find(manager, "check box", "武侠"))
        road.a11y.press(road.find(manager, "push button", "重命名"))
        ask(road, "仙侠")
        self.assertTrue(wait_for(lambda: group_names() == sorted(["仙侠", "科幻"])), group_names())
        self.assertEqual(books_by_group(), [("outline.pdf", ""), ("utf8.txt", "仙侠")])
        road.a11y.press(road.find(manager, "check box", "科幻"))
        road.a11y.press(road.find(manager, "push button", "删除"))
        self.assertTrue(wait_for(lambda: group_names() == ["仙侠"]), group_names())
        road.a11y.press(road.find(manager, "push button", "完成"))
        self.assertTrue(wait_for(lambda: not manager.showing))
        # The shelf's group list follows.
        self.assertTrue(road.find(shelf, "check box", "仙侠"))
        self.assertIsNone(Accessible.find(shelf, "check box", "武侠", 1))
        self.assertIsNone(Accessible.find(shelf, "check box", "科幻", 1))
        # The group's entry shows its books only.
        road.a11y.press(road.find(shelf, "check box", "仙侠"))
        self.assertTrue(wait_for(lambda: len(shelf_rows(road, shelf)) == 1 and
                                 "utf8.txt" in shelf_rows(road, shelf)[0]), shelf_rows(road, shelf))
        road.a11y.press(road.find(shelf, "check box", "全部"))
        self.assertTrue(wait_for(lambda: len(shelf_rows(road, shelf)) == 2), shelf_rows(road, shelf))

        # Quit and start again: the groups and the books in them are still there.
        self.assertEqual(road.stop(), 0)
        shelf = road.start()
        self.assertTrue(road.find(shelf, "check box", "仙侠"))
        self.assertEqual(group_names(), ["仙侠"])
        self.assertEqual(books_by_group(), [("outline.pdf", ""), ("utf8.txt", "仙侠")])
        road.a11y.press(road.find(shelf, "check box", "仙侠"))
        self.assertTrue(wait_for(lambda: len(shelf_rows(road, shelf)) == 1 and
                                 "utf8.txt" in shelf_rows(road, shelf)[0]), shelf_rows(road, shelf))
    def test_settings_are_kept_over_a_restart_and_closing_sends_the_window_to_the_tray(self):
        road = Road(self)
        shelf = road.start()
        dialog = open_settings(road, shelf)
        tray = road.find(dialog, "check box", "最小化到托盘")
        self.assertTrue(tray.checked)  # the shipped choice
        road.a11y.press(road.find(dialog, "check box", "退出程序"))
        road.a11y.press(road.find(dialog, "check box", "存储"))
        cache_on = road.find(dialog, "check box", "自动检查缓存，上限（MB）：")
        if not cache_on.checked:
            road.a11y.press(cache_on)
        road.fill(road.find(dialog, "text", "缓存上限（MB）"), "345")
        road.a11y.press(road.find(dialog, "push button", "确定"))
        self.assertTrue(wait_for(lambda: not dialog.showing))
        with open(os.path.join(road.session.data_folder, "cfg.ini"), encoding="utf-8") as f:
            saved = f.read()
        self.assertIn("MinimizeToTray=0\n", saved)
        self.assertIn("AutoCacheChk=1\n", saved)
        self.assertIn("CacheLimitSize=345\n", saved)

        # Kept over a restart: seen in the dialog again.
        self.assertEqual(road.stop(), 0)
        shelf = road.start()
        dialog = open_settings(road, shelf)
        self.assertFalse(road.find(dialog, "check box", "最小化到托盘").checked)
        self.assertTrue(road.find(dialog, "check box", "退出程序").checked)
        road.a11y.press(road.find(dialog, "check box", "存储"))
        self.assertTrue(road.find(dialog, "check box", "自动检查缓存，上限（MB）：").checked)
        self.assertEqual(road.find(dialog, "text", "缓存上限（MB）").text, "345")
        road.a11y.press(road.find(dialog, "push button", "取消"))
        self.assertTrue(wait_for(lambda: not dialog.showing))

        # With the exit choice the close button ends the program.
        road.a11y.press(road.find(shelf, "push button", "关闭"))
        self.assertEqual(road.process.wait(DEADLINE), 0, road.session.logs())

        # With the tray choice it hides the window; a second start shows it again.
        shelf = road.start()
        dialog = open_settings(road, shelf)
        road.a11y.press(road.find(dialog, "check box", "最小化到托盘"))
        road.a11y.press(road.find(dialog, "push button", "确定"))
        self.assertTrue(wait_for(lambda: not dialog.showing))
        window = x_window(road, "lumvel 追书")
        road.a11y.press(road.find(shelf, "push button", "关闭"))
        self.assertTrue(wait_for(lambda: not road.session.is_viewable(window)),
                        road.session.windows())
        self.assertIsNone(road.process.poll())
        self.assertEqual(road.session.run(timeout=DEADLINE), 255)
        self.assertTrue(wait_for(lambda: road.session.is_viewable(window)), road.session.windows())
        self.assertTrue(wait_for(lambda: shelf.showing))
        self.assertEqual(road.stop(), 0)

    def test_a_book_is_removed_with_or_without_its_files(self):
        road = Road(self)
        shelf = road.start()
        import_book(road, shelf, TXT)
        import_book(road, shelf, PDF)
        db = road.session.data_db()
        on_shelf = lambda: rows(db, "SELECT Title FROM Book WHERE OnShelf=1 ORDER BY Title")
        self.assertEqual(on_shelf(), [("outline.pdf",), ("utf8.txt",)])
        folders = book_folders(road.session)
        self.assertEqual(len(folders), 2)

        for title, delete_files, left, folders_left in (
                ("utf8.txt", False, [("outline.pdf",)], 2),
                ("outline.pdf", True, [], 1)):
            with self.subTest(title=title, delete_files=delete_files):
                road.fill(road.find(shelf, "text", "筛选书名或作者"), title)
                road.a11y.press(road.find(shelf, "push button", "筛选"))
                self.assertTrue(wait_for(lambda: len(shelf_rows(road, shelf)) == 1),
                                shelf_rows(road, shelf))
                everything = road.find(shelf, "check box", "全选")
                self.assertFalse(everything.checked)
                road.a11y.press(everything)
                remove = road.find(shelf, "push button", "移除")
                self.assertTrue(wait_for(lambda: remove.sensitive), shown_tree(shelf))
                road.a11y.press(remove)
                confirm = road.dialog_with("check box", "同时删除已下载的文件")
                files = road.find(confirm, "check box", "同时删除已下载的文件")
                if files.checked != delete_files:
                    road.a11y.press(files)
                self.assertTrue(wait_for(lambda: files.checked == delete_files))
                road.a11y.press(road.find(confirm, "push button", "确定"))
                self.assertTrue(wait_for(lambda: not confirm.showing))
                self.assertTrue(wait_for(lambda: on_shelf() == left), on_shelf())
                # Nothing is ticked now: neither select-all nor the remove button stay on.
                self.assertTrue(wait_for(lambda: not everything.checked and not remove.sensitive),
                                (everything.checked, remove.sensitive))
                self.assertTrue(wait_for(lambda: len(book_folders(road.session)) == folders_left),
                                book_folders(road.session))
                road.fill(road.find(shelf, "text", "筛选书名或作者"), "")
                road.a11y.press(road.find(shelf, "push button", "筛选"))
                self.assertTrue(wait_for(lambda: len(shelf_rows(road, shelf)) == len(left)),
                                shelf_rows(road, shelf))
        # The files of the book removed without them stay where they were.
        self.assertEqual(len(set(book_folders(road.session)) & set(folders)), 1)
        self.assertTrue(road.find(shelf, "label", EMPTY_SHELF_TEXT))


if __name__ == "__main__":
    unittest.main()
