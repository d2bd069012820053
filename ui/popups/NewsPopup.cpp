/*
 * Keeps a list of book updates and slides a window up from the screen corner to present one of
 * them. ShowCurrent copies the chosen record into the controls and remembers its source and key,
 * which a click on the open button later hands to the listener. SlideIn starts two of three window
 * timers, and OnTimer drives the growth, the pointer check and the delayed hiding from there.
 * PlaceAtHeight keeps height_ in step with the slide, and hideArmed_ records whether the countdown
 * is running.
 */
#include "ui/popups/NewsPopup.h"

#include <algorithm>

#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControl.h"

namespace lumvel {
namespace {

constexpr wchar_t kTitleFormatBefore[] = L"《";
constexpr wchar_t kTitleFormatAfter[] = L"》有更新";
constexpr wchar_t kChapterFormatBefore[] = L"最新章节：";

constexpr uint32_t kPlaceFlags = kSwpNoZOrder | kSwpNoActivate;

// The cover: a picture of any size drawn scaled to fit the control's fixed
// size, keeping its proportions, so a large cover file cannot stretch the
// popup.
class NewsCover : public UiControl {
 public:
  NewsCover() : UiControl(NoWidget{}) { SetWidget(gtk_image_new()); }
  std::wstring GetClassName() const override { return kNewsCoverClass; }

 protected:
  void UpdateImage() override {
    // The cast holds because the constructor made the widget with gtk_image_new.
    GtkImage* view = GTK_IMAGE(GetWidget());
    const int32_t width = GetFixedWidth();
    const int32_t height = GetFixedHeight();
    GdkPixbuf* picture =
        GetImage().empty() ? nullptr : UiApplication::Instance().GetImage(GetImage());
    if (!picture || width <= 0 || height <= 0) {
      gtk_image_clear(view);
      return;
    }
    // The smaller ratio wins, so both sides fit. A 400x300 picture in a 100x150 control gives
    // min(0.25, 0.5) = 0.25 and is drawn at 100x75.
    const double scale = std::min(static_cast<double>(width) / gdk_pixbuf_get_width(picture),
                                  static_cast<double>(height) / gdk_pixbuf_get_height(picture));
    // Truncation can reach 0 for a very flat or narrow picture, and GdkPixbuf needs sides of at
    // least 1: 1000x2 at scale 0.1 gives 100x0, raised to 100x1.
    const int scaledWidth = std::max(1, static_cast<int>(gdk_pixbuf_get_width(picture) * scale));
    const int scaledHeight = std::max(1, static_cast<int>(gdk_pixbuf_get_height(picture) * scale));
    GdkPixbuf* scaled =
        gdk_pixbuf_scale_simple(picture, scaledWidth, scaledHeight, GDK_INTERP_BILINEAR);
    gtk_image_set_from_pixbuf(view, scaled);
    // The image widget holds its own reference, so the one from scaling is released here. Scaling
    // returns null when memory runs out, which leaves the widget empty.
    if (scaled) g_object_unref(scaled);
  }
};

}  // namespace

UiControl* NewsPopup::CreateControl(const std::wstring& className) {
  return className == kNewsCoverClass ? new NewsCover() : nullptr;
}

intptr_t NewsPopup::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  if (!CreateFromLayout(L"NewsPopup.xml", this)) return -1;
  ResizeToLayout();
  return 0;
}

void NewsPopup::AddNews(const std::wstring& sourceName, const std::wstring& coverPicture,
                        const std::wstring& bookKey, const std::wstring& title,
                        const std::wstring& chapterTitle) {
  // The record's field order differs from the parameter order: the cover comes second as an
  // argument but fourth in the record. All five are strings, so the compiler would not notice a
  // swap.
  items_.push_back(NewsRecord{sourceName, bookKey, title, coverPicture, chapterTitle});
}

bool NewsPopup::ShowCurrent() {
  if (current_ < 0 || static_cast<size_t>(current_) >= items_.size()) return false;
  const NewsRecord& item = items_[static_cast<size_t>(current_)];
  // Copies, so that a later click still reports the book on display after ClearItems or
  // SetCurrentIndex.
  currentSource_ = item.sourceName;
  currentKey_ = item.bookKey;
  PaintManager& manager = GetPaintManager();
  if (UiControl* title = manager.FindControl(NewsPopupControl::Title))
    title->SetText(kTitleFormatBefore + item.title + kTitleFormatAfter);
  if (UiControl* chapter = manager.FindControl(NewsPopupControl::Chapter))
    chapter->SetText(kChapterFormatBefore + item.chapterTitle);
  if (UiControl* cover = manager.FindControl(NewsPopupControl::Cover))
    cover->SetImage(item.coverPicture);
  return true;
}

