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

int gLiveRows = 0;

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

enum BookCell : int32_t { kCheck = 1, kTitle = 2, kBar = 3, kDetail = 4, kOpen = 5 };

// A row as the program's lists build them: a check box, a title, a bar and
// an open button on its first line, a detail line shown on demand.
class BookRow : public UiListRow {
 public:
  BookRow(std::wstring source, std::wstring key, int64_t time)
      : source(std::move(source)), key(std::move(key)), time(time) {
    ++gLiveRows;
  }
  ~BookRow() override { --gLiveRows; }
  void DoInit() override {
    AddCell(0, MakeCell(kCheck, UiCellKind::Check, L"", 20, L"选"));
    AddCell(0, MakeCell(kTitle, UiCellKind::Text, key, 0, L"title of " + key));
    AddCell(0, MakeCell(kBar, UiCellKind::Progress, L"", 40));
    AddCell(0, MakeCell(kOpen, UiCellKind::Button, L"open", 50));
    AddCell(1, MakeCell(kDetail, UiCellKind::Text, source));
    Line(1).visible = false;
  }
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
    seen.emplace_back(event.type, event.wParam);
    if (event.type == kNotifyItemClick && removeClickedRow) {
      list->Remove(event.sender);
      // Still alive here: it is deleted by the delayed clean-up afterwards.
      aliveAtEndOfNotify = gLiveRows;
    }
  }
};

// One model row as GTK holds it.
struct ModelLine {
  UiListRow* row;
  int32_t line;
  std::wstring text;
  bool operator==(const ModelLine&) const = default;
};

GtkTreeView* ViewOf(UiListView* list) {
  return GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(list->GetWidget())));
}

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
    ASSERT_NE(window_.Create(0, L"list", kMainWindowStyle, 0, kUseDefault, kUseDefault, 400, 300),
              0u);
    window_.ShowWindow();
    ASSERT_TRUE(uitest::PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(View())); }));
  }
  void TearDown() override {
    window_.DestroyWindow();
    uitest::Pump(30);
    EXPECT_EQ(gLiveRows, 0);
  }
  GtkTreeView* View() { return ViewOf(window_.list); }
  BookRow* Row(int32_t index) { return static_cast<BookRow*>(window_.list->GetItemAt(index)); }
  BookRow* NewRow(int i, int count) {
    return new BookRow(i % 2 ? L"SiteA" : L"SiteB", L"k" + std::to_wstring(i),
                       (i * 7919) % std::max(1, count));
  }
  void Fill(int count) {
    for (int i = 0; i < count; ++i) {
      BookRow* row = NewRow(i, count);
      ASSERT_TRUE(window_.list->Add(row));
      window_.list->SetRowKey(row, row->source, row->key);
    }
  }
  // Runs the loop until the view has laid out its lines down to row `last`.
  bool LaidOut(int32_t last) {
    return uitest::PumpUntil([&] {
      return window_.list->GetCellRect(Row(last), 0).top >
             window_.list->GetCellRect(Row(0), 0).top + last * 10;
    });
  }
  // The bin-window point of cell `cellId` of `row` (the middle of it).
  std::pair<double, double> BinPoint(BookRow* row, int32_t cellId) {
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
      event->motion.window = GDK_WINDOW(g_object_ref(bin));
      event->motion.x = at.first;
      event->motion.y = at.second;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(bin));
      event->button.x = at.first;
      event->button.y = at.second;
      event->button.button = button;
      signal = type == GDK_BUTTON_RELEASE ? "button-release-event" : "button-press-event";
    }
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(bin));
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    g_signal_emit_by_name(View(), signal, event, &handled);
    gdk_event_free(event);
    return handled;
  }
  ListWindow window_;
};

// ---- Model content and order ----

