/*
 * Fills a drop-down with one row per search suggestion plus a closing row, and turns pointer and
 * key input into calls on its owner. ShowSuggestions rebuilds three sequences in step: the list's
 * rows, suggestions_ and rowTexts_, so one index addresses the same row in each of them. Arrow
 * keys go through SelectRow, which also updates the owner's search box; hovering changes the
 * selection alone. Clicks, activation and Return meet in Choose. OnCreate has to succeed first,
 * since list_ stays null until then and the row methods do nothing without it.
 */
#include "ui/popups/SuggestionPopup.h"

#include <algorithm>
#include <utility>

#include "foundation/StringUtil.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiListView.h"

namespace lumvel {

namespace {

constexpr uint32_t kRowTextColor = 0xFF393939;
constexpr uint32_t kRowSelectedColor = 0xFFE8F1F7;
constexpr uint32_t kLastRowBkColor = 0xFFEAF5F9;
constexpr uint32_t kLastRowTextColor = 0xFF0072B9;
constexpr uint32_t kListBkColor = 0xFFFFFFFF;
constexpr uint32_t kListFrameColor = 0xFF3D87B4;
// Also part of the width sum in ShowSuggestions, so a larger left padding widens the popup too.
constexpr int32_t kRowTextLeft = 9;
constexpr int32_t kRowTextTop = 6;
constexpr int32_t kLastRowTextLeft = 28;
constexpr int32_t kLastRowTextTop = 7;
// Posted by the popup to itself from Notify and handled in HandleCustomMessage.
constexpr uint32_t kWmHideSuggestions = kWmUser + 1;

// The row's markup: the keyword's match stands out, the extra text is grey.
// Every piece is escaped here, so service texts never carry markup.
std::wstring RowMarkup(const std::wstring& before, const std::wstring& match,
                       const std::wstring& after, const std::wstring& extra) {
  std::wstring markup = UiMarkupEscape(before);
  // An empty match adds no span, so a suggestion without the keyword comes out as plain escaped
  // text.
  if (!match.empty())
    markup += L"<span foreground=\"#E4393C\"><b>" + UiMarkupEscape(match) + L"</b></span>";
  markup += UiMarkupEscape(after);
  if (!extra.empty())
    markup += L"<span foreground=\"#999999\">  " + UiMarkupEscape(extra) + L"</span>";
  return markup;
}

// A row of one markup line.
UiListRow* NewRow(const UiCell& cell, const std::wstring& toolTip, uint32_t bkColor = 0) {
  auto* row = new UiListRow();
  row->SetRowBkColor(bkColor);
  row->AddCell(0, std::move(cell));
  row->SetToolTip(toolTip);
  return row;
}

// Raw text, not markup: it is measured and set as the tooltip as it is, and ShowRowText escapes it
// before putting it into a cell. With text "abc" and extra "def" the result is "搜索：abc — def";
// without an extra it is just "abc".
std::wstring RowToolTip(const std::wstring& text, const std::wstring& extra) {
  return extra.empty() ? text : L"搜索：" + text + L" — " + extra;
}

}  // namespace

intptr_t SuggestionPopup::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  auto* list = new UiListView();
  // Every row keeps its spacing below it in the list's background.
  list->SetLineHeight(kSuggestionRowHeight + kSuggestionRowSpacing);
  list->SetBkColor(kListBkColor);
  list->AddStyleClass(L"lumvel-suggestions");
  // The frame fills the inset round the whole list: a list's own frame is
  // drawn round each of its rows.
  auto* frame = new UiVerticalLayout();
  frame->SetBkColor(kListBkColor);
  frame->SetBorderColor(kListFrameColor, kSuggestionListInset);
  frame->Add(list);
  // On failure the frame is still owned here and has to be deleted. list_ is assigned only after
  // the attach, so it never points into a tree that was thrown away.
  if (!GetPaintManager().AttachRoot(frame)) {
    delete frame;
    return -1;
  }
  list_ = list;
  GetPaintManager().AddNotifier(this);
  return 0;
}

std::wstring SuggestionPopup::LastRowText(const std::wstring& keyword) const {
  std::wstring title;
  // Without a parent window, or with an untitled one, the row ends after the closing quotation
  // mark.
  if (UiWindow* parent = FromHandle(GetParentHandle())) title = parent->GetTitle();
  std::wstring text = L"搜索更多“" + keyword + L"”";
  if (!title.empty()) text += L" - " + title;
  return text;
}

