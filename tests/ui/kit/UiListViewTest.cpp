/*
 * Holds the list view to one agreement: the GTK model has a row for each shown line of each shown
 * item, in item order, whatever was done to the list. ListWindow builds the list in code, the
 * fixture fills it with BookRow items and reads the model back through GTK to compare. Rows log
 * their events and the window logs its notifications, while gLiveRows counts the rows in
 * existence, so delayed deletion can be followed and TearDown can demand zero. The drawing tests
 * render the view into an image and judge pixels, and the last test turns to the combo box.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/TextConvert.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiKeys.h"
#include "ui/kit/UiListView.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {
namespace {

// Counts BookRow objects alone; a plain UiListRow does not show up here. Removing a row leaves the
// number unchanged until the delayed clean-up has really deleted it.
int gLiveRows = 0;
// The keys of deleted rows, in the order they went (while a test sets it).
std::vector<std::wstring>* gDeleted = nullptr;

// A width of 0 lets the cell share in the space the fixed cells leave over. An id of 0 is used for
// cells that no test looks up.
UiCell MakeCell(int32_t id, UiCellKind kind, const std::wstring& text, int32_t width = 0,
                const std::wstring& toolTip = L"") {
  UiCell cell;
  cell.id = id;
  cell.kind = kind;
  cell.text = text;
  cell.width = width;
  cell.toolTip = toolTip;
  return cell;
}

// The ids start at 1 because cell 0 has a meaning of its own in the list's calls: the whole line
// for GetCellRect, and the row outside its cells for clicks and hover.
enum BookCell : int32_t { kCheck = 1, kTitle = 2, kBar = 3, kDetail = 4, kOpen = 5 };

// A row as the program's lists build them: a check box, a title, a bar and
// an open button on its first line, a detail line shown on demand.
class BookRow : public UiListRow {
 public:
  BookRow(std::wstring source, std::wstring key, int64_t time)
      : source(std::move(source)), key(std::move(key)), time(time) {
    ++gLiveRows;
  }
  // The body runs before the members are destroyed, so the key can still be copied into the log.
  ~BookRow() override {
    --gLiveRows;
    if (gDeleted) gDeleted->push_back(key);
  }
  // Runs when the list is part of a window, not when the row is made, so a row in a loose list has
  // no cells yet. The detail line starts hidden, which means a new row takes up one model row
  // until SetLineVisible(1, true) gives it a second.
  void DoInit() override {
    AddCell(0, MakeCell(kCheck, UiCellKind::Check, L"", 20, L"选"));
    AddCell(0, MakeCell(kTitle, UiCellKind::Text, key, 0, L"title of " + key));
    AddCell(0, MakeCell(kBar, UiCellKind::Progress, L"", 40));
    AddCell(0, MakeCell(kOpen, UiCellKind::Button, L"open", 50));
    AddCell(1, MakeCell(kDetail, UiCellKind::Text, source));
    Line(1).visible = false;
  }
  // Logs the event before acting on it. With removeOnClick the row takes itself out of its list
  // and then still writes to its own member; that works because Remove merely queues the deletion.
  // Returning false lets the click go on to the window's notification.
  bool OnEvent(UiEvent& event) override {
    events.emplace_back(event.kind, event.cell);
    if (removeOnClick && event.kind == UiEventKind::Click) {
      GetList()->Remove(this);
      aliveInsideOwnClick = gLiveRows;
    }
    return false;
  }
  // What the model shows of line 0.
  std::wstring Line0Text() const { return L"选 " + key + L" open"; }

  std::wstring source;
  std::wstring key;
  int64_t time;
  bool removeOnClick = false;
  int aliveInsideOwnClick = -1;
  std::vector<std::pair<UiEventKind, int32_t>> events;
};

class ListWindow : public UiWindow {
 public:
  UiListView* list = nullptr;
  UiContainer* root = nullptr;
  std::vector<std::pair<int32_t, intptr_t>> seen;  // (type, wParam)
  bool removeClickedRow = false;
  int aliveAtEndOfNotify = -1;

 protected:
  // Hands the tree to the paint manager once it is complete. `list` and `root` are plain pointers
  // into that tree and must not be deleted here or used after the window is gone.
  intptr_t OnCreate(UiMessage&, bool& handled) override {
    handled = true;
    root = new UiVerticalLayout();
    list = new UiListView();
    list->SetId(114);
    root->Add(list);
    GetPaintManager().AttachRoot(root);
    GetPaintManager().AddNotifier(this);
    return 0;
  }
  void Notify(NotifyEvent& event) override {
    // For the row events the tests look up, wParam is the index of the row: a click on the second
    // row is logged as {kNotifyItemClick, 1}.
    seen.emplace_back(event.type, event.wParam);
    if (event.type == kNotifyItemClick && removeClickedRow) {
      // The sender goes while its own notification is still being delivered, the hardest moment
      // for a list to lose a row.
      list->Remove(event.sender);
      // Still alive here: it is deleted by the delayed clean-up afterwards.
      aliveAtEndOfNotify = gLiveRows;
    }
  }
};

// One model row as GTK holds it.
struct ModelLine {
  // The row pointer takes part in the comparison, so two rows with the same text still count as
  // different.
  UiListRow* row;
  int32_t line;
  std::wstring text;
  bool operator==(const ModelLine&) const = default;
};

// Relies on the structure of the list's widget: a GtkBin whose direct child is the tree view.
GtkTreeView* ViewOf(UiListView* list) {
  return GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(list->GetWidget())));
}

// Walks the model from its first row. Column 0 holds the item's pointer and column 1 the line
// number; the text is asked of the item itself at this moment. A view without a model gives an
// empty result.
std::vector<ModelLine> ReadModel(UiListView* list) {
  std::vector<ModelLine> lines;
  GtkTreeModel* model = gtk_tree_view_get_model(ViewOf(list));
  GtkTreeIter iter;
  for (bool ok = model && gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    gpointer row = nullptr;
    gint line = 0;
    gtk_tree_model_get(model, &iter, 0, &row, 1, &line, -1);
    auto* shown = static_cast<UiListRow*>(row);
    lines.push_back(ModelLine{shown, line, Utf8ToWide(shown ? shown->GetLineText(line) : "")});
  }
  return lines;
}

// What the model must hold: the shown lines of the shown items, in order.
std::vector<ModelLine> Expected(UiListView* list) {
  // Built from the items alone, without a look at the model, so that the two sides are
  // independent. The cast demands that the list holds nothing but BookRow items.
  std::vector<ModelLine> lines;
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    auto* row = static_cast<BookRow*>(list->GetItemAt(i));
    if (!row->IsVisible()) continue;
    for (int32_t l = 0; l < row->GetLineCount(); ++l) {
      if (!row->GetLine(l)->visible) continue;
      lines.push_back(ModelLine{row, l, l == 0 ? row->Line0Text() : row->source});
    }
  }
  return lines;
}

std::vector<std::wstring> Keys(UiListView* list) {
  std::vector<std::wstring> keys;
  for (int32_t i = 0; i < list->GetCount(); ++i)
    keys.push_back(static_cast<BookRow*>(list->GetItemAt(i))->key);
  return keys;
}

class UiListViewTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The window is kept small, 300 pixels high, so that at 28 pixels a line no more than ten
    // lines can be in view. The test of row positions needs rows that lie below it.
    ASSERT_NE(window_.Create(0, L"list", kMainWindowStyle, 0, kUseDefault, kUseDefault, 400, 300),
              0u);
    window_.ShowWindow();
    // Cell rectangles and the bin window of the view mean something once it is on screen, so no
    // test starts before that.
    ASSERT_TRUE(uitest::PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(View())); }));
  }
  void TearDown() override {
    window_.DestroyWindow();
    // Rows are deleted by the main loop, not by DestroyWindow itself. Without this pause the count
    // below could still include rows that wait for their turn.
    uitest::Pump(30);
    EXPECT_EQ(gLiveRows, 0);
  }
  GtkTreeView* View() { return ViewOf(window_.list); }
  BookRow* Row(int32_t index) { return static_cast<BookRow*>(window_.list->GetItemAt(index)); }
  // Odd numbers belong to SiteA and even ones to SiteB. The times are scattered so that sorting
  // has work to do: with a count of 10, rows 0, 1, 2 get 0, 9, 8. The max keeps a count of 0 from
  // dividing by zero.
  BookRow* NewRow(int i, int count) {
    return new BookRow(i % 2 ? L"SiteA" : L"SiteB", L"k" + std::to_wstring(i),
                       (i * 7919) % std::max(1, count));
  }
  void Fill(int count) {
    for (int i = 0; i < count; ++i) {
      BookRow* row = NewRow(i, count);
      ASSERT_TRUE(window_.list->Add(row));
      // Add does not register the key for FindRow; this call does. Rows that tests add by
      // themselves therefore cannot be expected under their key.
      window_.list->SetRowKey(row, row->source, row->key);
    }
  }
  // Runs the loop until the view has laid out its lines down to row `last`.
  bool LaidOut(int32_t last) {
    // Before the layout both rectangles are empty and both tops are 0, so the condition is false.
    // Afterwards row `last` lies at least 28 pixels lower per row, well over the 10 asked for.
    // `last` must be 1 or more, as a row is not below itself.
    return uitest::PumpUntil([&] {
      return window_.list->GetCellRect(Row(last), 0).top >
             window_.list->GetCellRect(Row(0), 0).top + last * 10;
    });
  }
  // The bin-window point of cell `cellId` of `row` (the middle of it).
  std::pair<double, double> BinPoint(BookRow* row, int32_t cellId) {
    // GetCellRect answers in coordinates of the window's client area, while GTK expects row events
    // relative to the bin window, the inner window that carries the rows. The point is therefore
    // converted twice, first to the view and then to its bin window.
    const UiRect rect = window_.list->GetCellRect(row, cellId);
    gint wx = 0, wy = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(window_.GetGtkWindow()), GTK_WIDGET(View()),
                                     rect.left + rect.Width() / 2, rect.top + rect.Height() / 2,
                                     &wx, &wy);
    gint bx = 0, by = 0;
    gtk_tree_view_convert_widget_to_bin_window_coords(View(), wx, wy, &bx, &by);
    return {bx, by};
  }
  // A pointer event on the view's rows, as GDK delivers it.
  gboolean SendPointer(GdkEventType type, std::pair<double, double> at, guint button = 1) {
    GdkEvent* event = gdk_event_new(type);
    GdkWindow* bin = gtk_tree_view_get_bin_window(View());
    gboolean handled = FALSE;
    const char* signal = "motion-notify-event";
    if (type == GDK_MOTION_NOTIFY) {
      // gdk_event_free drops a reference to the event's window, so the event must own one; without
      // the extra reference the view would lose its own.
      event->motion.window = GDK_WINDOW(g_object_ref(bin));
      event->motion.x = at.first;
      event->motion.y = at.second;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(bin));
      event->button.x = at.first;
      event->button.y = at.second;
      event->button.button = button;
      // A double click (GDK_2BUTTON_PRESS) has no signal of its own in GTK and arrives as a button
      // press with another event type.
      signal = type == GDK_BUTTON_RELEASE ? "button-release-event" : "button-press-event";
    }
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(bin));
    // A new event has no device, and handlers may ask for one, so it gets the pointer of the
    // default seat.
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    g_signal_emit_by_name(View(), signal, event, &handled);
    gdk_event_free(event);
    return handled;
  }
  ListWindow window_;
};

// ---- Model content and order ----

struct ListOperation {
  // `run` changes a freshly filled list and `check` judges the items afterwards. The model is
  // compared between the two, so a check may change the list further without spoiling that
  // comparison.
  const char* name;
  std::function<void(UiListViewTest&, UiListView*, int)> run;
  // Checks the items afterwards (the model is checked against them always).
  std::function<void(UiListView*, int)> check;
};

class UiListViewOperationsTest : public UiListViewTest,
                                 public ::testing::WithParamInterface<int> {
 protected:
  void RunAll(const std::vector<ListOperation>& operations) {
    const int n = GetParam();
    for (const ListOperation& op : operations) {
      SCOPED_TRACE(op.name);
      window_.list->RemoveAll();
      // Waits until the previous operation's rows are really deleted, so an operation does not
      // start with a clean-up still pending.
      uitest::PumpUntil([] { return gLiveRows == 0; });
      Fill(n);
      op.run(*this, window_.list, n);
      const std::vector<ModelLine> model = ReadModel(window_.list);
      const std::vector<ModelLine> expected = Expected(window_.list);
      ASSERT_EQ(model.size(), expected.size());
      // Compared as a plain truth value: EXPECT_EQ would print both vectors on a failure,
      // thousands of lines at the larger size.
      EXPECT_TRUE(model == expected) << "the model differs from the items";
      op.check(window_.list, n);
    }
  }
};

TEST_P(UiListViewOperationsTest, TheModelFollowsEveryOperationInContentAndOrder) {
  auto bookOf = [](UiControl* row) { return static_cast<BookRow*>(row); };
  const std::vector<ListOperation> operations = {
      {"add",
       [](UiListViewTest&, UiListView*, int) {},
       [](UiListView* list, int n) {
         ASSERT_EQ(list->GetCount(), n);
         EXPECT_EQ(Keys(list).front(), L"k0");
         EXPECT_EQ(Keys(list).back(), L"k" + std::to_wstring(n - 1));
       }},
      {"add at",
       [](UiListViewTest& t, UiListView* list, int n) {
         ASSERT_TRUE(list->AddAt(new BookRow(L"SiteC", L"middle", 0), n / 2));
         // Inserting at the front moves the earlier insertion along by one: with n = 10, "middle"
         // went in at 5 and is found at 6.
         ASSERT_TRUE(list->AddAt(new BookRow(L"SiteC", L"first", 0), 0));
         UiControl plain;
         EXPECT_FALSE(list->AddAt(&plain, 0));  // not a row: refused
         BookRow* beyond = t.NewRow(0, 1);
         // An index equal to the count would still append; one more is out of range. The refused
         // row remains the caller's, so it is deleted right after.
         EXPECT_FALSE(list->AddAt(beyond, list->GetCount() + 1));
         delete beyond;
       },
       [](UiListView* list, int n) {
         ASSERT_EQ(list->GetCount(), n + 2);
         EXPECT_EQ(Keys(list)[0], L"first");
         EXPECT_EQ(Keys(list)[static_cast<size_t>(n / 2 + 1)], L"middle");
         EXPECT_EQ(Keys(list)[1], L"k0");
       }},
      {"remove",
       [](UiListViewTest&, UiListView* list, int) {
         // Goes from the back to the front so that a removal does not shift the indexes still to
         // be visited. With n = 10 the rows 9, 6, 3 and 0 go: four, which is (10 + 2) / 3.
         for (int32_t i = list->GetCount() - 1; i >= 0; i -= 3)
           ASSERT_TRUE(list->Remove(list->GetItemAt(i)));
         EXPECT_FALSE(list->Remove(nullptr));
       },
       [](UiListView* list, int n) {
         EXPECT_EQ(list->GetCount(), n - (n + 2) / 3);
         EXPECT_EQ(list->FindRow(L"SiteA", L"k" + std::to_wstring(n - 1)), nullptr);
       }},
      {"remove if",
       [bookOf](UiListViewTest&, UiListView* list, int n) {
         // The even numbers are SiteB, half of the rows. A predicate that matches nothing must
         // report 0 removals.
         EXPECT_EQ(list->RemoveIf([&](UiControl* row) { return bookOf(row)->source == L"SiteB"; }),
                   n / 2);
         EXPECT_EQ(list->RemoveIf([](UiControl*) { return false; }), 0);
       },
       [bookOf](UiListView* list, int n) {
         EXPECT_EQ(list->GetCount(), n - n / 2);
         for (int32_t i = 0; i < list->GetCount(); ++i)
           EXPECT_EQ(bookOf(list->GetItemAt(i))->source, L"SiteA");
         EXPECT_EQ(list->FindRow(L"SiteB", L"k2"), nullptr);
         EXPECT_NE(list->FindRow(L"SiteA", L"k3"), nullptr);
       }},
      {"sort",
       [bookOf](UiListViewTest&, UiListView* list, int) {
         // Latest time first. 7919 shares no factor with 10 or 2000, so the times are all distinct
         // and the order is fully determined.
         list->SortItems(
             [&](UiControl* a, UiControl* b) { return bookOf(a)->time > bookOf(b)->time; });
       },
       [bookOf](UiListView* list, int n) {
         ASSERT_EQ(list->GetCount(), n);
         for (int32_t i = 1; i < n; ++i)
           EXPECT_GE(bookOf(list->GetItemAt(i - 1))->time, bookOf(list->GetItemAt(i))->time);
       }},
      {"filter",
       [bookOf](UiListViewTest&, UiListView* list, int n) {
         // Returns how many rows are shown. Filtering hides rows without taking them out: the
         // count stays n, and FindRow still finds a hidden one.
         EXPECT_EQ(list->ApplyFilter([&](UiControl* r) { return bookOf(r)->source == L"SiteA"; }),
                   n / 2);
       },
       [](UiListView* list, int n) {
         EXPECT_EQ(list->GetCount(), n);
         EXPECT_EQ(list->GetVisibleCount(), n / 2);
         EXPECT_FALSE(list->FindRow(L"SiteB", L"k2")->IsVisible());
         // Shown again, every row is back in its place.
         EXPECT_EQ(list->ApplyFilter([](UiControl*) { return true; }), n);
         EXPECT_EQ(ReadModel(list).size(), static_cast<size_t>(n));
         EXPECT_TRUE(ReadModel(list) == Expected(list));
       }},
      {"keys",
       [](UiListViewTest&, UiListView* list, int) {
         UiControl* row = list->GetItemAt(1);
         // A row has one key at a time, so the new pair replaces L"SiteA", L"k1". Lookups ignore
         // case, which the check tries with other spellings.
         list->SetRowKey(row, L"Other", L"KEY");
       },
       [](UiListView* list, int n) {
         EXPECT_EQ(list->FindRow(L"other", L"key"), list->GetItemAt(1));
         EXPECT_EQ(list->FindRow(L"SiteA", L"k1"), nullptr);  // replaced
         const std::wstring last = L"K" + std::to_wstring(n - 1);
         // For an even n the last row has an odd number and belongs to SiteA: with n = 10 this
         // looks for "K9" under "SITEA".
         EXPECT_EQ(list->FindRow(n % 2 ? L"siteb" : L"SITEA", last), list->GetItemAt(n - 1));
         EXPECT_EQ(list->FindRow(L"SiteX", L"k0"), nullptr);
         list->Remove(list->GetItemAt(1));
         EXPECT_EQ(list->FindRow(L"other", L"key"), nullptr);
       }},
      {"batch",
       [bookOf](UiListViewTest& t, UiListView* list, int n) {
         list->BeginUpdate();
         list->BeginUpdate();  // nested: one batch
         // The batch adds n rows and one more and removes one, so 2n remain. The list answers
         // GetItemAt and sorts correctly while the batch is still open; the model has to agree
         // once the outermost EndUpdate is through.
         for (int i = n; i < 2 * n; ++i) ASSERT_TRUE(list->Add(t.NewRow(i, 2 * n)));
         ASSERT_TRUE(list->AddAt(new BookRow(L"SiteC", L"batch", 0), 3));
         list->Remove(list->GetItemAt(0));
         // Sorts the keys as text, so "k10" comes before "k2" and "batch" before both.
         list->SortItems([&](UiControl* a, UiControl* b) { return bookOf(a)->key < bookOf(b)->key; });
         list->EndUpdate();
         list->EndUpdate();
         list->EndUpdate();  // unbalanced: nothing happens
       },
       [bookOf](UiListView* list, int n) {
         EXPECT_EQ(list->GetCount(), 2 * n);
         for (int32_t i = 1; i < list->GetCount(); ++i)
           EXPECT_LT(bookOf(list->GetItemAt(i - 1))->key, bookOf(list->GetItemAt(i))->key);
       }},
      {"lines shown and hidden",
       [](UiListViewTest&, UiListView* list, int n) {
         // With n = 10, rows 0 and 5 get a second line at once and rows 1 and 6 inside a batch, so
         // both ways of updating are covered. Then row 0 loses its line again and rows 2 and 3 are
         // hidden.
         for (int i = 0; i < n; i += 5) static_cast<UiListRow*>(list->GetItemAt(i))->SetLineVisible(1, true);
         list->BeginUpdate();
         for (int i = 1; i < n; i += 5) static_cast<UiListRow*>(list->GetItemAt(i))->SetLineVisible(1, true);
         list->GetItemAt(2)->SetVisible(false);
         list->EndUpdate();
         static_cast<UiListRow*>(list->GetItemAt(0))->SetLineVisible(1, false);
         list->GetItemAt(3)->SetVisible(false);
       },
       [](UiListView* list, int n) {
         // Counts the second lines left. For n = 10 that is 2 + 2 - 1 = 3, and with the 8 shown
         // rows the model holds 11. The hidden rows 2 and 3 had no second line, so nothing else
         // has to be taken off.
         const size_t twoLines = static_cast<size_t>((n + 4) / 5 + (n + 3) / 5 - 1);
         EXPECT_EQ(ReadModel(list).size(), static_cast<size_t>(n - 2) + twoLines - (n > 2 ? 0 : 0));
       }},
  };
  RunAll(operations);
}

// The sizes have to be even, because the checks expect n / 2 rows of either source.
INSTANTIATE_TEST_SUITE_P(Sizes, UiListViewOperationsTest, ::testing::Values(10, 2000));

TEST_F(UiListViewTest, RowsAddedBeforeTheListJoinsAWindowShowOnceItDoes) {
  auto* list = new UiListView();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(list->Add(NewRow(i, 5)));
  // Row() looks at the fixture's own list, which is still empty; an index beyond the items gives
  // null.
  EXPECT_EQ(Row(0), nullptr);
  // Every row has its first line, without cells until DoInit.
  EXPECT_TRUE(list->GetRowAt(0)->GetLine(0)->cells.empty());
  // Joining the window's tree passes the ownership of the list and starts DoInit for its rows, so
  // the model can be expected right after this call.
  ASSERT_TRUE(window_.root->Add(list));
  EXPECT_EQ(ReadModel(list).size(), 5u);
  EXPECT_TRUE(ReadModel(list) == Expected(list));
}

// ---- Cells: text, markup, tooltips, sizes ----

TEST_F(UiListViewTest, AssistiveTechnologyReadsTheShownLinesAsTheirTexts) {
  Fill(5);
  uitest::Pump(50);
  AtkObject* table = gtk_widget_get_accessible(GTK_WIDGET(View()));
  ASSERT_NE(table, nullptr);
  // Each line's cell is an accessible child named with the line's text.
  std::vector<std::wstring> names;
  const gint children = atk_object_get_n_accessible_children(table);
  for (gint i = 0; i < children; ++i) {
    // The call returns a new reference that is dropped below. The name belongs to the child, so it
    // is converted and stored before that.
    AtkObject* child = atk_object_ref_accessible_child(table, i);
    if (child == nullptr) continue;
    const gchar* name = atk_object_get_name(child);
    if (name != nullptr && *name != 0) names.push_back(Utf8ToWide(name));
    g_object_unref(child);
  }
  for (int32_t i = 0; i < 5; ++i) {
    const std::wstring text = Utf8ToWide(Row(i)->GetLineText(0));
    ASSERT_FALSE(text.empty());
    EXPECT_NE(std::find(names.begin(), names.end(), text), names.end()) << WideToUtf8(text);
  }
}

TEST_F(UiListViewTest, TextCellsShowTheirTagsAndMarkupCellsDoNot) {
  auto* row = new UiListRow();
  row->AddCell(0, MakeCell(0, UiCellKind::Text, L"<b>x</b> & y"));
  row->AddCell(0, MakeCell(0, UiCellKind::Markup, L"<b>bold</b> &amp; z"));
  row->AddCell(0, MakeCell(0, UiCellKind::Markup, L"<broken"));
  row->AddCell(0, MakeCell(0, UiCellKind::Text, L"hidden")).visible = false;
  row->AddCell(1, MakeCell(0, UiCellKind::Picture, L"", 0, L"cover")).image = L"res:0";
  ASSERT_TRUE(window_.list->Add(row));
  // A text cell keeps its tags as written, a markup cell loses them and has "&amp;" decoded, and
  // markup that cannot be parsed is shown as it stands. The hidden cell leaves no trace, and the
  // parts are joined with one space.
  const std::wstring line0 = L"<b>x</b> & y bold & z <broken";
  EXPECT_EQ(row->GetAccessibleText(), line0 + L"\ncover");
  const std::vector<ModelLine> model = ReadModel(window_.list);
  ASSERT_EQ(model.size(), 2u);
  EXPECT_EQ(model[0].text, line0);
  EXPECT_EQ(model[1].text, L"cover");
  // A change of a cell reaches the model's text.
  row->Line(0).cells[0].text = L"a<i>";
  row->Changed();
  EXPECT_EQ(ReadModel(window_.list)[0].text, L"a<i> bold & z <broken");
  uitest::Pump(50);  // drawn without trouble, the missing picture included
}

TEST_F(UiListViewTest, EveryLineHasTheListsLineHeight) {
  Fill(3);
  ASSERT_TRUE(LaidOut(2));
  // Cell 0 asks for the whole line, whose height is 28 unless an attribute sets another.
  EXPECT_EQ(window_.list->GetCellRect(Row(0), 0).Height(), 28);
  EXPECT_EQ(window_.list->GetCellRect(Row(1), 0).top - window_.list->GetCellRect(Row(0), 0).top, 28);
  window_.list->SetAttribute(L"lineheight", L"40");
  EXPECT_EQ(window_.list->GetLineHeight(), 40);
  // The new height is known to the list at once, but GTK lays the rows out again in its own time,
  // hence the wait.
  ASSERT_TRUE(uitest::PumpUntil([&] { return window_.list->GetCellRect(Row(0), 0).Height() == 40; }));
  EXPECT_EQ(window_.list->GetCellRect(Row(2), 0).top - window_.list->GetCellRect(Row(1), 0).top, 40);
  // Cells are laid out by width: the check box 20, the title takes the rest.
  const UiRect line = window_.list->GetCellRect(Row(0), 0);
  const UiRect check = window_.list->GetCellRect(Row(0), kCheck);
  const UiRect title = window_.list->GetCellRect(Row(0), kTitle);
  const UiRect open = window_.list->GetCellRect(Row(0), kOpen);
  EXPECT_EQ(check.left, line.left);
  EXPECT_EQ(check.Width(), 20);
  EXPECT_EQ(title.left, check.right);
  // The title has width 0 and gets what the check box, bar and button leave: the line's width less
  // 110.
  EXPECT_EQ(title.Width(), line.Width() - 20 - 40 - 50);
  EXPECT_EQ(open.right, line.right);
  EXPECT_EQ(window_.list->GetCellRect(Row(0), kDetail), UiRect{});  // its line is hidden
}

TEST_F(UiListViewTest, TooltipsComeFromTheCellElseTheRow) {
  Fill(2);
  Row(0)->SetToolTip(L"row tip");
  EXPECT_EQ(window_.list->ToolTipAt(Row(0), kTitle), L"title of k0");
  // The bar has no tip of its own, so the row's is used, just as it is outside the cells. Row 1
  // has no tip either, which gives an empty text.
  EXPECT_EQ(window_.list->ToolTipAt(Row(0), kBar), L"row tip");
  EXPECT_EQ(window_.list->ToolTipAt(Row(0), 0), L"row tip");
  EXPECT_EQ(window_.list->ToolTipAt(Row(1), kBar), L"");
  // The view asks as the pointer rests: a tip over the title, none over row 1's bar.
  ASSERT_TRUE(LaidOut(1));
  auto ask = [&](BookRow* row, int32_t cell) {
    const auto at = BinPoint(row, cell);
    gint wx = 0, wy = 0;
    // The signal takes widget coordinates, while BinPoint answers for the bin window, so the point
    // is converted back.
    gtk_tree_view_convert_bin_window_to_widget_coords(View(), static_cast<gint>(at.first),
                                                      static_cast<gint>(at.second), &wx, &wy);
    GObject* tooltip = G_OBJECT(g_object_new(GTK_TYPE_TOOLTIP, nullptr));
    gboolean shown = FALSE;
    // The FALSE says that the pointer asks, not the keyboard. The handler's answer in `shown`
    // decides whether a tip would appear.
    g_signal_emit_by_name(View(), "query-tooltip", wx, wy, FALSE, tooltip, &shown);
    g_object_unref(tooltip);
    return shown != FALSE;
  };
  EXPECT_TRUE(ask(Row(0), kTitle));
  EXPECT_TRUE(ask(Row(0), kBar));
  EXPECT_FALSE(ask(Row(1), kBar));
}

// ---- Clicks and hover ----

TEST_F(UiListViewTest, ClicksOnCellsToggleClickAndFallBackToItemClicks) {
  Fill(4);
  BookRow* row = Row(1);
  window_.seen.clear();
  struct Case {
    int32_t cell;
    bool accepted;
    UiEventKind kind;
    int32_t eventCell;
  };
  // The two flags differ: a disabled cell refuses the click altogether, while one that is merely
  // not clickable passes it on to the row as an item click.
  row->MutableCell(kBar)->enabled = false;
  row->MutableCell(kTitle)->clickable = false;
  const Case cases[] = {
      {kCheck, true, UiEventKind::Click, kCheck},      // toggled, then clicked
      {kOpen, true, UiEventKind::Click, kOpen},        // a button takes clicks
      {kTitle, true, UiEventKind::ItemClick, 0},       // no clicks of its own
      {0, true, UiEventKind::ItemClick, 0},            // outside cells
      {kBar, false, UiEventKind::Click, 0},            // disabled
      {kDetail, false, UiEventKind::Click, 0},         // on a hidden line... still a cell
      {99, false, UiEventKind::Click, 0},              // no such cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    row->events.clear();
    if (c.cell == kDetail) {
      // The detail line is hidden from the start; here the cell on it is hidden too before the
      // click is expected to be refused.
      row->MutableCell(kDetail)->visible = false;
    }
    EXPECT_EQ(uitest::ClickListCell(row, c.cell), c.accepted);
    if (!c.accepted) {
      // A refused click must leave no event behind, not even an item click for the row.
      EXPECT_TRUE(row->events.empty());
      continue;
    }
    ASSERT_EQ(row->events.size(), 1u);
    EXPECT_EQ(row->events[0].first, c.kind);
    EXPECT_EQ(row->events[0].second, c.eventCell);
  }
  EXPECT_TRUE(row->FindCell(kCheck)->checked);
  // The case above switched the check box on, so this second click has to switch it off again.
  ASSERT_TRUE(uitest::ClickListCell(row, kCheck));
  EXPECT_FALSE(row->FindCell(kCheck)->checked);
  // A click selects the row, and the window hears of the clicks.
  EXPECT_EQ(window_.list->GetCurSel(), 1);
  EXPECT_NE(std::find(window_.seen.begin(), window_.seen.end(),
                      std::pair<int32_t, intptr_t>{kNotifyItemClick, 1}),
            window_.seen.end());
  EXPECT_NE(std::find(window_.seen.begin(), window_.seen.end(),
                      std::pair<int32_t, intptr_t>{kNotifyClick, 1}),
            window_.seen.end());
  // Hidden rows take no clicks; the seams' row click is an item click.
  row->SetVisible(false);
  EXPECT_FALSE(uitest::ClickListCell(row, kCheck));
  row->SetVisible(true);
  row->events.clear();
  ASSERT_TRUE(uitest::Click(row));
  ASSERT_TRUE(uitest::Activate(row));
  ASSERT_EQ(row->events.size(), 2u);
  EXPECT_EQ(row->events[0].first, UiEventKind::ItemClick);
  EXPECT_EQ(row->events[1].first, UiEventKind::ItemActivate);
}

TEST_F(UiListViewTest, PointerPressesGoThroughTheSameCellsAsTheSeams) {
  Fill(3);
  BookRow* row = Row(2);
  ASSERT_TRUE(LaidOut(2));
  row->events.clear();
  // Press and release on the check box, then on the title, then a double click.
  for (int32_t cell : {kCheck, kTitle}) {
    SendPointer(GDK_BUTTON_PRESS, BinPoint(row, cell));
    SendPointer(GDK_BUTTON_RELEASE, BinPoint(row, cell));
  }
  // Pressed on one cell and released on another: no click.
  SendPointer(GDK_BUTTON_PRESS, BinPoint(row, kOpen));
  SendPointer(GDK_BUTTON_RELEASE, BinPoint(row, kCheck));
  const auto title = BinPoint(row, kTitle);
  SendPointer(GDK_BUTTON_PRESS, title);
  SendPointer(GDK_BUTTON_RELEASE, title);
  SendPointer(GDK_BUTTON_PRESS, title);
  // GDK reports a double click as press, release, press, double press, release. The first pair
  // gives the item click and the double press the activation; the last release must not count as
  // another click.
  SendPointer(GDK_2BUTTON_PRESS, title);
  SendPointer(GDK_BUTTON_RELEASE, title);
  const std::vector<std::pair<UiEventKind, int32_t>> expected = {
      {UiEventKind::Click, kCheck},
      {UiEventKind::ItemClick, 0},
      {UiEventKind::ItemClick, 0},
      {UiEventKind::ItemActivate, 0},
  };
  EXPECT_EQ(row->events, expected);
  EXPECT_TRUE(row->FindCell(kCheck)->checked);
  EXPECT_EQ(window_.list->GetCurSel(), 2);
  // Return on the focused view activates the selected row.
  row->events.clear();
  ASSERT_TRUE(uitest::PressKey(window_.list, kVkReturn));
  EXPECT_EQ(row->events, (std::vector<std::pair<UiEventKind, int32_t>>{{UiEventKind::ItemActivate, 0}}));
}

TEST_F(UiListViewTest, HoverRaisesEnterAndLeaveForRowsAndCellsInOrder) {
  Fill(3);
  BookRow* a = Row(0);
  BookRow* b = Row(1);
  using E = std::pair<UiEventKind, int32_t>;
  const auto enter = UiEventKind::MouseEnter;
  const auto leave = UiEventKind::MouseLeave;
  // Cell 0 is the row outside its cells. The row is entered before a cell in it and left after it,
  // and moving from a cell to cell 0 leaves the cell but not the row.
  uitest::HoverListCell(a, 0);
  uitest::HoverListCell(a, kTitle);
  uitest::HoverListCell(a, kTitle);  // no move: nothing
  uitest::HoverListCell(a, kOpen);
  uitest::HoverListCell(a, 0);
  uitest::HoverListCell(a, kCheck);
  EXPECT_TRUE(a->IsHot());
  EXPECT_EQ(a->GetHotCell(), kCheck);
  // Going straight to another row first closes the old one, cell and then row, before the new one
  // is entered.
  uitest::HoverListCell(b, kBar);
  EXPECT_FALSE(a->IsHot());
  // A null row stands for the pointer having left the list.
  window_.list->HoverCell(nullptr, 0);
  EXPECT_EQ(a->events, (std::vector<E>{{enter, 0},
                                       {enter, kTitle},
                                       {leave, kTitle},
                                       {enter, kOpen},
                                       {leave, kOpen},
                                       {enter, kCheck},
                                       {leave, kCheck},
                                       {leave, 0}}));
  EXPECT_EQ(b->events, (std::vector<E>{{enter, 0}, {enter, kBar}, {leave, kBar}, {leave, 0}}));
  EXPECT_FALSE(b->IsHot());
  // The pointer's own moves: over the title of row 2, then out of the view.
  ASSERT_TRUE(LaidOut(2));
  Row(2)->events.clear();
  SendPointer(GDK_MOTION_NOTIFY, BinPoint(Row(2), kTitle));
  EXPECT_EQ(Row(2)->events, (std::vector<E>{{enter, 0}, {enter, kTitle}}));
  // The window hears the row's enter with its index.
  EXPECT_NE(std::find(window_.seen.begin(), window_.seen.end(),
                      std::pair<int32_t, intptr_t>{kNotifyMouseEnter, 2}),
            window_.seen.end());
  // A hovered row that goes is forgotten without events.
  window_.list->Remove(Row(2));
  // Would send leave events to the removed row if the list still remembered it as hovered.
  window_.list->HoverCell(nullptr, 0);
}

TEST_F(UiListViewTest, RowsRemovedInsideTheirOwnNotificationAreCleanedUpAfterwards) {
  Fill(3);
  window_.removeClickedRow = true;
  UiControl* row = window_.list->GetItemAt(1);
  ASSERT_TRUE(uitest::Click(row));
  // Three rows are alive although the list counts two: the clicked one is out of the list, the
  // model and the key lookup, and waits in the paint manager for the main loop.
  EXPECT_EQ(window_.aliveAtEndOfNotify, 3);
  EXPECT_EQ(window_.list->GetCount(), 2);
  EXPECT_EQ(window_.list->FindRow(L"SiteA", L"k1"), nullptr);
  EXPECT_EQ(gLiveRows, 3);
  EXPECT_TRUE(ReadModel(window_.list) == Expected(window_.list));
  EXPECT_EQ(window_.GetPaintManager().PendingCleanupCount(), 1u);
  EXPECT_TRUE(uitest::PumpUntil([&] { return gLiveRows == 2; }));
  EXPECT_EQ(window_.GetPaintManager().PendingCleanupCount(), 0u);

  // A row that removes itself inside its own cell click: alive to the end of it.
  window_.removeClickedRow = false;
  Row(0)->removeOnClick = true;
  // Kept because Row(0) is another row once the click has removed this one. The pointer may be
  // read until the loop runs again, so the check of aliveInsideOwnClick has to come before
  // PumpUntil.
  BookRow* first = Row(0);
  ASSERT_TRUE(uitest::ClickListCell(first, kOpen));
  EXPECT_EQ(first->aliveInsideOwnClick, 2);
  EXPECT_EQ(window_.list->GetCount(), 1);
  EXPECT_TRUE(ReadModel(window_.list) == Expected(window_.list));
  EXPECT_TRUE(uitest::PumpUntil([&] { return gLiveRows == 1; }));

  // RemoveAll: every row waits for the clean-up as well.
  window_.list->RemoveAll();
  EXPECT_EQ(window_.list->GetCount(), 0);
  EXPECT_TRUE(ReadModel(window_.list).empty());
  EXPECT_EQ(gLiveRows, 1);
  EXPECT_TRUE(uitest::PumpUntil([&] { return gLiveRows == 0; }));
}

TEST_F(UiListViewTest, ABatchOfTwentyThousandRemovalsIsCleanedUpOnceInOrder) {
  // One row in 21 stays, so 21000 rows leave 1000 and queue exactly 20000.
  constexpr int kRows = 21000;
  window_.list->BeginUpdate();
  Fill(kRows);
  window_.list->EndUpdate();
  Row(7)->SetLineVisible(1, true);   // goes
  Row(21)->SetLineVisible(1, true);  // stays with its two lines
  window_.list->SelectItem(13, false);  // goes with the batch
  std::vector<std::wstring> removed;
  for (int i = 0; i < kRows; ++i) {
    // Notes the keys in list order; the deletions have to come in this same order.
    if (i % 21 != 0) removed.push_back(L"k" + std::to_wstring(i));
  }
  ASSERT_EQ(removed.size(), 20000u);
  std::vector<std::wstring> deleted;
  // Points at a local vector and is set back to null below. The remaining rows are deleted in
  // TearDown, when the vector no longer exists.
  gDeleted = &deleted;
  EXPECT_EQ(window_.list->RemoveIf([](UiControl* row) {
              // Drops the leading "k" and reads the number: "k42" gives 42, which divides by 21,
              // so that row stays.
              return std::stoi(static_cast<BookRow*>(row)->key.substr(1)) % 21 != 0;
            }),
            20000);
  PaintManager& manager = window_.GetPaintManager();
  EXPECT_EQ(manager.PendingCleanupCount(), 20000u);
  // Nothing has been deleted yet, although the list has already let go of the rows.
  EXPECT_EQ(gLiveRows, kRows);
  EXPECT_EQ(window_.list->GetCount(), kRows - 20000);
  EXPECT_EQ(window_.list->GetCurSel(), -1);
  EXPECT_TRUE(ReadModel(window_.list) == Expected(window_.list));
  EXPECT_EQ(window_.list->FindRow(L"SiteA", L"k7"), nullptr);
  // The rows that stay are k0, k21 and k42, so k42 moves up to index 2. It is even and hence of
  // SiteB.
  EXPECT_EQ(window_.list->FindRow(L"siteb", L"K42"), window_.list->GetItemAt(2));
  ASSERT_TRUE(uitest::PumpUntil([&] { return gLiveRows == kRows - 20000; }));
  gDeleted = nullptr;
  EXPECT_EQ(manager.PendingCleanupCount(), 0u);
  EXPECT_EQ(deleted, removed);
}

TEST_F(UiListViewTest, TheDelayedCleanUpTakesAControlOnceAndInTheOrderGiven) {
  Fill(4);
  PaintManager& manager = window_.GetPaintManager();
  std::vector<std::wstring> deleted;
  gDeleted = &deleted;
  std::vector<UiControl*> rows;
  // Collects the pointers before the first removal, because removing shifts the indexes. The order
  // is deliberately not the list's own.
  for (int32_t i : {2, 0, 3}) rows.push_back(window_.list->GetItemAt(i));
  for (UiControl* row : rows) {
    // With false the list gives the row back undeleted, and the manager takes it over on the next
    // line.
    ASSERT_TRUE(window_.list->Remove(row, false));
    manager.AddDelayedCleanup(row);
  }
  // A second entry for the same row would delete it twice, so the manager has to ignore it, like
  // the null after it.
  manager.AddDelayedCleanup(rows[1]);  // again: still once
  manager.AddDelayedCleanup(nullptr);
  EXPECT_EQ(manager.PendingCleanupCount(), 3u);
  ASSERT_TRUE(uitest::PumpUntil([&] { return gLiveRows == 1; }));
  EXPECT_EQ(deleted, (std::vector<std::wstring>{L"k2", L"k0", L"k3"}));
  // The next batch is posted again and taken afresh.
  UiControl* last = window_.list->GetItemAt(0);
  ASSERT_TRUE(window_.list->Remove(last, false));
  manager.AddDelayedCleanup(last);
  EXPECT_EQ(manager.PendingCleanupCount(), 1u);
  ASSERT_TRUE(uitest::PumpUntil([&] { return gLiveRows == 0; }));
  gDeleted = nullptr;
  EXPECT_EQ(deleted.back(), L"k1");
}

// ---- Where rows are ----

TEST_F(UiListViewTest, ARowsPositionIsItsShownLinesOnScreen) {
  Fill(30);  // 30 lines of 28 pixels: the last rows are below the view
  Row(1)->SetLineVisible(1, true);
  ASSERT_TRUE(LaidOut(8));
  UiListView* list = window_.list;
  const UiRect first = list->GetCellRect(Row(1), 0);
  const UiRect second = list->GetCellRect(Row(1), kDetail);
  ASSERT_NE(first, UiRect{});
  // A row with two shown lines spans from the top of the first to the bottom of the second. The
  // next checks show that lines and rows follow one another without a gap.
  EXPECT_EQ(Row(1)->GetPos(), (UiRect{first.left, first.top, first.right, second.bottom}));
  EXPECT_EQ(Row(0)->GetPos(), list->GetCellRect(Row(0), 0));
  EXPECT_EQ(Row(0)->GetPos().bottom, first.top);
  // Below the view: nowhere, until it is scrolled to.
  EXPECT_EQ(Row(29)->GetPos(), UiRect{});
  // The scrolling takes effect while the main loop runs, so the position is waited for and not
  // read at once.
  list->EnsureVisible(Row(29));
  ASSERT_TRUE(uitest::PumpUntil([&] { return Row(29)->GetPos() != UiRect{}; }));
  EXPECT_EQ(Row(29)->GetPos(), list->GetCellRect(Row(29), 0));
  EXPECT_EQ(Row(29)->GetPos().Height(), 28);
  // Hidden by a filter, or with no line shown: nowhere.
  list->ApplyFilter([this](UiControl* row) { return row != Row(29); });
  EXPECT_EQ(Row(29)->GetPos(), UiRect{});
  Row(28)->SetLineVisible(0, false);
  EXPECT_EQ(Row(28)->GetPos(), UiRect{});
  // The row's corner on the screen is the window's client point on it.
  BookRow* row = Row(27);
  ASSERT_TRUE(uitest::PumpUntil([&] { return row->GetPos() != UiRect{}; }));
  ASSERT_NE(row->GetManager(), nullptr);
  const UiPoint corner{row->GetPos().left, row->GetPos().top};
  gint originX = 0, originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window_.GetGtkWindow())), &originX,
                        &originY);
  // The origin of the top-level GDK window plus the client point gives the screen point. The list
  // has to give the same answer, since rows and list share the window's coordinates.
  EXPECT_EQ(row->ClientToScreen(corner), (UiPoint{originX + corner.x, originY + corner.y}));
  EXPECT_EQ(row->ClientToScreen(corner), list->ClientToScreen(corner));
  // A row out of any list is nowhere.
  UiListRow loose;
  EXPECT_EQ(loose.GetPos(), UiRect{});
}

// ---- Selection and keys ----

TEST_F(UiListViewTest, SelectionIsByRowAndFollowsItThroughSortAndFilter) {
  Fill(5);
  UiListView* list = window_.list;
  Row(1)->SetLineVisible(1, true);  // row 1 has two lines
  window_.seen.clear();
  ASSERT_TRUE(list->SelectItem(2));
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_TRUE(Row(2)->IsSelected());
  EXPECT_NE(std::find(window_.seen.begin(), window_.seen.end(),
                      std::pair<int32_t, intptr_t>{kNotifyItemSelect, 2}),
            window_.seen.end());
  // GTK selects the row's line.
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_selection_get_selected(gtk_tree_view_get_selection(View()), &model, &iter));
  gpointer selected = nullptr;
  // Column 0 of the model holds the row's pointer, so this compares the very object and not an
  // index.
  gtk_tree_model_get(model, &iter, 0, &selected, -1);
  EXPECT_EQ(selected, Row(2));
  // Five rows end at index 4. The refused call must not disturb the selection of k2, which the
  // next steps build on.
  EXPECT_FALSE(list->SelectItem(5));
  // The selection follows its row through a sort and a filter.
  BookRow* row = Row(2);
  // Turns the order round to k4, k3, k2, k1, k0. k2 is in the middle and keeps index 2, so the
  // check compares the row itself.
  list->SortItems([](UiControl* a, UiControl* b) {
    return static_cast<BookRow*>(a)->key > static_cast<BookRow*>(b)->key;
  });
  EXPECT_EQ(list->GetItemAt(list->GetCurSel()), row);
  list->ApplyFilter([](UiControl*) { return true; });
  EXPECT_EQ(list->GetItemAt(list->GetCurSel()), row);
  // The arrow keys move by model line: Down from k2 (now index 2) goes to k1's first line.
  ASSERT_TRUE(uitest::PressKey(list, kVkDown));
  EXPECT_EQ(static_cast<BookRow*>(list->GetItemAt(list->GetCurSel()))->key, L"k1");
  ASSERT_TRUE(uitest::PressKey(list, kVkDown));  // k1's second line: the same row
  EXPECT_EQ(static_cast<BookRow*>(list->GetItemAt(list->GetCurSel()))->key, L"k1");
  ASSERT_TRUE(uitest::PressKey(list, kVkDown));
  EXPECT_EQ(static_cast<BookRow*>(list->GetItemAt(list->GetCurSel()))->key, L"k0");
  // Goes up from k0 to the second line of k1, which again counts as k1.
  ASSERT_TRUE(uitest::PressKey(list, kVkUp));
  EXPECT_EQ(static_cast<BookRow*>(list->GetItemAt(list->GetCurSel()))->key, L"k1");
  ASSERT_TRUE(uitest::ChooseItem(list, 0));
  EXPECT_EQ(list->GetCurSel(), 0);
  // -1 is accepted and clears the selection, unlike an index past the end.
  EXPECT_TRUE(list->SelectItem(-1));
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_FALSE(gtk_tree_selection_get_selected(gtk_tree_view_get_selection(View()), nullptr, nullptr));
  // Removing the selected row leaves none selected.
  list->SelectItem(3);
  list->Remove(list->GetItemAt(3));
  EXPECT_EQ(list->GetCurSel(), -1);
}

TEST_F(UiListViewTest, UnselectableListsOnlyClick) {
  Fill(3);
  window_.list->SetAttribute(L"selectable", L"false");
  // A click still reaches the row as one event, but it no longer selects.
  ASSERT_TRUE(uitest::ClickListCell(Row(1), 0));
  EXPECT_EQ(window_.list->GetCurSel(), -1);
  EXPECT_EQ(gtk_tree_selection_get_mode(gtk_tree_view_get_selection(View())), GTK_SELECTION_NONE);
  EXPECT_EQ(Row(1)->events.size(), 1u);
}

TEST_F(UiListViewTest, AListDestroyedInsideABatchTakesItsRowsWithIt) {
  Fill(20);
  // The batch stays open on purpose: TearDown destroys the window in this state. Key k3 occurs in
  // both fills, so two rows are also waiting for clean-up, and the fixture's check for zero live
  // rows is the actual test.
  window_.list->BeginUpdate();
  Fill(5);
  window_.list->RemoveIf([](UiControl* row) { return static_cast<BookRow*>(row)->key == L"k3"; });
}

// ---- Drawing ----

// The view as GTK draws it on screen, in an image.
class Snapshot {
 public:
  // Draws the view at its allocated size into a 24-bit image. The flush makes sure the drawing has
  // reached memory before At reads the pixels directly.
  explicit Snapshot(UiListView* list) : view_(GTK_WIDGET(ViewOf(list))) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(view_),
                                          gtk_widget_get_allocated_height(view_));
    cairo_t* cr = cairo_create(surface_);
    gtk_widget_draw(view_, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }
  ~Snapshot() { cairo_surface_destroy(surface_); }
  // Not copyable, because the destructor releases the surface and a copy would release it a second
  // time.
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // The colour (0xRRGGBB) at point (x, y) of the window's client area.
  uint32_t At(int32_t x, int32_t y) const {
    // Callers pass window coordinates, as GetCellRect returns them, and they are moved to the view
    // here. A point outside is reported as a test failure and read as black, not past the end of
    // the image.
    gint vx = 0, vy = 0;
    gtk_widget_translate_coordinates(gtk_widget_get_toplevel(view_), view_, x, y, &vx, &vy);
    if (vx < 0 || vy < 0 || vx >= cairo_image_surface_get_width(surface_) ||
        vy >= cairo_image_surface_get_height(surface_)) {
      ADD_FAILURE() << "(" << x << ", " << y << ") is outside the view";
      return 0;
    }
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    // The stride is in bytes, so it is added before the cast to whole pixels. The top byte of a
    // pixel is unused in this format and is masked off.
    const auto* line = reinterpret_cast<const uint32_t*>(data + vy * cairo_image_surface_get_stride(surface_));
    return line[vx] & 0xFFFFFF;
  }
  // How many pixels of `rect` differ from `color` by more than `tolerance`
  // in a channel.
  int32_t CountOther(const UiRect& rect, uint32_t color, int32_t tolerance = 24) const {
    int32_t count = 0;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      for (int32_t x = rect.left; x < rect.right; ++x) count += !Near(At(x, y), color, tolerance);
    }
    return count;
  }
  // How many pixels of `rect` differ between this image and `other`.
  int32_t CountChanged(const Snapshot& other, const UiRect& rect) const {
    // Both images are read at the same places, so they must show the view at the same size. Small
    // differences up to 24 in a channel are not counted.
    int32_t count = 0;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      for (int32_t x = rect.left; x < rect.right; ++x)
        count += !Near(At(x, y), other.At(x, y), 24);
    }
    return count;
  }
  // The darkest pixel of `rect` (0 black to 255 white).
  int32_t Darkest(const UiRect& rect) const {
    int32_t darkest = 255;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      for (int32_t x = rect.left; x < rect.right; ++x) {
        const uint32_t c = At(x, y);
        // Weighs red, green and blue 3 : 6 : 1, close to how bright they look. White gives 2550 /
        // 10 = 255, and the pure red 0xD00000 gives 208 * 3 / 10 = 62.
        darkest = std::min<int32_t>(darkest, static_cast<int32_t>(((c >> 16) & 0xFF) * 3 +
                                                                  ((c >> 8) & 0xFF) * 6 + (c & 0xFF)) / 10);
      }
    }
    return darkest;
  }
  static bool Near(uint32_t a, uint32_t b, int32_t tolerance) {
    for (int shift : {0, 8, 16}) {
      // Compares channel by channel with signed numbers, as an unsigned difference would wrap
      // round. A difference equal to the tolerance still counts as near.
      const int32_t d = static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF);
      if (d > tolerance || d < -tolerance) return false;
    }
    return true;
  }

 private:
  GtkWidget* view_;
  cairo_surface_t* surface_;
};

TEST_F(UiListViewTest, CheckBoxesShowInBothStatesAndDifferBetweenThem) {
  Fill(4);
  ASSERT_TRUE(LaidOut(3));
  // Puts the selection colour behind an unchecked box, so that the box has to stand out on both
  // backgrounds.
  window_.list->SelectItem(2, false);
  Row(1)->MutableCell(kCheck)->checked = true;
  Row(3)->MutableCell(kCheck)->checked = true;
  Row(1)->Changed();
  Row(3)->Changed();
  const Snapshot image(window_.list);
  const struct {
    int32_t row;
    bool checked;
    bool selected;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_EQ(Row(c.row)->FindCell(kCheck)->checked, c.checked);
    const UiRect cell = window_.list->GetCellRect(Row(c.row), kCheck);
    ASSERT_EQ(cell.Width(), 20);
    // The cell's corner is the line's background; a box shows on it.
    const uint32_t background = image.At(cell.left, cell.top + 1);
    // The cell has 20 * 28 = 560 pixels, and 40 that differ are enough to prove that a box is
    // drawn there.
    EXPECT_GE(image.CountOther(cell, background), 40)
        << "the box is missing on " << std::hex << background;
  }
  // The two states are clearly different: the box of row 0 against row 1's.
  const UiRect unchecked = window_.list->GetCellRect(Row(0), kCheck);
  Row(0)->MutableCell(kCheck)->checked = true;
  Row(0)->Changed();
  const Snapshot after(window_.list);
  EXPECT_GE(after.CountChanged(image, unchecked), 100);
  // Redrawing row 0 must not alter row 1, whose box was checked in both images.
  EXPECT_EQ(after.CountChanged(image, window_.list->GetCellRect(Row(1), kCheck)), 0);
}

TEST_F(UiListViewTest, SeparatorsLieAlongTheBottomOfTheirLines) {
  constexpr uint32_t kRed = 0xFFD00000u;
  Fill(4);
  Row(1)->SetLineVisible(1, true);
  // The colour belongs to a line, not to the row, so a row with two lines can have its separator
  // below the second one alone.
  Row(0)->Line(0).bottomColor = kRed;
  Row(1)->Line(1).bottomColor = kRed;  // below the second line only
  Row(3)->Line(0).bottomColor = kRed;
  Row(0)->Changed();
  Row(1)->Changed();
  Row(3)->Changed();
  window_.list->SelectItem(3, false);  // over the selection as well
  ASSERT_TRUE(LaidOut(3));
  const Snapshot image(window_.list);
  const UiRect first = window_.list->GetCellRect(Row(1), 0);
  const UiRect second = window_.list->GetCellRect(Row(1), kDetail);
  const struct {
    const char* name;
    UiRect line;
    bool separated;
  } cases[] = {{"row 0", window_.list->GetCellRect(Row(0), 0), true},
               {"row 1, line 0", first, false},
               {"row 1, line 1", second, true},
               {"row 2", window_.list->GetCellRect(Row(2), 0), false},
               {"row 3, selected", window_.list->GetCellRect(Row(3), 0), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.line.Height(), 28);
    // Across the whole line, the cells' own drawing included.
    for (int32_t x = c.line.left; x < c.line.right; x += 7) {
      SCOPED_TRACE(x);
      // The bottom edge is exclusive, so the last pixel row of the line is bottom - 1. The alpha
      // byte is cut from the colour because At returns none. The row above must not be red: the
      // separator is one pixel thick.
      EXPECT_EQ(image.At(x, c.line.bottom - 1) == (kRed & 0xFFFFFF), c.separated);
      EXPECT_NE(image.At(x, c.line.bottom - 2), kRed & 0xFFFFFF);
    }
  }
}

// How many pixels of the one pixel wide column `x` from `top` to `bottom`
// differ from `color`.
int32_t ColumnOther(const Snapshot& image, int32_t x, int32_t top, int32_t bottom,
                    uint32_t color) {
  // The rectangle is one pixel wide, so the result can be compared directly with the height. The
  // tolerance is half the usual one, because a frame may be only slightly darker than its
  // surroundings.
  return image.CountOther(UiRect{x, top, x + 1, bottom}, color, 12);
}

TEST_F(UiListViewTest, CaptionButtonsHaveAFrameThatLightsUpUnderThePointer) {
  // A known white background makes the pixel comparisons below independent of the desktop theme's
  // list colour.
  window_.list->SetBkColor(0xFFFFFFFFu);
  Fill(2);
  ASSERT_TRUE(LaidOut(1));
  const Snapshot before(window_.list);
  const UiRect open = window_.list->GetCellRect(Row(0), kOpen);
  ASSERT_EQ(open.Width(), 50);
  // The line's own background (the bar lies just left of the button).
  const uint32_t background = 0xFFFFFF;
  // The bar takes the 40 pixels left of the button, so 42 pixels to the left is the empty end of
  // the title.
  ASSERT_EQ(before.At(open.left - 42, open.top + 2), background);
  // The frame's sides: every pixel of the middle of the outer columns is
  // drawn (a few pixels of the corners may be rounded off).
  const int32_t top = open.top + 5;
  const int32_t bottom = open.bottom - 5;
  EXPECT_EQ(ColumnOther(before, open.left, top, bottom, background), bottom - top);
  EXPECT_EQ(ColumnOther(before, open.right - 1, top, bottom, background), bottom - top);
  // Inside, a background of its own around the caption.
  EXPECT_NE(before.At(open.left + 3, open.top + 4), background);

  window_.list->HoverCell(Row(0), kOpen);
  const Snapshot hot(window_.list);
  EXPECT_GE(hot.CountChanged(before, open), 100) << "no hover look";
  EXPECT_EQ(hot.CountChanged(before, window_.list->GetCellRect(Row(1), kOpen)), 0);
  // Ends the hover, after which the button must look as it did before, with no trace of the
  // highlight.
  window_.list->HoverCell(nullptr, 0);
  const Snapshot after(window_.list);
  EXPECT_EQ(after.CountChanged(before, open), 0);
}

TEST_F(UiListViewTest, PictureButtonsShowTheirIconAndAFrameOnlyUnderThePointer) {
  // An id that the cells of BookRow do not use, so looking it up finds the added button.
  constexpr int32_t kRemove = 9;
  window_.list->SetBkColor(0xFFFFFFFFu);
  Fill(2);
  ASSERT_TRUE(LaidOut(1));
  for (int32_t i = 0; i < 2; ++i) {
    UiCell remove = MakeCell(kRemove, UiCellKind::Button, L"", 24, L"remove");
    remove.image = L"icon:window-close-symbolic";
    remove.color = 0xFFD00000u;
    Row(i)->AddCell(0, std::move(remove));
    // The cell joins a row that is already in the list and on screen, so the list has to be told.
    Row(i)->Changed();
  }
  uitest::Pump(10);
  const Snapshot before(window_.list);
  const UiRect cell = window_.list->GetCellRect(Row(0), kRemove);
  ASSERT_EQ(cell.Width(), 24);
  const int32_t middle = cell.top + cell.Height() / 2;
  // The icon in the cell's colour: red pixels in the middle of the cell.
  int32_t red = 0;
  // Looks at the middle 16 by 16 pixels of the cell. The wide tolerance of 60 also accepts the
  // softened edges of the icon, and 12 such pixels are enough to call it present.
  for (int32_t y = middle - 8; y < middle + 8; ++y) {
    for (int32_t x = cell.left + 4; x < cell.right - 4; ++x) {
      red += Snapshot::Near(before.At(x, y), 0xD00000, 60);
    }
  }
  EXPECT_GE(red, 12) << "the icon is missing";
  // No frame while the pointer is elsewhere.
  EXPECT_EQ(ColumnOther(before, cell.left, cell.top + 5, cell.bottom - 5, 0xFFFFFF), 0);

  window_.list->HoverCell(Row(0), kRemove);
  const Snapshot hot(window_.list);
  // The column is cell.Height() - 10 pixels long, so this asks for a frame without a gap between
  // the corners.
  EXPECT_GE(ColumnOther(hot, cell.left, cell.top + 5, cell.bottom - 5, 0xFFFFFF),
            cell.Height() - 10)
      << "no frame under the pointer";
  EXPECT_EQ(hot.CountChanged(before, window_.list->GetCellRect(Row(1), kRemove)), 0);
}

TEST_F(UiListViewTest, SelectedLinesArePaleBlueWithDarkTextAndNoFocusFrame) {
  window_.list->SetBkColor(0xFFFFFFFFu);  // as the program's layouts give it
  Fill(3);
  Row(1)->SetLineVisible(1, true);
  ASSERT_TRUE(LaidOut(2));
  window_.list->SelectItem(1, false);
  // The view has the keyboard focus and shows it.
  GtkWidget* top = GTK_WIDGET(window_.GetGtkWindow());
  // The focus is given by a hand-made event, since the display need not give the test window the
  // real one.
  GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
  focus->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
  focus->focus_change.in = TRUE;
  gtk_widget_send_focus_change(top, focus);
  gdk_event_free(focus);
  gtk_widget_grab_focus(GTK_WIDGET(View()));
  gtk_window_set_focus_visible(GTK_WINDOW(top), TRUE);
  // Without visible focus, the absence of a focus frame further down would prove nothing.
  ASSERT_TRUE(gtk_widget_has_visible_focus(GTK_WIDGET(View())));
  uitest::Pump(20);
  const Snapshot image(window_.list);
  for (int32_t index : {0, 1, 2}) {
    SCOPED_TRACE(index);
    const bool selected = index == 1;
    const uint32_t expected = selected ? 0xDCEBF7u : 0xFFFFFFu;
    // Row 1 alone has its detail line shown, so both lines of the selected row are checked against
    // the same blue.
    for (int32_t id : {kTitle, kDetail}) {
      const UiRect title = window_.list->GetCellRect(Row(index), id);
      if (title == UiRect{}) continue;  // a hidden line
      // The empty end of the title cell, every pixel of its height.
      const UiRect empty{title.right - 40, title.top, title.right, title.bottom};
      EXPECT_EQ(image.CountOther(empty, expected, 6), 0) << std::hex << image.At(empty.left, empty.top);
      // Its text stays dark.
      EXPECT_LT(image.Darkest(title), 110);
    }
    // Nothing framed along the top and bottom edges of the row's lines.
    const UiRect line = window_.list->GetCellRect(Row(index), 0);
    const UiRect check = window_.list->GetCellRect(Row(index), kCheck);
    const UiRect title = window_.list->GetCellRect(Row(index), kTitle);
    const UiRect rows = Row(index)->GetPos();
    // The strips end at the title's right edge, because the bar and the button beyond it have
    // colours of their own. For row 1 they lie at the top of its first line and the bottom of its
    // second.
    EXPECT_EQ(image.CountOther(UiRect{line.left, rows.top, title.right, rows.top + 3}, expected, 6), 0);
    EXPECT_EQ(image.CountOther(UiRect{line.left, rows.bottom - 3, title.right, rows.bottom}, expected, 6), 0);
    EXPECT_EQ(image.CountOther(UiRect{check.left, line.top, check.left + 2, line.bottom}, expected, 6), 0);
  }
}

TEST_F(UiListViewTest, ComboItemsFollowAddsRemovesAndTexts) {
  // Works without a window: the widget and its model exist from the start. The model pointer is
  // fetched once and stays in use to the end, so the combo box has to keep the same model through
  // the changes.
  UiCombo combo;
  for (const wchar_t* text : {L"100%", L"150%", L"200%"}) {
    auto* item = new UiListTextElement();
    item->SetText(text);
    ASSERT_TRUE(combo.Add(item));
  }
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo.GetWidget()));
  EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 3);
  ASSERT_TRUE(combo.SelectItem(2, false));
  EXPECT_TRUE(combo.GetItemAt(2)->IsSelected());
  EXPECT_EQ(combo.GetText(), L"200%");
  // Changes what the box shows but not what is selected: index 2 stays current although no item
  // has this text.
  combo.SetText(L"135%");  // a value that is no item
  EXPECT_EQ(combo.GetText(), L"135%");
  EXPECT_EQ(combo.GetCurSel(), 2);
  ASSERT_TRUE(combo.Remove(combo.GetItemAt(0)));
  EXPECT_EQ(combo.GetCurSel(), 1);  // the same item, one place up
  EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 2);
  // A change to an item that is already in the box has to reach the text column of the model.
  combo.GetItemAt(0)->SetText(L"160%");
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(model, &iter));
  gchar* text = nullptr;
  // GTK returns a copy of the string, which the caller frees.
  gtk_tree_model_get(model, &iter, 0, &text, -1);
  EXPECT_STREQ(text, "160%");
  g_free(text);
  combo.RemoveAll();
  EXPECT_EQ(combo.GetCurSel(), -1);
  EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 0);
  // In an empty box even index 0 is out of range and must be refused.
  EXPECT_FALSE(combo.SelectItem(0));
}

}  // namespace
}  // namespace lumvel
