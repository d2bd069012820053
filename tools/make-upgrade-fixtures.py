#!/usr/bin/env python3
"""Makes the fixture databases of the data upgrade (ui/app/DataUpgrade.cpp): one
bookshelf database at each older data version that an upgrade step handles,
each with the table layout of its version and the same few books, groups,
chapters and pending changes.

usage: make-upgrade-fixtures.py [OUTPUT-FOLDER]   (default tests/fixtures/upgrade)

Files and layouts:
  v0.db   layout of 0-55, no data version stored
  v55.db  layout of 0-55: books in NovelShelf, read positions in ReadMark,
          groups in ShelfClass (number, caption)
  v66.db  layout of 56-66: Book without ChapterListUrl and Owner, with the
          URL key column UrlKey; BookChange without ChapterListUrl and Owner
  v68.db  layout of 67-69: Book with UrlKey, without Zoom; pending changes
          with the addresses of the old site templates
  v78.db  layout of 70-78: as 67-69 with the addresses up to date
Every file also has an old rules table (the upgrade replaces it with the
shipped one) and a reading setting (FontSize 24) that must survive.

The layouts are frozen here as they were: they must not follow later changes
of database/Schema.cpp.
"""
import os
import sqlite3
import sys

TEXT = "TEXT NOT NULL DEFAULT ''"
INT = "INTEGER NOT NULL DEFAULT 0"
INT_ONE = "INTEGER NOT NULL DEFAULT 1"

# The books of every fixture: source, key, title, author, on shelf, read,
# complete, group name, read chapter (id, title), download state, times.
BOOKS = [
    dict(source="alpha", key="1001", site="Alpha Site", title="Old Road", author="Wen",
         shelf=1, read=1, complete=0, group="Classics", chapter=("12", "Chapter 12"),
         state=1, times=(1500000000, 1600000000, 1400000000), url_key="k1001"),
    dict(source="alpha", key="1002", site="Alpha Site", title="Second Volume",
         author="Lin", shelf=1, read=0, complete=0, group="", chapter=("", ""),
         state=0, times=(1500000100, 1600000100, 1400000100), url_key="k1002"),
    dict(source="beta", key="b-7", site="Beta Site", title="Finished Tale", author="Qiu",
         shelf=0, read=1, complete=1, group="Favourites", chapter=("3", "Three"),
         state=2, times=(1500000200, 1600000200, 1400000200), url_key=""),
]
# Groups: number (the old layout's order) and name.
GROUPS = [(1, "Favourites"), (2, "Classics")]


def old_page_url(book):
    return "http://old.example/%s/%s" % (book["source"], book["key"])


def old_list_url(book):
    return "http://old.example/%s/%s/list" % (book["source"], book["key"])


# The addresses that the shipped rules of the tests build.
def new_page_url(book):
    return "https://new.example/%s/%s" % (book["source"][0], book["key"])


def new_list_url(book):
    if book["source"] == "beta":
        return "https://new.example/b/%s/index" % book["key"]
    return "https://new.example/a/%s/%s/list" % (book["key"], book["url_key"])


def settings_table(db, version):
    db.execute("CREATE TABLE Settings (SettingKey TEXT PRIMARY KEY NOT NULL, SettingValue %s)"
               % TEXT)
    if version is not None:
        db.execute("INSERT INTO Settings VALUES ('Version', ?)", (str(version),))
    db.execute("INSERT INTO Settings VALUES ('FontSize', '24')")


def old_rules_table(db):
    # The rules of an older version: fewer columns and the old addresses.
    db.execute("CREATE TABLE Rules (Source TEXT, SiteTitle TEXT, BookPageUrl TEXT, "
               "ChapterListUrl TEXT, SortChapters INTEGER)")
    for source, title in (("alpha", "Alpha Site"), ("beta", "Beta Site")):
        db.execute("INSERT INTO Rules VALUES (?, ?, ?, ?, 0)",
                   (source, title, "http://old.example/%s/{{book_id}}" % source,
                    "http://old.example/%s/{{book_id}}/list" % source))


