/*
 * Runs a SearchResultList as the root control of a real window and checks how search hits become
 * rows: a header per book, with a source row below it for a distinct site and key. The tests feed
 * hits through AddHit and compare two views of the result, the list's own items and the model's
 * visible rows. Clicks and hovers are simulated on the list, and the window records the
 * notifications that come out. The fixture creates a new window and list for a test, so hits added
 * in one test are not there in the next.
 */
#include "ui/shelf/SearchResultList.h"

#include <gtest/gtest.h>
#include <pango/pango.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/TextConvert.h"
#include "ui/kit/PaintManager.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {
namespace {

constexpr uint32_t kItemColor = 0xFFEAF5F9;
constexpr uint32_t kShadedColor = 0xFFF5F5F5;

// The two display texts are derived from the site and the key, so Hit(L"SiteA", L"k1", ...)
// carries "SiteA label" and "latest of k1". Tests that care about these texts overwrite them after
// the call.
SearchHitRecord Hit(const std::wstring& site, const std::wstring& key, const std::wstring& title,
                    const std::wstring& author, const std::wstring& keyword = L"") {
  SearchHitRecord hit;
  hit.Source = site;
  hit.BookId = key;
  hit.Title = title;
  hit.Author = author;
  hit.Keyword = keyword;
  hit.SiteTitle = site + L" label";
  hit.LatestChapterTitle = L"latest of " + key;
  return hit;
}

int32_t CellId(SearchRowCell cell) { return static_cast<int32_t>(cell); }

// A window whose only control is the result list; it records what the list
// notifies, with the source row's site and key read during the call.
class ResultWindow : public UiWindow {
 public:
  // Site and key are copies taken while the notification is delivered, so they show what a handler
  // could read from the sender at that moment. The sender pointer is kept for identity
  // comparisons.
  struct Seen {
    int32_t type;
    UiControl* sender;
    std::wstring site;
    std::wstring key;
  };
  SearchResultList* list = nullptr;
  std::vector<Seen> seen;

