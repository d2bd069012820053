#pragma once

// NewsPopup: a small borderless popup (layout NewsPopup.xml) that slides up
// from the bottom-right corner of the work area to show one shelf book with
// new chapters: cover, title, newest chapter and an open button. Its owner
// creates it once, hidden (no parent, WS_POPUP, WS_EX_TOOLWINDOW |
// WS_EX_TOPMOST), adds the news items, sets the current index, then calls
// ShowCurrent and SlideIn.
//
// Shown, it checks the pointer every 200 ms: over the popup it stays; away
// from it, it slides out 5 s later. The close button hides it at once; the
// open button tells the listener first. A hidden popup runs no timer.
// User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/kit/LayoutBuilder.h"
#include "ui/kit/UiWindow.h"
#include "ui/popups/NewsPopupListener.h"

namespace lumvel {

enum class NewsPopupControl : int32_t {
  Close = 100,
  Cover = 101,
  Title = 102,
  Chapter = 103,
  Open = 104,
};

// Window timers of the popup.
inline constexpr uint32_t kTimerNewsSlideIn = 1001;  // every kNewsSlideMs
inline constexpr uint32_t kTimerNewsHide = 1002;     // one shot, kNewsHideMs
inline constexpr uint32_t kTimerNewsHover = 1003;    // every kNewsHoverMs
inline constexpr uint32_t kNewsSlideMs = 10;
inline constexpr uint32_t kNewsHideMs = 5000;
inline constexpr uint32_t kNewsHoverMs = 200;
// Pixels per slide-in tick and per slide-out step.
inline constexpr int32_t kNewsSlideInStep = 10;
inline constexpr int32_t kNewsSlideOutStep = 2;

struct NewsRecord {
  std::wstring sourceName;
  std::wstring bookKey;
  std::wstring title;
  std::wstring coverPicture;  // an image description for the cover control
  std::wstring chapterTitle;  // the newest chapter
};

// The layout element of the cover control: a picture scaled to fit.
inline constexpr wchar_t kNewsCoverClass[] = L"NewsCover";

class NewsPopup : public UiWindow, public CreateControlCallback {
 public:
  NewsPopup() = default;
  std::wstring GetWindowClassName() const override { return L"LumvelNewsPopup"; }

  // The owner's listener (not owned; null for none).
  void SetListener(NewsPopupListener* listener) { listener_ = listener; }

  // Appends an item (the arguments in the owner's order).
  void AddNews(const std::wstring& sourceName, const std::wstring& coverPicture,
               const std::wstring& bookKey, const std::wstring& title,
               const std::wstring& chapterTitle);
  const std::vector<NewsRecord>& GetItems() const { return items_; }
  void ClearItems() { items_.clear(); }
  // The item ShowCurrent shows; -1 for none.
  void SetCurrentIndex(int32_t index) { current_ = index; }
  int32_t GetCurrentIndex() const { return current_; }

  // Fills the controls from the current item (texts as plain text, never
  // markup). False, controls unchanged, when the index names no item.
  bool ShowCurrent();
  const std::wstring& GetCurrentSourceName() const { return currentSource_; }
  const std::wstring& GetCurrentBookKey() const { return currentKey_; }

  // Shows the popup, without taking the focus, at the bottom-right corner
  // of its monitor's work area with no height and slides it up to the
  // layout's height (ceil(height / 10) ticks of 10 ms); starts again from
  // no height when it is shown already. The pointer check starts.
  void SlideIn();

  // The popup's height as the slide left it (0 when hidden).
  int32_t GetSlideHeight() const { return height_; }
  bool IsHideArmed() const { return hideArmed_; }

  // Hiding, by the popup itself or by its owner, stops every timer and
  // drops the height to 0.
  void ShowWindow(bool show = true, bool takeFocus = true) override;

  void Notify(NotifyEvent& event) override;
  // CreateControlCallback: the cover control.
  UiControl* CreateControl(const std::wstring& className) override;

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  intptr_t OnTimer(UiMessage& message, bool& handled) override;

 private:
  // Moves the window to `height` with its bottom edge at bottom_.
  void PlaceAtHeight(int32_t height);
  void OnHoverCheck();
  void SlideOut();

  std::vector<NewsRecord> items_;
  int32_t current_ = -1;
  std::wstring currentSource_;
  std::wstring currentKey_;
  NewsPopupListener* listener_ = nullptr;
  bool hideArmed_ = false;
  int32_t height_ = 0;
  int32_t left_ = 0;
  int32_t bottom_ = 0;
};

}  // namespace lumvel
