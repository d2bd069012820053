#include "ui/popups/SuggestionPopup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/DialogTestSupport.h"
#include "ui/kit/UiListView.h"

namespace lumvel::test {
namespace {

// The main window as far as the popup sees it: what it was asked, in order.
class RecordingOwner : public SuggestionPopupOwner {
 public:
  void SetSearchTextAndSearch(const std::wstring& text, bool search) override {
    calls.push_back((search ? L"search " : L"text ") + text);
  }
  void ShowServicePage() override { calls.push_back(L"service page"); }
  std::vector<std::wstring> Take() {
    std::vector<std::wstring> taken;
    taken.swap(calls);
    return taken;
  }
  std::vector<std::wstring> calls;
};

class SuggestionPopupTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_NE(popup_.Create(owner_.GetHandle(), L"", kSuggestionPopupStyle,
                            kSuggestionPopupExStyle, 0, 0, 1, 1),
              0u);
    // Created visible at 1 x 1; its first showing hides it again.
    ASSERT_TRUE(uitest::PumpUntil([&] { return !popup_.IsVisible(); }));
  }
  void TearDown() override {
    popup_.DestroyWindow();
    DialogTest::TearDown();
  }
  UiListRow* Row(int32_t index) { return popup_.GetList()->GetRowAt(index); }
  // The row's markup, and what a reader (or assistive technology) sees of it.
  std::wstring Markup(int32_t index) { return Row(index)->GetLine(0)->cells.at(0).text; }
  std::wstring Shown(int32_t index) { return Row(index)->GetAccessibleText(); }
  UiRect RowRect(int32_t index) { return popup_.GetList()->GetCellRect(Row(index), 0); }
  int32_t Selected() { return popup_.GetList()->GetCurSel(); }
  // Three suggestions for "dou" as the service sends them.
  void ShowThree() {
    popup_.ShowSuggestions({{L"", L"斗破苍穹", L""}, {L"", L"Dou Luo", L"唐家三少"},
                            {L"", L"武动乾坤", L""}},
                           300, 200, true, L"dou");
  }

  RecordingOwner recorder_;
  SuggestionPopup popup_{recorder_};
};

TEST_F(SuggestionPopupTest, RowsShowTheTextsEscapedWithTheKeywordHighlightedIgnoringCase) {
  popup_.ShowSuggestions({{L"", L"<b>Dou</b> & Co", L""},
                          {L"", L"no match <i>", L"作者 <script>"},
                          {L"", L"魔DOU", L""}},
                         300, 200, true, L"dou");
  ASSERT_TRUE(uitest::PumpUntil([&] { return popup_.IsVisible(); }));
  ASSERT_EQ(popup_.GetList()->GetCount(), 4);
  // What the reader sees is the service's text, never its tags.
  EXPECT_EQ(Shown(0), L"<b>Dou</b> & Co");
  EXPECT_EQ(Markup(0),
            L"&lt;b&gt;<span foreground=\"#E4393C\"><b>Dou</b></span>&lt;/b&gt; &amp; Co");
  // No match: the text is shown whole and unhighlighted; the extra text follows.
  EXPECT_EQ(Markup(1),
            L"no match &lt;i&gt;<span foreground=\"#999999\">  作者 &lt;script&gt;</span>");
  EXPECT_EQ(Shown(1), L"no match <i>  作者 <script>");
  EXPECT_EQ(Row(1)->GetToolTip(), L"搜索：no match <i> — 作者 <script>");
  // Lower-case typing highlights the upper-case match.
  EXPECT_EQ(Markup(2), L"魔<span foreground=\"#E4393C\"><b>DOU</b></span>");
  EXPECT_EQ(Row(2)->GetToolTip(), L"魔DOU");
  // The last row names the typed text and the program; it is the last element too.
  EXPECT_EQ(Shown(3), L"搜索更多“dou” - lumvel");
  ASSERT_EQ(popup_.GetSuggestions().size(), 4u);
  EXPECT_EQ(popup_.GetSuggestions().back().Second, L"搜索更多“dou” - lumvel");
  EXPECT_EQ(popup_.GetKeyword(), L"dou");
}

TEST_F(SuggestionPopupTest, PopupSitsUnderThePointGivenAndIsAsHighAsItsRows) {
  ShowThree();
  EXPECT_TRUE(uitest::PumpUntil([&] {
    const UiRect rect = popup_.GetWindowRect();
    return rect.left == 292 && rect.Width() == kSuggestionMinWidth;
  }));
  EXPECT_EQ(popup_.GetWindowRect().top, 198);
  EXPECT_EQ(popup_.GetWindowRect().Width(), kSuggestionMinWidth);
  // Each row with the spacing below it (the last one's too, or the list
  // scrolls), inside the framed inset.
  EXPECT_EQ(popup_.GetWindowRect().Height(), 4 * 27 + 2);
  // Every row fits: the last one ends inside the window, each row as high as counted.
  ASSERT_TRUE(uitest::PumpUntil([&] { return RowRect(3).top > RowRect(0).top; }));
  // Each row and the spacing below it.
  EXPECT_EQ(RowRect(0).Height(), kSuggestionRowHeight + kSuggestionRowSpacing);
  EXPECT_EQ(RowRect(1).top - RowRect(0).top, kSuggestionRowHeight + kSuggestionRowSpacing);
  EXPECT_LE(RowRect(3).bottom - kSuggestionRowSpacing, popup_.GetClientRect().Height());
  // The owner keeps the focus.
  EXPECT_FALSE(gtk_window_get_accept_focus(popup_.GetGtkWindow()) &&
               gtk_window_has_toplevel_focus(popup_.GetGtkWindow()));
  // A new list replaces the rows; an empty one hides the popup.
  popup_.ShowSuggestions({{L"", L"凡人修仙传", L""}}, 300, 200, true, L"凡人");
  EXPECT_EQ(popup_.GetList()->GetCount(), 2);
  EXPECT_TRUE(uitest::PumpUntil([&] { return popup_.GetWindowRect().Height() == 2 * 27 + 2; }));
  popup_.ShowSuggestions({}, 300, 200, true, L"凡人x");
  EXPECT_FALSE(popup_.IsVisible());
  EXPECT_EQ(popup_.GetList()->GetCount(), 0);
}