 protected:
  // Runs inside Create(), which is why the fixture may read the list pointer only after Create()
  // has returned. The window registers itself as a notifier here; without that, Notify() would
  // record nothing.
  intptr_t OnCreate(UiMessage&, bool& handled) override {
    handled = true;
    list = new SearchResultList();
    list->SetId(282);
    GetPaintManager().AttachRoot(list);
    GetPaintManager().AddNotifier(this);
    return 0;
  }
  // A sender that is not a source row, such as a book header, is still recorded but with empty
  // site and key, so tests can also count notifications that should not have gone out.
  void Notify(NotifyEvent& event) override {
    Seen entry{event.type, event.sender, L"", L""};
    if (auto* row = dynamic_cast<SearchSourceRow*>(event.sender)) {
      entry.site = row->GetSiteName();
      entry.key = row->GetKey();
    }
    seen.push_back(entry);
  }
};

class SearchResultListTest : public ::testing::Test {
 protected:
  // The seams are reset before the window exists, so no state of an earlier test reaches it. The
  // assertion on Create() ends the set-up early on failure, before the list pointer is used.
  void SetUp() override {
    uitest::Reset();
    ASSERT_NE(window_.Create(0, L"results", kMainWindowStyle, 0, kUseDefault, kUseDefault, 700, 500),
              0u);
    window_.ShowWindow();
    // The size arrives through the message loop rather than with Create(), so the tests start only
    // after the window reports its requested width or the wait ends.
    uitest::PumpUntil([&] { return window_.GetWindowRect().Width() == 700; });
    list_ = window_.list;
  }
  void TearDown() override {
    uitest::Reset();
    window_.DestroyWindow();
    // Messages still queued after the window is destroyed are handled here, while the fixture's
    // window object still exists.
    uitest::Pump(20);
  }
  // The list's rows, item headers as "book:<name>/<author>" and source rows
  // as "  <site>/<key>", in list order.
  std::vector<std::wstring> Layout() const {
    std::vector<std::wstring> rows;
    for (int32_t i = 0; i < list_->GetCount(); ++i) {
      UiControl* row = list_->GetItemAt(i);
      if (auto* item = dynamic_cast<SearchBookItem*>(row)) {
        rows.push_back(L"book:" + item->GetBookName() + L"/" + item->GetAuthor());
      } else if (auto* source = dynamic_cast<SearchSourceRow*>(row)) {
        rows.push_back(L"  " + source->GetSiteName() + L"/" + source->GetKey());
      } else {
        // A row of neither type, or a null one, becomes "?" instead of being skipped, so it breaks
        // the comparison with the expected layout.
        rows.push_back(L"?");
      }
    }
    return rows;
  }
  // Gives null when the row at the index is a book header, so callers assert on the result before
  // using it.
  SearchSourceRow* SourceAt(int32_t index) const {
    return dynamic_cast<SearchSourceRow*>(list_->GetItemAt(index));
  }
  ResultWindow window_;
  SearchResultList* list_ = nullptr;
};

// Each case is a sequence of hits and the rows it must leave. The first hit decides the spelling
// shown: "Key1" stays when "KEY1" follows. The pair "ab"/"c" and "a"/"bc" would both join to
// "abc", so a lookup key without a boundary between name and author would merge two books. In the
// late source case, SiteB/k3 is the third hit but lands at row 2, which pushes the header of "Two"
// from row 2 to row 3.
TEST_F(SearchResultListTest, HitsGroupByBookAndSite) {
  struct Case {
    const char* what;
    std::vector<SearchHitRecord> hits;
    std::vector<std::wstring> layout;
  };
  const std::vector<Case> cases = {
      {"same book, same site: one source row",
       {Hit(L"SiteA", L"k1", L"Book", L"Ann"), Hit(L"SiteA", L"k1", L"Book", L"Ann")},
       {L"book:Book/Ann", L"  SiteA/k1"}},
      {"same site and key in other letter case: one source row",
       {Hit(L"SiteA", L"Key1", L"Book", L"Ann"), Hit(L"sitea", L"KEY1", L"Book", L"Ann")},
       {L"book:Book/Ann", L"  SiteA/Key1"}},
      {"two sites: two rows under one item",
       {Hit(L"SiteA", L"k1", L"Book", L"Ann"), Hit(L"SiteB", L"k9", L"Book", L"Ann")},
       {L"book:Book/Ann", L"  SiteA/k1", L"  SiteB/k9"}},
      {"one site, two keys: two rows",
       {Hit(L"SiteA", L"k1", L"Book", L"Ann"), Hit(L"SiteA", L"k2", L"Book", L"Ann")},
       {L"book:Book/Ann", L"  SiteA/k1", L"  SiteA/k2"}},
      {"names and authors differing in case only: one item",
       {Hit(L"SiteA", L"k1", L"Dragon Book", L"Ann Lee"),
        Hit(L"SiteB", L"k2", L"dRAGON bOOK", L"ANN LEE")},
       {L"book:Dragon Book/Ann Lee", L"  SiteA/k1", L"  SiteB/k2"}},
      {"same name, other author: two items",
       {Hit(L"SiteA", L"k1", L"Book", L"Ann"), Hit(L"SiteA", L"k2", L"Book", L"Bob")},
       {L"book:Book/Ann", L"  SiteA/k1", L"book:Book/Bob", L"  SiteA/k2"}},
      {"name and author do not run together",
       {Hit(L"SiteA", L"k1", L"ab", L"c"), Hit(L"SiteA", L"k2", L"a", L"bc")},
       {L"book:ab/c", L"  SiteA/k1", L"book:a/bc", L"  SiteA/k2"}},
      {"a late source of an older item goes under it, not at the end",
       {Hit(L"SiteA", L"k1", L"One", L"Ann"), Hit(L"SiteA", L"k2", L"Two", L"Bob"),
        Hit(L"SiteB", L"k3", L"One", L"Ann"), Hit(L"SiteC", L"k4", L"ONE", L"ann")},
       {L"book:One/Ann", L"  SiteA/k1", L"  SiteB/k3", L"  SiteC/k4", L"book:Two/Bob",
        L"  SiteA/k2"}},
      {"Chinese names",
       {Hit(L"甲站", L"1", L"斗破苍穹", L"天蚕土豆"), Hit(L"乙站", L"2", L"斗破苍穹", L"天蚕土豆")},
       {L"book:斗破苍穹/天蚕土豆", L"  甲站/1", L"  乙站/2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one list, so a lookup entry that outlived RemoveAll would pull a later
    // "Book/Ann" under an item that is gone.
    list_->RemoveAll();
    for (const SearchHitRecord& hit : c.hits) list_->AddHit(hit);
    EXPECT_EQ(Layout(), c.layout);
    // The model shows exactly the list's rows, in its order.
    ASSERT_EQ(list_->GetVisibleCount(), list_->GetCount());
    for (int32_t i = 0; i < list_->GetCount(); ++i) {
      EXPECT_EQ(list_->GetRowAt(i), list_->GetItemAt(i));
    }
    // Every source row knows its item, and the item its rows.
    for (SearchBookItem* item : list_->GetBookItems()) {
      for (SearchSourceRow* source : item->GetSources()) EXPECT_EQ(source->GetItem(), item);
    }
    // One separator per item, below its last source row.
    for (SearchBookItem* item : list_->GetBookItems()) {
      EXPECT_EQ(item->GetLine(0)->bottomColor, 0u);
      const std::vector<SearchSourceRow*>& sources = item->GetSources();
      // With two sources the colours are 0 and then 0xFFE5E5E5. When a further source joins an
      // item, the line has to leave the row that was last until then, or two rows of one book
      // would carry it.
      for (size_t s = 0; s < sources.size(); ++s) {
        EXPECT_EQ(sources[s]->GetLine(0)->bottomColor, s + 1 == sources.size() ? 0xFFE5E5E5u : 0u)
            << "source " << s;
      }
    }
  }
}

// Matching ignores letter case but the name keeps its own letters: "dragon" marks "Dragon". Only
// the first match is marked, so "BOOK" leaves "books" at the end of its name alone. An escaped
// character must stay whole, so "&" in "a&b" puts the tags around the complete "&amp;amp;" entity.
// An empty keyword or one without a match gives the escaped name with no span.
TEST_F(SearchResultListTest, TitleHighlightsTheFirstKeywordMatchOfTheEscapedName) {
  struct Case {
    std::wstring name;
    std::wstring keyword;
    std::wstring markup;
  };
  const std::wstring open = L"<span foreground=\"#E4393C\">";
  const std::wstring close = L"</span>";
  const std::vector<Case> cases = {
      {L"Dragon Book", L"dragon", open + L"Dragon" + close + L" Book"},
      {L"The book of books", L"BOOK", L"The " + open + L"book" + close + L" of books"},
      {L"Dragon Book", L"Tiger", L"Dragon Book"},
      {L"Dragon Book", L"", L"Dragon Book"},
      {L"斗破苍穹", L"苍穹", L"斗破" + open + L"苍穹" + close},
      {L"<b>x</b>", L"x", L"&lt;b&gt;" + open + L"x" + close + L"&lt;/b&gt;"},
      {L"<b>x</b>", L"<b>", open + L"&lt;b&gt;" + close + L"x&lt;/b&gt;"},
      {L"Tom & Jerry", L"jerry", L"Tom &amp; " + open + L"Jerry" + close},
      {L"<span", L"none", L"&lt;span"},
      {L"a&b", L"&", L"a" + open + L"&amp;" + close + L"b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.name + L" / " + c.keyword));
    const std::wstring markup = SearchBookItem::TitleMarkup(c.name, c.keyword);
    EXPECT_EQ(markup, c.markup);
    // Pango reads it, and shows the name as it is.
    char* text = nullptr;
    GError* error = nullptr;
    const std::string utf8 = WideToUtf8(markup);
    // The length -1 makes Pango read up to the terminating null. This is an assertion because text
    // stays null when parsing fails, and the string built from it below needs a valid pointer.
    ASSERT_TRUE(pango_parse_markup(utf8.c_str(), -1, 0, nullptr, &text, nullptr, &error))
        << (error ? error->message : "");
    // Pango drops the tags and resolves the entities, so escaping too little or too much would
    // both show up as a difference from the raw name.
    EXPECT_EQ(std::string(text), WideToUtf8(c.name));
    g_free(text);
  }
}

// The title is the one markup cell checked here and needs escaping. The other texts sit in plain
// text cells, where escaping would put visible entities on screen, so they must arrive unchanged
// after their labels.
TEST_F(SearchResultListTest, RowsShowTheHitsTextsAsText) {
  SearchHitRecord hit = Hit(L"SiteA", L"k1", L"<i>Dragon</i> & co", L"<b>Ann</b>", L"dragon");
  hit.SiteTitle = L"<span>Site</span>";
  hit.LatestChapterTitle = L"Chapter <3 & more";
  list_->AddHit(hit);
  // One hit makes two rows, the book header at index 0 and its source at index 1.
  ASSERT_EQ(list_->GetCount(), 2);
  auto* item = list_->GetBookItems().at(0);
  const UiCell* title = item->FindCell(CellId(SearchRowCell::Title));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->kind, UiCellKind::Markup);
  EXPECT_EQ(title->text, SearchBookItem::TitleMarkup(hit.Title, L"dragon"));
  // As wide as the name in the title font, and 8 more.
  const int32_t nameWidth = window_.GetPaintManager().MeasureText(hit.Title, title->font);
  // Without this check a measurement of 0 would let a width of 8 pass.
  EXPECT_GT(nameWidth, 0);
  EXPECT_EQ(title->width, nameWidth + 8);

  struct Expect {
    const UiListRow* row;
    SearchRowCell cell;
    std::wstring text;
  };
  const SearchSourceRow* source = SourceAt(1);
  ASSERT_NE(source, nullptr);
  const std::vector<Expect> expects = {
      {item, SearchRowCell::Author, L"<b>Ann</b>"},
      {item, SearchRowCell::AuthorLabel, L"作者："},
      {source, SearchRowCell::Description, L"最新：Chapter <3 & more"},
      {source, SearchRowCell::Site, L"来源：<span>Site</span>"},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(CellId(e.cell));
    const UiCell* cell = e.row->FindCell(CellId(e.cell));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, UiCellKind::Text);
    EXPECT_EQ(cell->text, e.text);
  }
  // The author label is not cut: its whole text fits its width.
  const UiCell* label = item->FindCell(CellId(SearchRowCell::AuthorLabel));
  EXPECT_GE(label->width, window_.GetPaintManager().MeasureText(label->text));
  // What assistive technology reads is the plain name.
  EXPECT_NE(item->GetAccessibleText().find(L"<i>Dragon</i> & co"), std::wstring::npos);
}

// "Even" counts from one: the items at index 1 and 3 are shaded, those at 0 and 2 are not. The
// colour depends on the position of the book, not of the row, so all rows of one book look alike.
TEST_F(SearchResultListTest, EvenItemsAndTheirSourcesAreShaded) {
  for (int book = 0; book < 4; ++book) {
    list_->AddHit(Hit(L"SiteA", L"a" + std::to_wstring(book), L"Book" + std::to_wstring(book), L"Ann"));
  }
  // Sources that come later, to an odd and an even item, take its colour.
  list_->AddHit(Hit(L"SiteB", L"b1", L"Book1", L"Ann"));
  list_->AddHit(Hit(L"SiteB", L"b2", L"Book2", L"Ann"));
  const std::vector<SearchBookItem*>& books = list_->GetBookItems();
  ASSERT_EQ(books.size(), 4u);
  const uint32_t expected[] = {kItemColor, kShadedColor, kItemColor, kShadedColor};
  for (size_t i = 0; i < books.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(books[i]->GetRowBkColor(), expected[i]);
    for (const SearchSourceRow* source : books[i]->GetSources()) {
      EXPECT_EQ(source->GetRowBkColor(), expected[i]);
    }
  }
  // Confirms that the later hit joined Book1, so the colour loop above did cover a source added
  // after its item was first painted in its stripe colour.
  EXPECT_EQ(books[1]->GetSources().size(), 2u);
}

// The clicks here go through the list, and the notifications are read from the window. Row 0 is
// the book header, which leaves the three sources at indexes 1 to 3 in the order they were added.
TEST_F(SearchResultListTest, AClickOnASourceRowOpensItsSite) {
  list_->AddHit(Hit(L"SiteA", L"k1", L"Book", L"Ann"));
  list_->AddHit(Hit(L"SiteB", L"k2", L"Book", L"Ann"));
  list_->AddHit(Hit(L"SiteC", L"k3", L"Book", L"Ann"));
  ASSERT_EQ(list_->GetCount(), 4);
  SearchSourceRow* first = SourceAt(1);
  SearchSourceRow* second = SourceAt(2);
  SearchSourceRow* third = SourceAt(3);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);

  struct Case {
    SearchSourceRow* row;
    int32_t cell;
    std::wstring site;
    std::wstring key;
  };
  const std::vector<Case> cases = {
      {first, CellId(SearchRowCell::ReadButton), L"SiteA", L"k1"},
      {second, CellId(SearchRowCell::ReadButton), L"SiteB", L"k2"},
      {second, CellId(SearchRowCell::Description), L"SiteB", L"k2"},
      {first, CellId(SearchRowCell::Site), L"SiteA", L"k1"},
      {first, 0, L"SiteA", L"k1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    window_.seen.clear();
    ASSERT_TRUE(list_->ClickCell(c.row, c.cell));
    // Gives posted notifications time to arrive, so that an unwanted second one would be counted
    // by the next check.
    uitest::Pump(5);
    ASSERT_EQ(window_.seen.size(), 1u);  // the row takes the click: nothing else goes out
    EXPECT_EQ(window_.seen[0].type, NOTIFY_SEARCH_SOURCE_OPEN);
    EXPECT_EQ(window_.seen[0].sender, c.row);
    EXPECT_EQ(window_.seen[0].site, c.site);
    EXPECT_EQ(window_.seen[0].key, c.key);
  }

  // Return (an activation alone) opens the row; a double click, a click
  // and then an activation, opens it once.
  window_.seen.clear();
  // The third row has not been clicked so far, so this activation has no click before it and must
  // open the row by itself.
  ASSERT_TRUE(list_->ClickCell(third, 0, 2));
  ASSERT_EQ(window_.seen.size(), 1u);
  EXPECT_EQ(window_.seen[0].key, L"k3");
  window_.seen.clear();
  ASSERT_TRUE(list_->ClickCell(first, 0, 1));
  // The two calls together stand for a double click. The first already sends the open
  // notification, and the activation that follows must not add a second.
  ASSERT_TRUE(list_->ClickCell(first, 0, 2));
  ASSERT_EQ(window_.seen.size(), 1u);
  EXPECT_EQ(window_.seen[0].sender, first);

  // The read button is a caption button: it shows its hover look (drawn by
  // the list for the hot cell) while the pointer is on it.
  const int32_t read = CellId(SearchRowCell::ReadButton);
  EXPECT_EQ(first->FindCell(read)->kind, UiCellKind::Button);
  EXPECT_EQ(first->FindCell(read)->text, L"阅读");
  list_->HoverCell(first, read);
  EXPECT_EQ(first->GetHotCell(), read);
  list_->HoverCell(nullptr, 0);
  EXPECT_NE(first->GetHotCell(), read);

  // A disabled row opens nothing.
  window_.seen.clear();
  first->SetEnabled(false);
  // The return values are ignored, and the loop below looks for just one notification type,
  // because the rule tested is that nothing opens, not that the window hears nothing.
  list_->ClickCell(first, CellId(SearchRowCell::ReadButton));
  list_->ClickCell(first, 0);
  uitest::Pump(5);
  for (const auto& seen : window_.seen) EXPECT_NE(seen.type, NOTIFY_SEARCH_SOURCE_OPEN);

  // A click on the book's header opens nothing either.
  window_.seen.clear();
  list_->ClickCell(list_->GetBookItems()[0], CellId(SearchRowCell::Title));
  uitest::Pump(5);
  for (const auto& seen : window_.seen) EXPECT_NE(seen.type, NOTIFY_SEARCH_SOURCE_OPEN);
}

TEST_F(SearchResultListTest, RemoveAllEmptiesTheIndex) {
  list_->AddHit(Hit(L"SiteA", L"k1", L"One", L"Ann"));
  list_->AddHit(Hit(L"SiteA", L"k2", L"Two", L"Bob"));
  // Shows that the lookup worked before the removal and ignores letter case; otherwise the null
  // results below would prove nothing.
  ASSERT_NE(list_->FindBookItem(L"ONE", L"ann"), nullptr);
  list_->RemoveAll();
  EXPECT_EQ(list_->GetCount(), 0);
  EXPECT_TRUE(list_->GetBookItems().empty());
  EXPECT_EQ(list_->FindBookItem(L"One", L"Ann"), nullptr);
  EXPECT_EQ(list_->FindBookItem(L"Two", L"Bob"), nullptr);
  uitest::Pump(20);  // the delayed clean-up deletes the old rows

  // The same hits make new items, the first unshaded again.
  list_->AddHit(Hit(L"SiteA", L"k2", L"Two", L"Bob"));
  list_->AddHit(Hit(L"SiteA", L"k1", L"One", L"Ann"));
  EXPECT_EQ(Layout(), (std::vector<std::wstring>{L"book:Two/Bob", L"  SiteA/k2", L"book:One/Ann",
                                                 L"  SiteA/k1"}));
  EXPECT_EQ(list_->GetBookItems()[0]->GetRowBkColor(), kItemColor);
  EXPECT_EQ(list_->FindBookItem(L"one", L"ANN"), list_->GetBookItems()[1]);
}

// Three books with two sources make nine rows. Removing the first item takes three of them away
// and moves B1 to index 0 and B2 to index 1, so both change colour, and so must their sources.
TEST_F(SearchResultListTest, RemovingAnItemTakesItsSourcesAndRestripes) {
  for (int book = 0; book < 3; ++book) {
    const std::wstring name = L"B" + std::to_wstring(book);
    list_->AddHit(Hit(L"SiteA", name + L"a", name, L"Ann"));
    list_->AddHit(Hit(L"SiteB", name + L"b", name, L"Ann"));
  }
  ASSERT_TRUE(list_->Remove(list_->GetBookItems()[0]));
  EXPECT_EQ(Layout(), (std::vector<std::wstring>{L"book:B1/Ann", L"  SiteA/B1a", L"  SiteB/B1b",
                                                 L"book:B2/Ann", L"  SiteA/B2a", L"  SiteB/B2b"}));
  EXPECT_EQ(list_->FindBookItem(L"B0", L"Ann"), nullptr);
  EXPECT_EQ(list_->GetBookItems()[0]->GetRowBkColor(), kItemColor);
  EXPECT_EQ(list_->GetBookItems()[1]->GetRowBkColor(), kShadedColor);
  EXPECT_EQ(SourceAt(5)->GetRowBkColor(), kShadedColor);

  // A source row removed alone leaves its item's other sources.
  ASSERT_TRUE(list_->Remove(SourceAt(1)));
  EXPECT_EQ(list_->GetBookItems()[0]->GetSources().size(), 1u);
  // The removed site and key must be forgotten, or this hit would be dropped as a duplicate. It
  // returns as a new arrival, below B1b, which is why it is found at row 2 and not at row 1.
  list_->AddHit(Hit(L"SiteA", L"B1a", L"B1", L"Ann"));  // it can come again
  EXPECT_EQ(list_->GetBookItems()[0]->GetSources().size(), 2u);
  EXPECT_EQ(Layout()[2], L"  SiteA/B1a");
}

TEST_F(SearchResultListTest, AThousandHitsInBatchesKeepTheirGroupingAndOrder) {
  // 1,000 hits of 250 books from 5 sites, arriving in an order that mixes
  // books; some hits come twice, and names come in several letter cases.
  std::vector<SearchHitRecord> hits;
  for (int i = 0; i < 1000; ++i) {
    // 37 and 250 have no common factor, so a run of 250 hits touches each book once and the next
    // run repeats the same order. Book 0 arrives at i = 0, 250, 500 and 750, from sites 0, 2, 4
    // and 3.
    const int book = (i * 37) % 250;
    const int site = (i / 250 + i % 3) % 5;
    std::wstring name = L"Book " + std::to_wstring(book);
    // Book 37 arrives first at i = 1 as "BOOK 37" and at i = 251 as "Book 37". Both must land in
    // one item, and the header keeps the first spelling.
    if (i % 4 == 1) name = L"BOOK " + std::to_wstring(book);
    hits.push_back(Hit(L"Site" + std::to_wstring(site), L"k" + std::to_wstring(book), name,
                       L"Author " + std::to_wstring(book % 17)));
  }
  // What the list must show: books by first arrival, each with its distinct
  // (site, key) sources in arrival order.
  std::vector<int> bookOrder;
  std::vector<std::vector<std::wstring>> sourcesOf(250);
  std::vector<std::wstring> firstName(250);
  for (int i = 0; i < 1000; ++i) {
    const int book = (i * 37) % 250;
    // An empty source list marks the first arrival of a book, which fixes both its place in the
    // order and the spelling of its header.
    if (sourcesOf[book].empty()) {
      bookOrder.push_back(book);
      firstName[book] = hits[i].Title;
    }
    const std::wstring source = L"  " + hits[i].Source + L"/" + hits[i].BookId;
    if (std::find(sourcesOf[book].begin(), sourcesOf[book].end(), source) == sourcesOf[book].end()) {
      sourcesOf[book].push_back(source);
    }
  }
  std::vector<std::wstring> expected;
  for (int book : bookOrder) {
    expected.push_back(L"book:" + firstName[book] + L"/Author " + std::to_wstring(book % 17));
    for (const std::wstring& source : sourcesOf[book]) expected.push_back(source);
  }

  for (size_t start = 0; start < hits.size(); start += 20) {
    // The inner loop needs no bounds check because 1,000 is a multiple of 20.
    for (size_t i = start; i < start + 20; ++i) list_->AddHit(hits[i]);
    uitest::Pump(1);  // the window draws between batches
  }
  EXPECT_EQ(Layout(), expected);
  ASSERT_EQ(list_->GetVisibleCount(), list_->GetCount());
  for (int32_t i = 0; i < list_->GetCount(); ++i) {
    // An assertion, so that one shifted row stops the test instead of reporting a failure for each
    // row after it.
    ASSERT_EQ(list_->GetRowAt(i), list_->GetItemAt(i)) << i;
  }
  const std::vector<SearchBookItem*>& books = list_->GetBookItems();
  ASSERT_EQ(books.size(), 250u);
  for (size_t i = 0; i < books.size(); ++i) {
    ASSERT_EQ(books[i]->GetRowBkColor(), i % 2 ? kShadedColor : kItemColor) << i;
  }
}

}  // namespace
}  // namespace lumvel
