#!/usr/bin/env python3
"""Makes the README's pictures: the bookshelf window and the reading window,
each a PNG of that window alone, from the program of a build run on a
private X server with private XDG folders (tests/e2e/lumvel_e2e.Session).

The shelf is the program's own database (the build's lumvel.db) with a few
downloaded books in three groups, written here with sqlite3; one more book,
an EPUB made here, is imported through the bookshelf window's 导入 button and
the file picker, opened from the import window and read at its first
chapter. The reading window is taken on that chapter, then closed; the
bookshelf window is taken last.

usage: make-readme-pictures.py OUT-DIR [BUILD-DIR]
  OUT-DIR gets shelf.png and reader.png. BUILD-DIR (default $LUMVEL_BUILD_DIR,
  else build) holds ui/app/lumvel (or $LUMVEL_PROGRAM), leafpack.so and
  lumvel.db. The script runs itself again under a session bus of its own
  (dbus-run-session) and Debian's Python, where dogtail lives."""
import os
import shutil
import sqlite3
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from lumvel_e2e import DEADLINE, Accessible, Session, string_resource, wait_for  # noqa: E402

INNER = "LUMVEL_PICTURES_BUS"
PYTHON = "/usr/bin/python3"
# The file picker's accept button, as the toolkit names it in the C locale
# the runs use, or in Chinese.
OPEN_BUTTON = ("Open", "_Open", "打开", "打开(_O)")

# The imported book: Tao Yuanming's "The Peach Blossom Spring", in two chapters.
BOOK_TITLE = "桃花源记"
BOOK_AUTHOR = "陶渊明"
CHAPTERS = [
    ("第一章 武陵人", [
        "晋太元中，武陵人捕鱼为业。缘溪行，忘路之远近。忽逢桃花林，夹岸数百步，中无杂树，"
        "芳草鲜美，落英缤纷。渔人甚异之，复前行，欲穷其林。",
        "林尽水源，便得一山，山有小口，仿佛若有光。便舍船，从口入。初极狭，才通人。复行数十步，"
        "豁然开朗。土地平旷，屋舍俨然，有良田美池桑竹之属。阡陌交通，鸡犬相闻。其中往来种作，"
        "男女衣着，悉如外人。黄发垂髫，并怡然自乐。",
        "见渔人，乃大惊，问所从来。具答之。便要还家，设酒杀鸡作食。村中闻有此人，咸来问讯。"
        "自云先世避秦时乱，率妻子邑人来此绝境，不复出焉，遂与外人间隔。问今是何世，乃不知有汉，"
        "无论魏晋。此人一一为具言所闻，皆叹惋。余人各复延至其家，皆出酒食。停数日，辞去。"
        "此中人语云：“不足为外人道也。”",
    ]),
    ("第二章 不复得路", [
        "既出，得其船，便扶向路，处处志之。及郡下，诣太守，说如此。太守即遣人随其往，"
        "寻向所志，遂迷，不复得路。",
        "南阳刘子骥，高尚士也，闻之，欣然规往。未果，寻病终。后遂无问津者。",
    ]),
]

# The downloaded books: (title, author, group, latest chapter, chapter read).
GROUPS = [("group-1", "玄幻"), ("group-2", "都市"), ("group-3", "历史")]
BOOKS = [
    ("星海归途", "洛水", "group-1", "第1207章 归港", "第1180章 灯塔"),
    ("万古剑尊", "青石", "group-1", "第860章 问剑", "第860章 问剑"),
    ("山河长歌", "北辰", "group-3", "第412章 渡江", "第377章 夜行"),
    ("长安十二时辰录", "云起", "group-3", "第96章 辰时", "第12章 子时"),
    ("城南旧事集", "晚晴", "group-2", "第58章 雨巷", "第58章 雨巷"),
    ("雾都来信", "林深", "group-2", "第233章 回信", "第201章 邮差"),
]