def layout_55(db):
    db.execute("CREATE TABLE NovelShelf (SiteName TEXT, NovelKey TEXT, SiteCaption TEXT, "
               "NovelName TEXT, AuthorName TEXT, NovelUrl TEXT, ListUrl TEXT, Summary TEXT, "
               "CoverUrl TEXT, LastChapter TEXT, Extra TEXT, IsEnd TEXT, InShelf TEXT, "
               "Favorite TEXT, HasRead TEXT, DownFlag TEXT, UpdateTime TEXT, OpenTime TEXT, "
               "AddTime TEXT, ClassNo TEXT)")
    db.execute("CREATE TABLE ReadMark (SiteName TEXT, NovelKey TEXT, ChapterKey TEXT, "
               "ChapterTitle TEXT)")
    db.execute("CREATE TABLE ShelfClass (ClassNumber INTEGER, ClassCaption TEXT)")
    db.execute("CREATE TABLE Chapter (Source TEXT, NovelId TEXT, ChapterName TEXT, "
               "ChapterId TEXT, ChapterUrl TEXT)")
    numbers = {name: number for number, name in GROUPS}
    for i, b in enumerate(BOOKS):
        # The second book is on the shelf through the other old flag only.
        in_shelf, favorite = ("0", "1") if i == 1 else (str(b["shelf"]), "0")
        db.execute("INSERT INTO NovelShelf VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                   (b["source"], b["key"], b["site"], b["title"], b["author"], old_page_url(b),
                    old_list_url(b), "Intro of " + b["title"], "", "Latest of " + b["title"],
                    "", str(b["complete"]), in_shelf, favorite, str(b["read"]), str(b["state"]),
                    str(b["times"][0]), str(b["times"][1]), str(b["times"][2]),
                    str(numbers.get(b["group"], 0))))
        if b["chapter"][0]:
            db.execute("INSERT INTO ReadMark VALUES (?,?,?,?)",
                       (b["source"], b["key"], b["chapter"][0], b["chapter"][1]))
    for number, name in GROUPS:
        db.execute("INSERT INTO ShelfClass VALUES (?, ?)", (number, name))
    for chapter in ("1", "2"):
        db.execute("INSERT INTO Chapter VALUES ('alpha', '1001', ?, ?, ?)",
                   ("Chapter " + chapter, chapter, "http://old.example/c/" + chapter))


# Columns of the book table from 56 on, in order; the layouts differ in which
# of the optional ones they carry.
BOOK_COLUMNS = [("Id", TEXT), ("Source", TEXT), ("BookId", TEXT), ("SiteTitle", TEXT),
                ("PageUrl", TEXT), ("ChapterListUrl", TEXT), ("Owner", TEXT), ("Title", TEXT),
                ("Author", TEXT), ("Intro", TEXT), ("CoverUrl", TEXT), ("LatestChapter", TEXT),
                ("ExtraInfo", TEXT), ("Serialising", INT_ONE), ("HasUpdate", INT),
                ("DownloadState", INT), ("OnShelf", INT), ("ReadFlag", INT),
                ("UpdateTime", INT), ("LastOpenTime", INT), ("AddedTime", INT),
                ("GroupId", TEXT), ("ReadChapterId", TEXT), ("ReadChapterTitle", TEXT),
                ("ExtraFlag", INT)]


def book_values(b, uuid, page_url, list_url):
    return {"Id": uuid, "Source": b["source"], "BookId": b["key"], "SiteTitle": b["site"],
            "PageUrl": page_url, "ChapterListUrl": list_url, "Owner": "", "Title": b["title"],
            "Author": b["author"], "Intro": "Intro of " + b["title"], "CoverUrl": "",
            "LatestChapter": "Latest of " + b["title"], "ExtraInfo": "",
            "Serialising": 0 if b["complete"] else 1, "HasUpdate": 0,
            "DownloadState": b["state"], "OnShelf": b["shelf"], "ReadFlag": b["read"],
            "UpdateTime": b["times"][0], "LastOpenTime": b["times"][1],
            "AddedTime": b["times"][2], "GroupId": b["group"], "ReadChapterId": b["chapter"][0],
            "ReadChapterTitle": b["chapter"][1], "ExtraFlag": 0, "UrlKey": b["url_key"]}