void SuggestionPopup::ShowSuggestions(const std::vector<StringTriple>& suggestions, int32_t x,
                                      int32_t y, bool show, const std::wstring& keyword) {
  keyword_ = keyword;
  suggestions_ = suggestions;
  // Cleared before the rows go, so a selection notice arriving while the list is emptied finds no
  // stale texts in ShowRowText.
  rowTexts_.clear();
  if (!list_) return;
  list_->RemoveAll();
  // suggestions_ stays empty on this path, which is also what HandleCustomMessage tests before it
  // hides the popup.
  if (suggestions_.empty()) {
    ShowWindow(false);
    return;
  }
  PaintManager& manager = GetPaintManager();
  int32_t width = kSuggestionMinWidth;
  list_->BeginUpdate();
  for (const StringTriple& suggestion : suggestions_) {
    const std::wstring& text = suggestion.Second;
    // The search runs on the raw text and escaping comes later, so a hit cannot land inside an
    // escape sequence. For keyword "gar" in "The Garden" the position is 4, giving "The ", "Gar"
    // and "den"; the match keeps the suggestion's own capitals.
    const int32_t at = keyword.empty() ? -1 : FindNoCase(text, keyword);
    std::wstring before = text, match, after;
    if (at >= 0) {
      before = text.substr(0, at);
      match = text.substr(at, keyword.size());
      // The clamp keeps the start within the text, because substr throws for a start beyond the
      // end.
      after = text.substr(std::min(text.size(), at + keyword.size()));
    }
    RowTexts texts{RowMarkup(before, match, after, suggestion.Third),
                   RowToolTip(text, suggestion.Third)};
    UiCell cell;
    cell.kind = UiCellKind::Markup;
    cell.text = texts.markup;
    cell.color = kRowTextColor;
    cell.padding = UiRect{kRowTextLeft, kRowTextTop, 0, kSuggestionRowSpacing};
    list_->Add(NewRow(cell, texts.toolTip));
    // Room for the tooltip text beside the row's padding and the framed inset.
    width = std::max(width,
                     manager.MeasureText(texts.toolTip) + kRowTextLeft + 2 * kSuggestionListInset);
    // Moved last, after the cell, the row and the width have read from it. Until this line the
    // list holds one row more than rowTexts_, which the bounds check in ShowRowText allows for.
    rowTexts_.push_back(std::move(texts));
  }
  const std::wstring last = LastRowText(keyword);
  UiCell cell;
  cell.kind = UiCellKind::Markup;
  cell.text = UiMarkupEscape(last);
  cell.color = kLastRowTextColor;
  cell.padding = UiRect{kLastRowTextLeft, kLastRowTextTop, 0, kSuggestionRowSpacing};
  list_->Add(NewRow(cell, last, kLastRowBkColor));
  list_->EndUpdate();
  rowTexts_.push_back(RowTexts{UiMarkupEscape(last), last});
  // Appended only after the loop, since growing the vector while iterating over it would
  // invalidate the iteration. From here suggestions_ has as many entries as the list has rows, and
  // its last entry is no suggestion.
  suggestions_.push_back(StringTriple{L"", last, L""});

  // Three suggestions make four rows: 4 * (26 + 1) + 2 * 1 = 110 pixels.
  const int32_t rows = static_cast<int32_t>(suggestions_.size());
  // Each row carries its spacing below it, the last one too: without that
  // pixel the list would scroll to show the last row whole.
  const int32_t height =
      rows * (kSuggestionRowHeight + kSuggestionRowSpacing) + 2 * kSuggestionListInset;
  SetWindowPos(x - 8, y - 2, width, height, kSwpNoZOrder | kSwpNoActivate);
  manager.Invalidate();
  if (show) {
    ShowWindow(true, false);
    // A window mapped again may come back where it was last shown.
    SetWindowPos(x - 8, y - 2, 0, 0, kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
  }
}

void SuggestionPopup::ShowRowText(int32_t index) {
  UiListRow* row = list_ ? list_->GetRowAt(index) : nullptr;
  // The row may exist before its texts do, or have no cell to write to; in both cases it is left
  // as it is.
  if (!row || index >= static_cast<int32_t>(rowTexts_.size()) || row->GetLineCount() == 0 ||
      row->Line(0).cells.empty()) {
    return;
  }
  const RowTexts& texts = rowTexts_[static_cast<size_t>(index)];
  // The cell is of markup kind, so the raw tooltip text must be escaped here, while the stored
  // markup already is. For the last row both texts are the same.
  row->Line(0).cells[0].text = row->IsSelected() ? UiMarkupEscape(texts.toolTip) : texts.markup;
  row->Changed();
}

int32_t SuggestionPopup::RowIndex(UiControl* row) const {
  if (!list_ || !row) return -1;
  return list_->GetItemIndex(row);
}

// Used by the arrow keys only. The last row is excluded from the copy because its text is a prompt
// rather than a search term, and false means that no search starts while the user is still moving
// through the rows.
void SuggestionPopup::SelectRow(int32_t index) {
  if (!list_ || list_->GetCount() == 0) return;
  list_->SelectItem(index);
  const int32_t last = list_->GetCount() - 1;
  if (index < last && index < static_cast<int32_t>(suggestions_.size()))
    owner_.SetSearchTextAndSearch(suggestions_[index].Second, false);
}

void SuggestionPopup::SelectPrevious() {
  if (!list_ || list_->GetCount() == 0) return;
  const int32_t current = list_->GetCurSel();
  // Covers both "none selected" (-1) and the first row (0): with four rows either one leads to row
  // 3, and row 2 leads to row 1.
  SelectRow(current <= 0 ? list_->GetCount() - 1 : current - 1);
}

void SuggestionPopup::SelectNext() {
  if (!list_ || list_->GetCount() == 0) return;
  const int32_t current = list_->GetCurSel();
  // With none selected, -1 + 1 gives row 0 without a special case; from row 3 of four the sum
  // reaches the count and wraps to 0.
  SelectRow(current + 1 >= list_->GetCount() ? 0 : current + 1);
}

bool SuggestionPopup::ChooseSelected() {
  if (!list_ || list_->GetCurSel() < 0) return false;
  Choose(list_->GetCurSel());
  return true;
}

// An index of -1, which RowIndex gives for a null sender, ends here without effect. The popup is
// hidden before the owner is called, so it is already gone when the search or the service page
// starts.
void SuggestionPopup::Choose(int32_t index) {
  if (!list_ || index < 0 || index >= static_cast<int32_t>(suggestions_.size())) return;
  ShowWindow(false);
  if (index == list_->GetCount() - 1) {
    owner_.ShowServicePage();
  } else {
    owner_.SetSearchTextAndSearch(suggestions_[index].Second, true);
  }
}

intptr_t SuggestionPopup::OnKeyDown(UiMessage& message, bool& handled) {
  switch (message.wParam) {
    case kVkUp:
      SelectPrevious();
      handled = true;
      break;
    case kVkDown:
      SelectNext();
      handled = true;
      break;
    case kVkReturn:
      // Return with no row selected is reported as unhandled.
      handled = ChooseSelected();
      break;
    default:
      break;
  }
  return 0;
}

intptr_t SuggestionPopup::HandleCustomMessage(UiMessage& message, bool& handled) {
  // Filling always adds the last row to suggestions_, so a non-empty vector means that
  // ShowSuggestions ran with results before this message arrived, and the popup must stay.
  if (message.id == kWmHideSuggestions) {
    handled = true;
    if (suggestions_.empty()) ShowWindow(false);  // unless filled meanwhile
  }
  return 0;
}

intptr_t SuggestionPopup::OnSysCommand(UiMessage& message, bool& handled) {
  // Alt+F4 does not close the popup; its owner does.
  if (message.wParam == kScClose) handled = true;
  return 0;
}

void SuggestionPopup::Notify(NotifyEvent& event) {
  switch (event.type) {
    case kNotifyWindowInit:
      // Sent while GTK maps the window, which a hide there does not undo.
      PostMessage(kWmHideSuggestions);
      break;
    case kNotifyMouseEnter:
      // Selects directly instead of through SelectRow, so moving the pointer over rows does not
      // overwrite what the user typed.
      if (const int32_t index = RowIndex(event.sender); index >= 0) list_->SelectItem(index);
      break;
    case kNotifyMouseLeave:
      // Deselects only if this row is still the selected one; a selection that the arrow keys have
      // moved elsewhere survives the leave.
      if (const int32_t index = RowIndex(event.sender); index >= 0 && list_->GetCurSel() == index)
        list_->SelectItem(-1);
      break;
    case kNotifyItemClick:
    case kNotifyItemActivate:
      Choose(RowIndex(event.sender));
      break;
    case kNotifyItemSelect:
      // A selected row shows its tooltip text, an unselected one its markup.
      if (event.sender == list_) {
        // The order of the two calls does not matter, because ShowRowText asks each row whether it
        // is selected.
        ShowRowText(static_cast<int32_t>(event.lParam));
        ShowRowText(static_cast<int32_t>(event.wParam));
      }
      break;
    default:
      break;
  }
}

}  // namespace lumvel
