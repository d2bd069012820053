/*
 * Drives a toast's opacity as a small state machine on window timers: fade in, stay visible, fade
 * out, hide. Each timer handler starts its successor, and the pointer handlers interrupt that
 * chain and resume it. alpha_ is shared by all the phases, so a phase that is cut short hands its
 * current opacity to the next. LoadPage must succeed before FadeIn does anything, and hiding goes
 * through the ShowWindow override, which resets the chain.
 */
#include "ui/popups/WebToast.h"

#include <algorithm>

#include "ui/browser/BrowserElements.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControl.h"

namespace lumvel {

gboolean WebToast::OnCrossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  // Moving onto the page inside the toast is no crossing of the toast.
  if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
  auto* self = static_cast<WebToast*>(data);
  if (event->type == GDK_ENTER_NOTIFY) {
    self->OnPointerEnter();
  } else {
    self->OnPointerLeave();
  }
  // FALSE lets GTK pass the event on to further handlers.
  return FALSE;
}

intptr_t WebToast::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  RegisterBrowserElements();
  if (!CreateFromLayout(L"WebToast.xml")) return -1;
  if (PageBrowser* browser = Browser()) browser->SetHost(this);
  GtkWidget* window = GTK_WIDGET(GetGtkWindow());
  // GTK delivers crossing events only for the masks a widget asks for, so this belongs with the
  // two connections below.
  gtk_widget_add_events(window, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(window, "enter-notify-event", G_CALLBACK(OnCrossing), this);
  g_signal_connect(window, "leave-notify-event", G_CALLBACK(OnCrossing), this);
  ResizeToLayout();
  ApplyAlpha(alpha_);
  return 0;
}

// OnDestroy may have done this already. A second run finds no handler to disconnect and a host
// that is no longer this toast.
WebToast::~WebToast() { ForgetBrowser(); }

intptr_t WebToast::OnDestroy(UiMessage&, bool&) {
  ForgetBrowser();
  StopTimers();
  return 0;
}

void WebToast::ForgetBrowser() {
  if (GtkWindow* window = GetGtkWindow())
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(OnCrossing), this);
  if (PageBrowser* browser = Browser()) {
    // Compared first, so that a host set by someone else is not dropped.
    if (browser->GetHost() == this) browser->SetHost(nullptr);
  }
}

PageBrowser* WebToast::Browser() {
  UiControl* control = GetPaintManager().FindControl(WebToastControl::Browser);
  return control ? static_cast<PageBrowser*>(control->Cast(kTypePageBrowser)) : nullptr;
}

bool WebToast::LoadPage(const std::wstring& address) {
  PageBrowser* browser = Browser();
  // Overwritten on each call: a failed load blocks FadeIn even if an earlier page had loaded.
  pageLoaded_ = browser && !address.empty() && browser->Navigate(address);
  return pageLoaded_;
}

bool WebToast::FadeIn() {
  if (!IsWindow() || !pageLoaded_) return false;
  KillTimer(kTimerToastShow);
  KillTimer(kTimerToastFadeOut);
  KillTimer(kTimerToastHover);
  // Starts from the current alpha, not from 0. A fade-out caught at 120 needs (255 - 120) / 3 = 45
  // steps back to opaque, against 85 from transparent.
  ApplyAlpha(alpha_);
  ShowWindow(true, false);
  SetTimer(kTimerToastFadeIn, kToastFadeMs);
  return true;
}

void WebToast::ApplyAlpha(int32_t alpha) {
  // Steps may overshoot, as with 250 + 10; clamping lets the end tests in OnTimer hold and keeps
  // the cast to eight bits from wrapping.
  alpha_ = std::clamp(alpha, 0, 255);
  SetOpacity(static_cast<uint8_t>(alpha_));
}

void WebToast::StopTimers() {
  for (uint32_t id : {kTimerToastShow, kTimerToastFadeIn, kTimerToastFadeOut, kTimerToastHover})
    KillTimer(id);
}

void WebToast::ShowWindow(bool show, bool takeFocus) {
  if (!show) {
    StopTimers();
    hover_ = false;
    ApplyAlpha(0);
  }
  UiWindow::ShowWindow(show, takeFocus);
}

intptr_t WebToast::OnTimer(UiMessage& message, bool& handled) {
  handled = true;
  switch (static_cast<uint32_t>(message.wParam)) {
    case kTimerToastFadeIn:
      ApplyAlpha(alpha_ + kToastFadeStep);
      if (alpha_ >= 255) {
        KillTimer(kTimerToastFadeIn);
        // Under the pointer the toast waits until the pointer leaves.
        if (!hover_) SetTimer(kTimerToastShow, kToastShowMs);
      }
      break;
    case kTimerToastShow:
      // Window timers repeat until killed, so this one is stopped on its first tick.
      KillTimer(kTimerToastShow);
      SetTimer(kTimerToastFadeOut, kToastFadeMs);
      break;
    case kTimerToastFadeOut:
      ApplyAlpha(alpha_ - kToastFadeStep);
      // The override also kills the fade-out timer that is running here.
      if (alpha_ <= 0) ShowWindow(false);
      break;
    case kTimerToastHover:
      ApplyAlpha(alpha_ + kToastHoverStep);
      if (alpha_ >= 255) KillTimer(kTimerToastHover);
      break;
    default:
      handled = false;
      break;
  }
  return 0;
}

void WebToast::OnPointerEnter() {
  if (!IsVisible() || hover_) return;
  hover_ = true;
  // Fading in goes on to opaque by itself; a fade-out or the visible time
  // gives way to the way back to opaque.
  KillTimer(kTimerToastShow);
  // KillTimer's result tells whether a fade-out was under way. At full opacity with no fade
  // running, no timer is started, and the toast simply stays until the pointer leaves.
  if (KillTimer(kTimerToastFadeOut) || (!HasTimer(kTimerToastFadeIn) && alpha_ < 255))
    SetTimer(kTimerToastHover, kToastFadeMs);
}

void WebToast::OnPointerLeave() {
  if (!hover_ || !IsVisible()) return;
  // A leave between the toast's own controls is no leave of the toast.
  const UiRect rect = GetWindowRect();
  if (rect.Contains(UiApplication::Instance().GetCursorPos())) return;
  hover_ = false;
  KillTimer(kTimerToastHover);
  if (HasTimer(kTimerToastFadeIn)) return;  // its end starts the visible time
  // The way back to opaque may have been cut off halfway, so the visible time starts from full
  // opacity.
  ApplyAlpha(255);
  SetTimer(kTimerToastShow, kToastShowMs);
}

void WebToast::OnPageRequest3() { ShowWindow(false); }

}  // namespace lumvel
