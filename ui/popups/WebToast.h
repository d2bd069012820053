#pragma once

// WebToast: a small borderless layered popup that shows a page of the
// product's service (layout WebToast.xml, a PageBrowser as control 100). Its
// owner creates it once, hidden (WS_POPUP, kWebToastExStyle), places it at
// the bottom right of the work area, then calls LoadPage and FadeIn: the
// toast fades in over 85 steps of 10 ms, stays 30 s and fades out over 85
// steps, then hides and waits for the next showing. The page closes it with
// window.external.ClosePage(). While the pointer is over the toast it
// returns to full opacity and waits; leaving it starts the 30 s again.
//
// Only one fade timer runs at a time, the alpha stays within 0..255 and a
// hidden toast runs no timer. User-interface thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "ui/browser/PageBrowser.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

enum class WebToastControl : int32_t {
  Browser = 100,
};

// Extended style of the toast: no activate, layered, tool window, topmost.
inline constexpr uint32_t kWebToastExStyle = 0x08080088u;

// Window timers of the toast.
inline constexpr uint32_t kTimerToastShow = 2000;     // visible time, one tick
inline constexpr uint32_t kTimerToastFadeIn = 2001;   // every kToastFadeMs
inline constexpr uint32_t kTimerToastFadeOut = 2002;  // every kToastFadeMs
inline constexpr uint32_t kTimerToastHover = 2003;    // back to opaque, every kToastFadeMs
inline constexpr uint32_t kToastShowMs = 30000;
inline constexpr uint32_t kToastFadeMs = 10;
// Alpha steps of the fades and of the way back to opaque.
inline constexpr int32_t kToastFadeStep = 3;
inline constexpr int32_t kToastHoverStep = 10;

class WebToast : public UiWindow, public PageCallback {
 public:
  WebToast() = default;
  // The browser control outlives the window for a moment (the toolkit's
  // delayed clean-up): it is told to forget the toast first.
  ~WebToast() override;
  std::wstring GetWindowClassName() const override { return L"LumvelWebToast"; }

  // Navigates the browser to `address` (a service page). False, and the
  // toast will not fade in, when the address is empty (the service is not
  // set up), not a page the browser may show, or the layout has no browser.
  bool LoadPage(const std::wstring& address);
  // Shows the toast without taking the focus at the current alpha and fades
  // it in; a running fade-out or visible time is stopped first. False, and
  // nothing shown, before a page was loaded.
  bool FadeIn();

  // The whole-window alpha the toast last applied (0..255).
  int32_t GetAlpha() const { return alpha_; }
  bool IsHovered() const { return hover_; }
  // The pointer entered / left the toast's window (its crossing events
  // call these). A leave while the pointer is still inside the window is
  // ignored.
  void OnPointerEnter();
  void OnPointerLeave();

  // Hiding, by the toast itself or by its owner, stops every timer and
  // drops the alpha to 0, so the next FadeIn starts from transparent.
  void ShowWindow(bool show = true, bool takeFocus = true) override;

  // PageCallback: ClosePage() hides the toast; nothing else is used.
  void OnPageRequest3() override;

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  intptr_t OnTimer(UiMessage& message, bool& handled) override;
  intptr_t OnDestroy(UiMessage& message, bool& handled) override;

 private:
  static gboolean OnCrossing(GtkWidget* widget, GdkEventCrossing* event, gpointer data);
  PageBrowser* Browser();
  // Unhooks the toast from its window's events and its browser control.
  void ForgetBrowser();
  void ApplyAlpha(int32_t alpha);
  void StopTimers();

  bool hover_ = false;
  int32_t alpha_ = 0;
  bool pageLoaded_ = false;
};

}  // namespace lumvel