def insert(db, table, values, columns):
    names = [name for name, _ in columns]
    db.execute("INSERT INTO %s (%s) VALUES (%s)" % (table, ", ".join(names),
                                                      ", ".join("?" * len(names))),
               [values[name] for name in names])


def layout_from_56(db, with_new_columns, books_up_to_date, changes_up_to_date):
    without = set() if with_new_columns else {"ChapterListUrl", "Owner"}
    book_columns = [c for c in BOOK_COLUMNS if c[0] not in without] + [("UrlKey", TEXT)]
    db.execute("CREATE TABLE Book (%s)" % ", ".join("%s %s" % c for c in book_columns))
    change_columns = ([("Id", "INTEGER PRIMARY KEY AUTOINCREMENT"), ("KindName", TEXT),
                       ("UserId", TEXT), ("ChangeText", TEXT), ("BookUuid", TEXT)] +
                      [c for c in BOOK_COLUMNS[1:] if c[0] not in without] +
                      [("Spare", TEXT)])
    db.execute("CREATE TABLE BookChange (%s)" % ", ".join("%s %s" % c for c in change_columns))
    db.execute("CREATE TABLE BookGroup (Id %s, GroupName %s, GroupOrder %s)" % (TEXT, TEXT, INT))
    db.execute("CREATE TABLE Chapter (Id %s, Source %s, NovelId %s, ExtraText %s, "
               "ChapterName %s, ChapterId %s, ChapterUrl %s, Owner %s, ChapterContent %s, "
               "Spare BLOB, ReadFlag %s)" % ((INT,) + (TEXT,) * 8 + (INT,)))
    db.execute("CREATE TABLE Profile (UserId %s, UserName %s, LoginText %s, Number1 %s, "
               "Number2 %s, Slot INTEGER PRIMARY KEY, Number3 %s)"
               % (TEXT, TEXT, TEXT, INT, INT, INT))
    db.execute("CREATE TABLE GroupChange (Id INTEGER PRIMARY KEY AUTOINCREMENT, KindName %s, "
               "UserId %s, ChangeText %s, GroupName %s, GroupOrder %s)"
               % (TEXT, TEXT, TEXT, TEXT, INT))
    for i, b in enumerate(BOOKS):
        uuid = "00000000-0000-4000-8000-00000000000%d" % (i + 1)
        current = books_up_to_date
        values = book_values(b, uuid, new_page_url(b) if current else old_page_url(b),
                             new_list_url(b) if current else old_list_url(b))
        insert(db, "Book", values, book_columns)
        if i == 0:
            current = changes_up_to_date
            change = dict(book_values(b, uuid, new_page_url(b) if current else old_page_url(b),
                                      new_list_url(b) if current else old_list_url(b)),
                          KindName="AddBookShelf", UserId="u1", ChangeText=uuid,
                          BookUuid=uuid, Spare="")
            insert(db, "BookChange", change, change_columns[1:])
    for number, name in GROUPS:
        db.execute("INSERT INTO BookGroup VALUES (?, ?, ?)",
                   ("group-%d" % number, name, number))
    for chapter in ("1", "2"):
        db.execute("INSERT INTO Chapter (Id, Source, NovelId, ChapterName, ChapterId, "
                   "ChapterUrl) VALUES (?, 'alpha', '1001', ?, ?, ?)",
                   (int(chapter) - 1, "Chapter " + chapter, chapter,
                    "http://old.example/c/" + chapter))


FIXTURES = [
    ("v0.db", None, lambda db: layout_55(db)),
    ("v55.db", 55, lambda db: layout_55(db)),
    ("v66.db", 66, lambda db: layout_from_56(db, False, False, False)),
    ("v68.db", 68, lambda db: layout_from_56(db, True, True, False)),
    ("v78.db", 78, lambda db: layout_from_56(db, True, True, True)),
]


def make(path, version, layout):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("PRAGMA page_size = 1024")
    settings_table(db, version)
    old_rules_table(db)
    layout(db)
    db.commit()
    db.execute("VACUUM")
    db.close()


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests", "fixtures", "upgrade")
    os.makedirs(out, exist_ok=True)
    for name, version, layout in FIXTURES:
        make(os.path.join(out, name), version, layout)


if __name__ == "__main__":
    main()
