#pragma once

// The drop-down list of search suggestions under the main window's search
// box. The owner creates it once (parent = its window, empty title, style
// kSuggestionPopupStyle, kSuggestionPopupExStyle, at 0,0, 1 x 1); the first
// showing hides it again, and ShowSuggestions fills, places and shows it.
// One row per suggestion shows its text with the typed keyword highlighted
// (every service text is escaped before markup is added); a last row names
// the typed text and opens the owner's service page. Hover and the arrow
// keys select rows (wrapping at both ends), the arrows copy a suggestion
// into the owner's search box, and a click or Return chooses a row. The
// list is built in code (no layout). User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Records.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

class UiListView;

inline constexpr uint32_t kSuggestionPopupStyle = 0x96000000u;  // popup, visible, clip siblings
inline constexpr uint32_t kSuggestionPopupExStyle = kWsExToolWindow;

// Looks of the rows and the list (pixels, ARGB).
inline constexpr int32_t kSuggestionRowHeight = 26;
inline constexpr int32_t kSuggestionRowSpacing = 1;
inline constexpr int32_t kSuggestionListInset = 1;
inline constexpr int32_t kSuggestionMinWidth = 264;

// What the popup asks of the window that owns it (the main window).
class SuggestionPopupOwner {
 public:
  virtual ~SuggestionPopupOwner() = default;
  // Search box := text, requesting no suggestions for the change; when
  // `search` is set, an exact search for the text starts.
  virtual void SetSearchTextAndSearch(const std::wstring& text, bool search) = 0;
  // Shows the owner's fixed service page (the last row was chosen).
  virtual void ShowServicePage() = 0;
};

class SuggestionPopup : public UiWindow {
 public:
  explicit SuggestionPopup(SuggestionPopupOwner& owner) : owner_(owner) {}
  std::wstring GetWindowClassName() const override { return L"LumvelSuggestionPopup"; }

  // Replaces the rows with `suggestions` (Second: the suggestion text,
  // Third: an extra text shown after it, may be empty) and the last row for
  // `keyword`; none hides the popup. Places the popup's top-left corner at
  // (x - 8, y - 2), at least kSuggestionMinWidth wide and as wide as the
  // longest tooltip, as high as its rows with the spacing below each;
  // shows it without taking the focus when `show` is set.
  void ShowSuggestions(const std::vector<StringTriple>& suggestions, int32_t x, int32_t y,
                       bool show, const std::wstring& keyword);
  // The Up / Down keys: the previous / next row, wrapping at both ends
  // (with none selected Down selects the first row, Up the last). A
  // suggestion row's text goes into the owner's search box.
  void SelectPrevious();
  void SelectNext();
  // What a click on the selected row does (Return); false when no row is
  // selected.
  bool ChooseSelected();

  // The rows as shown: every suggestion, then the last row.
  const std::vector<StringTriple>& GetSuggestions() const { return suggestions_; }
  const std::wstring& GetKeyword() const { return keyword_; }
  UiListView* GetList() const { return list_; }
  // The text of the last row for `keyword` (a fixed prefix, the keyword and
  // the program's title).
  std::wstring LastRowText(const std::wstring& keyword) const;

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  intptr_t OnKeyDown(UiMessage& message, bool& handled) override;
  intptr_t OnSysCommand(UiMessage& message, bool& handled) override;
  intptr_t HandleCustomMessage(UiMessage& message, bool& handled) override;
  void Notify(NotifyEvent& event) override;

 private:
  // One shown row's two texts: the highlighted markup and the tooltip.
  struct RowTexts {
    std::wstring markup;
    std::wstring toolTip;
  };
  void SelectRow(int32_t index);
  // Row `index` shows its tooltip text while selected, else its markup.
  void ShowRowText(int32_t index);
  void Choose(int32_t index);
  int32_t RowIndex(UiControl* row) const;

  SuggestionPopupOwner& owner_;
  UiListView* list_ = nullptr;
  std::vector<StringTriple> suggestions_;
  std::vector<RowTexts> rowTexts_;
  std::wstring keyword_;
};

}  // namespace lumvel