struct ListOperation {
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
      uitest::PumpUntil([] { return gLiveRows == 0; });
      Fill(n);
      op.run(*this, window_.list, n);
      const std::vector<ModelLine> model = ReadModel(window_.list);
      const std::vector<ModelLine> expected = Expected(window_.list);
      ASSERT_EQ(model.size(), expected.size());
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
         ASSERT_TRUE(list->AddAt(new BookRow(L"SiteC", L"first", 0), 0));
         UiControl plain;
         EXPECT_FALSE(list->AddAt(&plain, 0));  // not a row: refused
         BookRow* beyond = t.NewRow(0, 1);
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
         list->SetRowKey(row, L"Other", L"KEY");
       },
       [](UiListView* list, int n) {
         EXPECT_EQ(list->FindRow(L"other", L"key"), list->GetItemAt(1));
         EXPECT_EQ(list->FindRow(L"SiteA", L"k1"), nullptr);  // replaced
         const std::wstring last = L"K" + std::to_wstring(n - 1);
         EXPECT_EQ(list->FindRow(n % 2 ? L"siteb" : L"SITEA", last), list->GetItemAt(n - 1));
         EXPECT_EQ(list->FindRow(L"SiteX", L"k0"), nullptr);
         list->Remove(list->GetItemAt(1));
         EXPECT_EQ(list->FindRow(L"other", L"key"), nullptr);
       }},
      {"batch",
       [bookOf](UiListViewTest& t, UiListView* list, int n) {
         list->BeginUpdate();
         list->BeginUpdate();  // nested: one batch
         for (int i = n; i < 2 * n; ++i) ASSERT_TRUE(list->Add(t.NewRow(i, 2 * n)));
         ASSERT_TRUE(list->AddAt(new BookRow(L"SiteC", L"batch", 0), 3));
         list->Remove(list->GetItemAt(0));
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
         for (int i = 0; i < n; i += 5) static_cast<UiListRow*>(list->GetItemAt(i))->SetLineVisible(1, true);
         list->BeginUpdate();
         for (int i = 1; i < n; i += 5) static_cast<UiListRow*>(list->GetItemAt(i))->SetLineVisible(1, true);
         list->GetItemAt(2)->SetVisible(false);
         list->EndUpdate();
         static_cast<UiListRow*>(list->GetItemAt(0))->SetLineVisible(1, false);
         list->GetItemAt(3)->SetVisible(false);
       },
       [](UiListView* list, int n) {
         const size_t twoLines = static_cast<size_t>((n + 4) / 5 + (n + 3) / 5 - 1);
         EXPECT_EQ(ReadModel(list).size(), static_cast<size_t>(n - 2) + twoLines - (n > 2 ? 0 : 0));
       }},
  };
  RunAll(operations);
}

INSTANTIATE_TEST_SUITE_P(Sizes, UiListViewOperationsTest, ::testing::Values(10, 2000));

TEST_F(UiListViewTest, RowsAddedBeforeTheListJoinsAWindowShowOnceItDoes) {
  auto* list = new UiListView();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(list->Add(NewRow(i, 5)));
  EXPECT_EQ(Row(0), nullptr);
  // Every row has its first line, without cells until DoInit.
  EXPECT_TRUE(list->GetRowAt(0)->GetLine(0)->cells.empty());
  ASSERT_TRUE(window_.root->Add(list));
  EXPECT_EQ(ReadModel(list).size(), 5u);
  EXPECT_TRUE(ReadModel(list) == Expected(list));
}

// ---- Cells: text, markup, tooltips, sizes ----

TEST_F(UiListViewTest, TextCellsShowTheirTagsAndMarkupCellsDoNot) {
  auto* row = new UiListRow();
  row->AddCell(0, MakeCell(0, UiCellKind::Text, L"<b>x</b> & y"));
  row->AddCell(0, MakeCell(0, UiCellKind::Markup, L"<b>bold</b> &amp; z"));
  row->AddCell(0, MakeCell(0, UiCellKind::Markup, L"<broken"));
  row->AddCell(0, MakeCell(0, UiCellKind::Text, L"hidden")).visible = false;
  row->AddCell(1, MakeCell(0, UiCellKind::Picture, L"", 0, L"cover")).image = L"res:0";
  ASSERT_TRUE(window_.list->Add(row));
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
  EXPECT_EQ(window_.list->GetCellRect(Row(0), 0).Height(), 28);
  EXPECT_EQ(window_.list->GetCellRect(Row(1), 0).top - window_.list->GetCellRect(Row(0), 0).top, 28);
  window_.list->SetAttribute(L"lineheight", L"40");
  EXPECT_EQ(window_.list->GetLineHeight(), 40);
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
  EXPECT_EQ(title.Width(), line.Width() - 20 - 40 - 50);
  EXPECT_EQ(open.right, line.right);
  EXPECT_EQ(window_.list->GetCellRect(Row(0), kDetail), UiRect{});  // its line is hidden
}

