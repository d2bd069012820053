#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/kit/TestSeams.h"
#include "ui/kit/UiListView.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {
namespace {

int gLiveRows = 0;

// A row as the program's lists build them: a check box, two text lines and
// a progress bar; the check box's click is the row's own business.
class BookRow : public UiHorizontalLayout {
 public:
  BookRow(std::wstring source, std::wstring key, int64_t time)
      : source(std::move(source)), key(std::move(key)), time(time) {
    ++gLiveRows;
    check = new UiOption(UiInputKind::Windowless);
    auto* lines = new UiVerticalLayout();
    title = new UiLabel();
    detail = new UiLabel();
    progress = new UiProgress();
    check->SetFixedWidth(20);
    title->SetText(this->key);
    detail->SetText(this->source);
    progress->SetFixedHeight(2);
    lines->Add(title);
    lines->Add(detail);
    lines->Add(progress);
    Add(check);
    Add(lines);
    SetFixedHeight(40);
  }
  ~BookRow() override { --gLiveRows; }
  bool OnEvent(UiEvent& event) override {
    // The row takes its check box's clicks, as the task rows do.
    if (event.kind == UiEventKind::Click && event.sender == check) {
      ++checkClicks;
      return true;
    }
    return false;
  }
  std::wstring source;
  std::wstring key;
  int64_t time;
  int checkClicks = 0;
  UiOption* check;
  UiLabel* title;
  UiLabel* detail;
  UiProgress* progress;
};

// Removes a row from inside the notification the row sent.
class ListWindow : public UiWindow {
 public:
  UiListView* list = nullptr;
  std::vector<std::pair<int32_t, intptr_t>> seen;  // (type, wParam)
  bool removeClickedRow = false;
  int aliveAtEndOfNotify = -1;

 protected:
  intptr_t OnCreate(UiMessage&, bool& handled) override {
    handled = true;
    list = new UiListView();
    list->SetId(114);
    GetPaintManager().AttachRoot(list);
    GetPaintManager().AddNotifier(this);
    return 0;
  }
  void Notify(NotifyEvent& event) override {
    seen.emplace_back(event.type, event.wParam);
    if (event.type == kNotifyItemClick && removeClickedRow) {
      auto* row = static_cast<BookRow*>(event.sender);
      list->Remove(row);
      // Still alive here: it is deleted by the delayed clean-up afterwards.
      aliveAtEndOfNotify = gLiveRows;
      EXPECT_EQ(row->key, L"k1");
    }
  }
};

class UiListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.Create(0, L"list", kMainWindowStyle, 0, kUseDefault, kUseDefault, 400, 300),
              0u);
    window_.ShowWindow();
  }
  void TearDown() override {
    window_.DestroyWindow();
    uitest::Pump(30);
    EXPECT_EQ(gLiveRows, 0);
  }
  void Fill(int count) {
    for (int i = 0; i < count; ++i) {
      auto* row =
          new BookRow(i % 2 ? L"SiteA" : L"SiteB", L"k" + std::to_wstring(i), (i * 7919) % count);
      ASSERT_TRUE(window_.list->Add(row));
      window_.list->SetRowKey(row, row->source, row->key);
    }
  }
  // The rows in the order GTK shows them.
  std::vector<UiControl*> Shown() {
    std::vector<UiControl*> rows;
    GtkListBox* box = GTK_LIST_BOX(
        gtk_widget_get_parent(gtk_widget_get_parent(window_.list->GetItemAt(0)->GetWidget())));
    for (int i = 0;; ++i) {
      GtkListBoxRow* row = gtk_list_box_get_row_at_index(box, i);
      if (!row) break;
      rows.push_back(UiControl::FromWidget(gtk_bin_get_child(GTK_BIN(row))));
    }
    return rows;
  }
  ListWindow window_;
};