void NewsPopup::PlaceAtHeight(int32_t height) {
  // Stores the requested height, not the clamped one. SlideIn passes 0, the window gets one pixel,
  // and the first tick still counts from 0 to 10.
  height_ = height;
  const int32_t width = GetPaintManager().GetInitSize().cx;
  // A window has at least one pixel of height.
  SetWindowPos(left_, bottom_ - std::max(height, 1), width, std::max(height, 1), kPlaceFlags);
}

void NewsPopup::SlideIn() {
  if (!IsWindow()) return;
  const UiRect area = UiApplication::Instance().GetWorkArea(GetGtkWindow());
  left_ = area.right - GetPaintManager().GetInitSize().cx;
  bottom_ = area.bottom;
  // A countdown left from an earlier showing would otherwise hide the popup early. The flag is
  // cleared with it, so the next pointer check can arm a new one.
  KillTimer(kTimerNewsHide);
  hideArmed_ = false;
  // Placed before it is shown, so the popup does not appear at its previous position or height.
  PlaceAtHeight(0);
  ShowWindow(true, false);
  SetTimer(kTimerNewsSlideIn, kNewsSlideMs);
  SetTimer(kTimerNewsHover, kNewsHoverMs);
}

void NewsPopup::OnHoverCheck() {
  KillTimer(kTimerNewsHover);
  if (GetWindowRect().Contains(UiApplication::Instance().GetCursorPos())) {
    KillTimer(kTimerNewsHide);
    hideArmed_ = false;
  } else if (!hideArmed_) {
    // Armed once per absence: the flag keeps the following checks, 200 ms apart, from setting the
    // countdown again while the pointer stays away.
    SetTimer(kTimerNewsHide, kNewsHideMs);
    hideArmed_ = true;
  }
  SetTimer(kTimerNewsHover, kNewsHoverMs);
}

void NewsPopup::SlideOut() {
  KillTimer(kTimerNewsSlideIn);
  // Runs to its end within one call, without a timer. From height 100 the steps are 98, 96 and so
  // on down to 4; the next value, 2, ends the loop and the window is hidden.
  for (int32_t height = height_ - kNewsSlideOutStep; height >= 3; height -= kNewsSlideOutStep)
    PlaceAtHeight(height);
  ShowWindow(false);
}

void NewsPopup::ShowWindow(bool show, bool takeFocus) {
  if (!show) {
    for (uint32_t id : {kTimerNewsSlideIn, kTimerNewsHide, kTimerNewsHover}) KillTimer(id);
    hideArmed_ = false;
    height_ = 0;
  }
  UiWindow::ShowWindow(show, takeFocus);
}

intptr_t NewsPopup::OnTimer(UiMessage& message, bool& handled) {
  handled = true;
  switch (static_cast<uint32_t>(message.wParam)) {
    case kTimerNewsSlideIn: {
      const int32_t full = GetPaintManager().GetInitSize().cy;
      int32_t height = height_ + kNewsSlideInStep;
      // The last step is cut to the layout's height. With a height of 95 the ticks give 10 to 90,
      // then 100 becomes 95 and the timer stops.
      if (height >= full) {
        KillTimer(kTimerNewsSlideIn);
        height = full;
      }
      PlaceAtHeight(height);
      break;
    }
    case kTimerNewsHide:
      // Stopping the timer in its own handler is what makes it fire once.
      KillTimer(kTimerNewsHide);
      hideArmed_ = false;
      SlideOut();
      break;
    case kTimerNewsHover:
      OnHoverCheck();
      break;
    default:
      handled = false;
      break;
  }
  return 0;
}

void NewsPopup::Notify(NotifyEvent& event) {
  if (event.type != kNotifyClick || !event.sender) return;
  const int32_t id = event.sender->GetId();
  if (id == ControlId(NewsPopupControl::Open)) {
    // Called while the popup is still visible and its source and key are set.
    if (listener_) listener_->OnNewsChosen(this, currentSource_, currentKey_);
    ShowWindow(false);
  } else if (id == ControlId(NewsPopupControl::Close)) {
    ShowWindow(false);
  }
}

}  // namespace lumvel