TEST_F(UiListViewTest, TooltipsComeFromTheCellElseTheRow) {
  Fill(2);
  Row(0)->SetToolTip(L"row tip");
  EXPECT_EQ(window_.list->ToolTipAt(Row(0), kTitle), L"title of k0");
  EXPECT_EQ(window_.list->ToolTipAt(Row(0), kBar), L"row tip");
  EXPECT_EQ(window_.list->ToolTipAt(Row(0), 0), L"row tip");
  EXPECT_EQ(window_.list->ToolTipAt(Row(1), kBar), L"");
  // The view asks as the pointer rests: a tip over the title, none over row 1's bar.
  ASSERT_TRUE(LaidOut(1));
  auto ask = [&](BookRow* row, int32_t cell) {
    const auto at = BinPoint(row, cell);
    gint wx = 0, wy = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(View(), static_cast<gint>(at.first),
                                                      static_cast<gint>(at.second), &wx, &wy);
    GObject* tooltip = G_OBJECT(g_object_new(GTK_TYPE_TOOLTIP, nullptr));
    gboolean shown = FALSE;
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
      row->MutableCell(kDetail)->visible = false;
    }
    EXPECT_EQ(uitest::ClickListCell(row, c.cell), c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(row->events.empty());
      continue;
    }
    ASSERT_EQ(row->events.size(), 1u);
    EXPECT_EQ(row->events[0].first, c.kind);
    EXPECT_EQ(row->events[0].second, c.eventCell);
  }
  EXPECT_TRUE(row->FindCell(kCheck)->checked);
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
  uitest::HoverListCell(a, 0);
  uitest::HoverListCell(a, kTitle);
  uitest::HoverListCell(a, kTitle);  // no move: nothing
  uitest::HoverListCell(a, kOpen);
  uitest::HoverListCell(a, 0);
  uitest::HoverListCell(a, kCheck);
  EXPECT_TRUE(a->IsHot());
  EXPECT_EQ(a->GetHotCell(), kCheck);
  uitest::HoverListCell(b, kBar);
  EXPECT_FALSE(a->IsHot());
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
  window_.list->HoverCell(nullptr, 0);
}

TEST_F(UiListViewTest, RowsRemovedInsideTheirOwnNotificationAreCleanedUpAfterwards) {
  Fill(3);
  window_.removeClickedRow = true;
  UiControl* row = window_.list->GetItemAt(1);
  ASSERT_TRUE(uitest::Click(row));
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
  gtk_tree_model_get(model, &iter, 0, &selected, -1);
  EXPECT_EQ(selected, Row(2));
  EXPECT_FALSE(list->SelectItem(5));
  // The selection follows its row through a sort and a filter.
  BookRow* row = Row(2);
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
  ASSERT_TRUE(uitest::PressKey(list, kVkUp));
  EXPECT_EQ(static_cast<BookRow*>(list->GetItemAt(list->GetCurSel()))->key, L"k1");
  ASSERT_TRUE(uitest::ChooseItem(list, 0));
  EXPECT_EQ(list->GetCurSel(), 0);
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
  ASSERT_TRUE(uitest::ClickListCell(Row(1), 0));
  EXPECT_EQ(window_.list->GetCurSel(), -1);
  EXPECT_EQ(gtk_tree_selection_get_mode(gtk_tree_view_get_selection(View())), GTK_SELECTION_NONE);
  EXPECT_EQ(Row(1)->events.size(), 1u);
}

TEST_F(UiListViewTest, AListDestroyedInsideABatchTakesItsRowsWithIt) {
  Fill(20);
  window_.list->BeginUpdate();
  Fill(5);
  window_.list->RemoveIf([](UiControl* row) { return static_cast<BookRow*>(row)->key == L"k3"; });
}

TEST_F(UiListViewTest, ComboItemsFollowAddsRemovesAndTexts) {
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
  combo.SetText(L"135%");  // a value that is no item
  EXPECT_EQ(combo.GetText(), L"135%");
  EXPECT_EQ(combo.GetCurSel(), 2);
  ASSERT_TRUE(combo.Remove(combo.GetItemAt(0)));
  EXPECT_EQ(combo.GetCurSel(), 1);  // the same item, one place up
  EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 2);
  combo.GetItemAt(0)->SetText(L"160%");
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(model, &iter));
  gchar* text = nullptr;
  gtk_tree_model_get(model, &iter, 0, &text, -1);
  EXPECT_STREQ(text, "160%");
  g_free(text);
  combo.RemoveAll();
  EXPECT_EQ(combo.GetCurSel(), -1);
  EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 0);
  EXPECT_FALSE(combo.SelectItem(0));
}

}  // namespace
}  // namespace lumvel