TEST_F(UiListViewTest, RowsAreFoundByKeyIgnoringCaseSortedAndFiltered) {
  Fill(1000);
  UiListView* list = window_.list;
  ASSERT_EQ(list->GetCount(), 1000);
  auto* found = static_cast<BookRow*>(list->FindRow(L"sitea", L"K777"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->key, L"k777");
  EXPECT_EQ(list->FindRow(L"SiteB", L"k777"), nullptr);  // 777 is on site A

  list->SortItems([](UiControl* a, UiControl* b) {
    return static_cast<BookRow*>(a)->time > static_cast<BookRow*>(b)->time;
  });
  const std::vector<UiControl*> shown = Shown();
  ASSERT_EQ(shown.size(), 1000u);
  for (size_t i = 0; i < shown.size(); ++i) {
    ASSERT_EQ(shown[i], list->GetItemAt(static_cast<int32_t>(i)));  // GTK shows the items' order
    if (i > 0) {
      ASSERT_GE(static_cast<BookRow*>(shown[i - 1])->time, static_cast<BookRow*>(shown[i])->time);
    }
  }

  EXPECT_EQ(list->ApplyFilter(
                [](UiControl* row) { return static_cast<BookRow*>(row)->source == L"SiteA"; }),
            500);
  EXPECT_FALSE(list->FindRow(L"SiteB", L"k2")->IsVisible());
  EXPECT_FALSE(
      gtk_widget_get_visible(gtk_widget_get_parent(list->FindRow(L"SiteB", L"k2")->GetWidget())));
  EXPECT_TRUE(list->FindRow(L"SiteA", L"k3")->IsVisible());
  EXPECT_EQ(list->ApplyFilter([](UiControl*) { return true; }), 1000);

  // Removed in one pass; their keys go with them.
  EXPECT_EQ(
      list->RemoveIf([](UiControl* row) { return static_cast<BookRow*>(row)->source == L"SiteB"; }),
      500);
  EXPECT_EQ(list->GetCount(), 500);
  EXPECT_EQ(list->FindRow(L"SiteB", L"k2"), nullptr);
  EXPECT_NE(list->FindRow(L"SiteA", L"k3"), nullptr);
  EXPECT_EQ(gLiveRows, 1000);  // not yet: the clean-up deletes them
  uitest::PumpUntil([&] { return gLiveRows == 500; });
  EXPECT_EQ(gLiveRows, 500);
  // A row inserted in the middle shows there.
  auto* middle = new BookRow(L"SiteC", L"middle", 0);
  ASSERT_TRUE(list->AddAt(middle, 10));
  EXPECT_EQ(Shown()[10], middle);
  EXPECT_EQ(Shown()[11], list->GetItemAt(11));
}

TEST_F(UiListViewTest, ABatchFillsOutOfTheTreeAndComesBackWhole) {
  UiListView* list = window_.list;
  GtkWidget* box = gtk_widget_get_parent(gtk_widget_get_parent([&] {
    Fill(1);
    return list->GetItemAt(0)->GetWidget();
  }()));
  ASSERT_TRUE(GTK_IS_LIST_BOX(box));
  GtkWidget* viewport = gtk_widget_get_parent(box);
  list->BeginUpdate();
  list->BeginUpdate();  // nested: one batch
  EXPECT_EQ(gtk_widget_get_parent(box), nullptr);
  Fill(200);
  list->EndUpdate();
  EXPECT_EQ(gtk_widget_get_parent(box), nullptr);
  list->EndUpdate();
  EXPECT_EQ(gtk_widget_get_parent(box), viewport);
  EXPECT_EQ(list->GetCount(), 201);
  EXPECT_EQ(Shown().size(), 201u);
  EXPECT_NE(list->FindRow(L"SiteA", L"k199"), nullptr);
  list->EndUpdate();  // unbalanced: nothing happens
  EXPECT_EQ(gtk_widget_get_parent(box), viewport);
  // A list destroyed inside a batch takes its rows with it.
  list->BeginUpdate();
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
  EXPECT_EQ(window_.GetPaintManager().PendingCleanupCount(), 1u);
  EXPECT_TRUE(uitest::PumpUntil([&] { return gLiveRows == 2; }));
  EXPECT_EQ(window_.GetPaintManager().PendingCleanupCount(), 0u);

  // RemoveAll in a notification: every row waits for the clean-up as well.
  window_.list->RemoveAll();
  EXPECT_EQ(window_.list->GetCount(), 0);
  EXPECT_EQ(gLiveRows, 2);
  EXPECT_TRUE(uitest::PumpUntil([&] { return gLiveRows == 0; }));
}

TEST_F(UiListViewTest, ClicksHoverAndSelectionOfRows) {
  Fill(4);
  UiListView* list = window_.list;
  auto* second = static_cast<BookRow*>(list->GetItemAt(1));
  // The row's own hook takes its check box's click; the window hears nothing of it.
  window_.seen.clear();
  ASSERT_TRUE(uitest::Click(second->check));
  EXPECT_EQ(second->checkClicks, 1);
  EXPECT_TRUE(second->check->IsSelected());
  EXPECT_EQ(std::count_if(window_.seen.begin(), window_.seen.end(),
                          [](auto& s) { return s.first == kNotifyClick; }),
            0);

  // A click where the check box lies goes to it, elsewhere on the row to the row.
  ASSERT_TRUE(uitest::PumpUntil([&] { return second->check->GetPos().Width() > 1; }));
  const UiRect box = second->check->GetPos();
  EXPECT_EQ(list->ClickTargetAt(UiPoint{box.left + 2, box.top + 2}), second->check);
  const UiRect title = second->title->GetPos();
  EXPECT_EQ(list->ClickTargetAt(UiPoint{title.left + 2, title.top + 2}), nullptr);
  second->check->SetEnabled(false);
  EXPECT_EQ(list->ClickTargetAt(UiPoint{box.left + 2, box.top + 2}), nullptr);
  second->check->SetEnabled(true);

  window_.seen.clear();
  uitest::Hover(second, true);
  uitest::Hover(second, false);
  ASSERT_GE(window_.seen.size(), 2u);
  EXPECT_EQ(window_.seen[0], (std::pair<int32_t, intptr_t>{kNotifyMouseEnter, 1}));
  EXPECT_EQ(window_.seen[1], (std::pair<int32_t, intptr_t>{kNotifyMouseLeave, 1}));

  window_.seen.clear();
  ASSERT_TRUE(list->SelectItem(2));
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_NE(std::find(window_.seen.begin(), window_.seen.end(),
                      std::pair<int32_t, intptr_t>{kNotifyItemSelect, 2}),
            window_.seen.end());
  EXPECT_FALSE(list->SelectItem(4));
  // The selection follows its row through a sort.
  UiControl* selected = list->GetItemAt(2);
  list->SortItems([](UiControl* a, UiControl* b) {
    return static_cast<BookRow*>(a)->key > static_cast<BookRow*>(b)->key;
  });
  EXPECT_EQ(list->GetItemAt(list->GetCurSel()), selected);
  ASSERT_TRUE(uitest::ChooseItem(list, 0));
  EXPECT_EQ(list->GetCurSel(), 0);
  EXPECT_TRUE(list->SelectItem(-1));
  EXPECT_EQ(list->GetCurSel(), -1);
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