def write_epub(path):
    """An EPUB 2 of the book above."""
    def page(title, paragraphs):
        body = "".join("<p>%s</p>\n" % p for p in paragraphs)
        return ('<?xml version="1.0" encoding="utf-8"?>\n'
                '<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="zh-CN">\n'
                "<head><title>%s</title></head>\n<body>\n%s</body>\n</html>\n" % (title, body))
    items = "".join('<item id="c%d" href="c%d.xhtml" media-type="application/xhtml+xml"/>'
                    % (n, n) for n in range(1, len(CHAPTERS) + 1))
    spine = "".join('<itemref idref="c%d"/>' % n for n in range(1, len(CHAPTERS) + 1))
    points = "".join('<navPoint id="p%d" playOrder="%d"><navLabel><text>%s</text></navLabel>'
                     '<content src="c%d.xhtml"/></navPoint>' % (n, n, title, n)
                     for n, (title, _) in enumerate(CHAPTERS, 1))
    opf = ('<?xml version="1.0" encoding="utf-8"?>\n'
           '<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">'
           '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
           '<dc:identifier id="id">urn:uuid:6f1c2a8e-5b1d-4c57-9a39-1f0d3c2e7a41</dc:identifier>'
           "<dc:title>%s</dc:title><dc:creator>%s</dc:creator><dc:language>zh-CN</dc:language>"
           "<dc:description>武陵渔人误入桃花源的故事。</dc:description></metadata>"
           '<manifest><item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>%s'
           '</manifest><spine toc="ncx">%s</spine></package>\n'
           % (BOOK_TITLE, BOOK_AUTHOR, items, spine))
    ncx = ('<?xml version="1.0" encoding="utf-8"?>\n'
           '<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1"><head>'
           '<meta name="dtb:uid" content="urn:uuid:6f1c2a8e-5b1d-4c57-9a39-1f0d3c2e7a41"/></head>'
           "<docTitle><text>%s</text></docTitle><navMap>%s</navMap></ncx>\n"
           % (BOOK_TITLE, points))
    container = ('<?xml version="1.0" encoding="utf-8"?>\n'
                 '<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
                 '<rootfiles><rootfile full-path="OEBPS/content.opf" '
                 'media-type="application/oebps-package+xml"/></rootfiles></container>\n')
    with zipfile.ZipFile(path, "w") as epub:
        epub.writestr("mimetype", "application/epub+zip", zipfile.ZIP_STORED)
        epub.writestr("META-INF/container.xml", container, zipfile.ZIP_DEFLATED)
        epub.writestr("OEBPS/content.opf", opf, zipfile.ZIP_DEFLATED)
        epub.writestr("OEBPS/toc.ncx", ncx, zipfile.ZIP_DEFLATED)
        for n, (title, paragraphs) in enumerate(CHAPTERS, 1):
            epub.writestr("OEBPS/c%d.xhtml" % n, page(title, paragraphs), zipfile.ZIP_DEFLATED)


def fill_shelf(path):
    """The downloaded books and their groups, into the program's own database."""
    now = int(time.time())
    connection = sqlite3.connect(path)
    with connection:
        connection.executemany(
            "INSERT INTO BookGroup (Id, GroupName, GroupOrder) VALUES (?, ?, ?)",
            [(key, name, n) for n, (key, name) in enumerate(GROUPS)])
        connection.executemany(
            "INSERT INTO Book (Id, Source, BookId, SiteTitle, Title, Author, LatestChapter, "
            "ReadChapterTitle, OnShelf, GroupId, AddedTime, UpdateTime, LastOpenTime, HasUpdate) "
            "VALUES (?, 'alpha', ?, '示例书站', ?, ?, ?, ?, 1, ?, ?, ?, ?, ?)",
            [("uuid-%d" % n, "b%d" % n, title, author, latest, read, group,
              now - 86400 * (n + 2), now - 3600 * n, now - 7200 * (n + 1), int(latest != read))
             for n, (title, author, group, latest, read) in enumerate(BOOKS)])
    connection.close()