TEST_F(SuggestionPopupTest, LongSuggestionWidensThePopupToItsText) {
  const std::wstring longText(40, L'长');
  popup_.ShowSuggestions({{L"", longText, L""}}, 300, 200, true, L"长");
  const int32_t measured = popup_.GetPaintManager().MeasureText(longText);
  ASSERT_GT(measured, kSuggestionMinWidth);
  EXPECT_TRUE(uitest::PumpUntil([&] { return popup_.GetWindowRect().Width() > kSuggestionMinWidth; }));
  EXPECT_GE(popup_.GetWindowRect().Width(), measured);
  // Selected, the row shows its whole tooltip text, not cut short.
  popup_.SelectNext();
  EXPECT_EQ(Markup(0), UiMarkupEscape(longText));
  // The text and the row's padding fit in the row.
  ASSERT_TRUE(uitest::PumpUntil([&] { return RowRect(0).Width() > kSuggestionMinWidth; }));
  EXPECT_GE(RowRect(0).Width(), measured + 9);
}

TEST_F(SuggestionPopupTest, UpAndDownWrapAroundAndCopyOnlySuggestionsIntoTheBox) {
  ShowThree();
  struct Step {
    bool down;
    int32_t selected;
    std::vector<std::wstring> calls;
  };
  // Rows 0 to 2 are suggestions, 3 the last row.
  const Step steps[] = {
      {true, 0, {L"text 斗破苍穹"}},    // nothing selected: Down takes the first
      {false, 3, {}},                   // Up on the first row: the last row, box untouched
      {true, 0, {L"text 斗破苍穹"}},    // Down on the last row: the first suggestion
      {true, 1, {L"text Dou Luo"}},
      {true, 2, {L"text 武动乾坤"}},
      {true, 3, {}},
      {false, 2, {L"text 武动乾坤"}},
  };
  for (const Step& step : steps) {
    if (step.down) {
      popup_.SelectNext();
    } else {
      popup_.SelectPrevious();
    }
    EXPECT_EQ(Selected(), step.selected);
    EXPECT_EQ(recorder_.Take(), step.calls) << "to " << step.selected;
  }
  // With nothing selected, Up takes the last row; the popup's own keys do the same.
  popup_.GetList()->SelectItem(-1);
  EXPECT_TRUE(uitest::PressKey(popup_, kVkUp));
  EXPECT_EQ(Selected(), 3);
  EXPECT_TRUE(uitest::PressKey(popup_, kVkDown));
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(recorder_.Take(), std::vector<std::wstring>{L"text 斗破苍穹"});
}

TEST_F(SuggestionPopupTest, SelectedRowShowsItsToolTipTextAndHoverSelects) {
  ShowThree();
  EXPECT_TRUE(uitest::Hover(Row(1), true));
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(Shown(1), L"搜索：Dou Luo — 唐家三少");
  EXPECT_TRUE(uitest::Hover(Row(1), false));
  EXPECT_EQ(Selected(), -1);
  EXPECT_EQ(Shown(1), L"Dou Luo  唐家三少");
  EXPECT_EQ(Markup(1),
            L"<span foreground=\"#E4393C\"><b>Dou</b></span> Luo"
            L"<span foreground=\"#999999\">  唐家三少</span>");
  // Hover changes nothing in the search box.
  EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(SuggestionPopupTest, ClickOrReturnChoosesTheRowThroughTheOwner) {
  ShowThree();
  ASSERT_TRUE(uitest::PumpUntil([&] { return popup_.IsVisible(); }));
  EXPECT_TRUE(uitest::Click(Row(1)));
  EXPECT_FALSE(popup_.IsVisible());
  EXPECT_EQ(recorder_.Take(), std::vector<std::wstring>{L"search Dou Luo"});

  ShowThree();
  EXPECT_TRUE(uitest::Click(Row(3)));
  EXPECT_FALSE(popup_.IsVisible());
  EXPECT_EQ(recorder_.Take(), std::vector<std::wstring>{L"service page"});

  // Return with a row selected chooses it; with none it does nothing.
  ShowThree();
  EXPECT_FALSE(popup_.ChooseSelected());
  EXPECT_TRUE(popup_.IsVisible());
  popup_.SelectNext();
  popup_.SelectNext();
  recorder_.Take();
  EXPECT_TRUE(uitest::PressKey(popup_, kVkReturn));
  EXPECT_FALSE(popup_.IsVisible());
  EXPECT_EQ(recorder_.Take(), std::vector<std::wstring>{L"search Dou Luo"});
}

TEST_F(SuggestionPopupTest, AltF4DoesNotCloseThePopup) {
  ShowThree();
  popup_.SendMessage(kWmSysCommand, kScClose);
  uitest::Pump(20);
  EXPECT_TRUE(popup_.IsWindow());
  EXPECT_TRUE(popup_.IsVisible());
}

}  // namespace
}  // namespace lumvel::test