class Pictures:
    def __init__(self, build, out):
        self.build = build
        self.out = out
        program = os.environ.get("LUMVEL_PROGRAM") or os.path.join(build, "ui", "app", "lumvel")
        self.session = Session(program, build)
        self.accessible = Accessible(self.session)
        from dogtail import rawinput
        self.rawinput = rawinput

    def fail(self, what):
        raise RuntimeError("%s\nexit codes %s, windows: %s\n%s" % (
            what, [p.poll() for p in self.session.processes], self.session.windows(),
            self.session.logs()))

    def window(self, name):
        found = self.accessible.window(name)
        if not found:
            self.fail("no window %r" % name)
        return found

    def find(self, node, role, name):
        found = self.accessible.find(node, role, name)
        if not found:
            self.fail("no %s %r in %r" % (role, name, node.name))
        return found

    def find_described(self, node, role, tooltip):
        """The first shown control below `node` with that role and tooltip
        (the caption buttons are named by their pictures)."""
        found = wait_for(lambda: node.findChild(
            lambda n: n.roleName == role and n.showing and n.description == tooltip,
            retry=False, requireResult=False))
        if not found:
            self.fail("no %s with the tooltip %r in %r" % (role, tooltip, node.name))
        return found

    def middle(self, node):
        x, y = node.position
        width, height = node.size
        if width <= 0 or height <= 0:
            self.fail("%r has no place on the screen" % node.name)
        return x + width // 2, y + height // 2

    def point_at(self, node):
        self.rawinput.absoluteMotion(*self.middle(node))

    @staticmethod
    def press(node):
        """A click through the accessibility interface: no pointer moves, so
        no tooltip shows (and stays in a picture)."""
        node.doActionNamed("click")

    def click(self, node):
        """A mouse click on the middle of `node`, for a control whose click
        runs a modal picker: a click through the accessibility interface
        would not return until the picker ends. The pointer leaves
        afterwards."""
        self.rawinput.click(*self.middle(node))
        self.move_pointer_away()

    def move_pointer_away(self):
        """To a corner no window covers, so that no tooltip shows in a picture."""
        self.rawinput.absoluteMotion(1279, 1023)

    def x_window(self, name):
        """The shown X window whose title is `name` or starts with it (the
        reading window adds the chapter's)."""
        found = wait_for(lambda: [w for w in self.session.shown_windows()
                                  if w[1] == name or w[1].startswith(name + " - ")])
        if not found:
            self.fail("no X window %r" % name)
        return found[0][0]

    def capture(self, window, path):
        """Takes the window until two takes in a row are the same picture:
        its pages have been drawn."""
        def take(target):
            return subprocess.run(["import", "-display", self.session.env["DISPLAY"],
                                   "-window", window, target], env=self.session.env,
                                  capture_output=True).returncode == 0
        previous = path + ".previous.png"

        def settled():
            if os.path.exists(path):
                shutil.move(path, previous)
            if not take(path) or not os.path.exists(previous):
                return False
            return subprocess.run(["compare", "-metric", "AE", previous, path, "null:"],
                                  capture_output=True).returncode == 0
        if not wait_for(settled, DEADLINE, 0.5):
            self.fail("the window %s never stayed the same" % window)
        os.remove(previous)

    def make(self):
        session = self.session
        session.put_data_db(os.path.join(self.build, "lumvel.db"))
        fill_shelf(session.data_db())
        books = os.path.join(session.root, "books")
        os.makedirs(books)
        epub = os.path.join(books, BOOK_TITLE + ".epub")
        write_epub(epub)

        session.start()
        if not session.wait_for_shelf():
            self.fail("no bookshelf window")
        shelf_title = string_resource(SOURCE, 1001)
        shelf = self.window(shelf_title)

        # Import the EPUB through the file picker: its path typed into the
        # location field.
        self.click(self.find(shelf, "push button", "导入"))
        picker = wait_for(lambda: self.accessible.find(self.accessible.app(), "file chooser",
                                                       timeout=1))
        if not picker:
            self.fail("no file picker")
        # Without a window manager the keys go to the window under the pointer.
        self.point_at(picker)
        self.rawinput.keyCombo("<ctrl>l")
        self.find(picker, "text", None)
        self.rawinput.typeText(epub)
        if not wait_for(lambda: any(n.text == epub for n in picker.findChildren(
                lambda n: n.roleName == "text" and n.showing))):
            self.fail("the picker's location field does not hold the path")
        accept = wait_for(lambda: picker.findChild(
            lambda n: n.roleName == "push button" and n.showing and n.name in OPEN_BUTTON,
            retry=False, requireResult=False))
        if not accept:
            self.fail("no open button in the picker")
        self.click(accept)

        importing = self.window("导入本地书籍")
        self.press(self.find(importing, "push button", "立即阅读"))
        reader_title = "%s.epub - 本地导入" % BOOK_TITLE
        reader = self.window(reader_title)
        self.press(self.find(reader, "push button", "继续阅读"))
        page = self.find(reader, "document web", "阅读")
        first = CHAPTERS[0][0]
        if not wait_for(lambda: page.findChild(lambda n: n.roleName == "heading" and
                                               n.name == first, retry=False,
                                               requireResult=False)):
            self.fail("the reading page does not show %r" % first)
        self.capture(self.x_window(reader_title), os.path.join(self.out, "reader.png"))

        self.press(self.find_described(reader, "push button", "关闭"))
        # The import window closes itself once it opened the book.
        if not wait_for(lambda: [w for w in session.shown_windows()
                                 if w[1].startswith(reader_title) or w[1] == "导入本地书籍"] == []):
            self.fail("the reading and import windows stayed")
        self.capture(self.x_window(shelf_title), os.path.join(self.out, "shelf.png"))

    def close(self):
        self.session.close()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    if not os.environ.get(INNER):
        env = dict(os.environ, **{INNER: "1"})
        return subprocess.run(["dbus-run-session", "--", PYTHON, os.path.abspath(__file__),
                               *sys.argv[1:]], env=env).returncode
    out = os.path.abspath(sys.argv[1])
    build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                            os.environ.get("LUMVEL_BUILD_DIR", os.path.join(SOURCE, "build")))
    os.makedirs(out, exist_ok=True)
    pictures = Pictures(build, out)
    try:
        pictures.make()
    finally:
        pictures.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
