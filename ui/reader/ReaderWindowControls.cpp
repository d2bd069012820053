// Zoom, full screen, keys, the font list and the appearance controls.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "cloud/SyncClient.h"
#include "cloud/SyncMessageSink.h"
#include "database/Database.h"
#include "foundation/StringUtil.h"
#include "foundation/Uuid.h"
#include "sources/SiteRuleStore.h"
#include "ui/browser/ReadingAppearance.h"
#include "ui/kit/FontFamilies.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiKeys.h"
#include "ui/kit/UiListView.h"
#include "ui/reader/ReaderWindow.h"

namespace lumvel {

namespace {

// What a zoom percent shows as: "120%".
constexpr wchar_t kPercentSuffix[] = L"%";
// The two families that head the font list, the default first. Both are
// fontconfig's generic names, which resolve on every desktop.
constexpr wchar_t kDefaultFontName[] = L"Sans";
constexpr wchar_t kSecondFontName[] = L"Serif";
// The lists and what they select when nothing matches the stored value.
constexpr int32_t kFontSizeFallback = 0;
constexpr int32_t kScrollSpeedFallback = 2;
constexpr int32_t kPageTurnFallback = 0;

std::wstring PercentText(int32_t percent) { return IntToString(percent) + kPercentSuffix; }

// The index of the first item of `list` whose tag, in decimal, or (with
// `byText`) whose text equals `value` ignoring case; -1 for none.
int32_t FindItem(UiCombo& list, const std::wstring& value, bool byText) {
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    UiControl* item = list.GetItemAt(i);
    if (item == nullptr) continue;
    const std::wstring text = byText ? item->GetText() : IntToString(static_cast<int32_t>(item->GetTag()));
    if (CompareNoCase(text, value) == 0) return i;
  }
  return -1;
}

// Selects the item matching `value` (see FindItem), else item `fallback`,
// without notifying; the list's text follows.
void SelectMatching(UiCombo* list, const std::wstring& value, bool byText, int32_t fallback) {
  if (list == nullptr) return;
  int32_t index = FindItem(*list, value, byText);
  if (index < 0) index = fallback;
  if (!list->SelectItem(index, false)) return;
  if (UiControl* item = list->GetItemAt(index)) list->SetText(item->GetText());
}

BookshelfDb& Db() { return BookshelfDb::Instance(); }

}  // namespace

bool ReaderWindow::HandleControlMessage(UiMessage& message) {
  switch (message.id) {
    case WM_ZOOM_CHANGED:
      ShowZoomValue(pageZoom_, false);
      return true;
    case WM_FONTS_READY:
      FillFontList();
      return true;
    case WM_ACCOUNT_PROFILE_READY:
      ReloadReadingSettings();
      return true;
    default:
      return false;
  }
}

bool ReaderWindow::SetBookForTesting(const std::wstring& source, const std::wstring& key) {
  auto downloader = std::make_unique<BookDownloader>(this, &SiteRuleStore::Instance());
  const bool found = downloader->LoadFromDatabase(source, key);
  std::unique_ptr<BookDownloader> old;
  {
    CriticalSectionLock guard(downloaderLock_);
    old = std::move(pageDownloader_);
    pageDownloader_ = std::move(downloader);
  }
  old.reset();  // its requests stop outside the lock
  UpdateToolBar(GetVisibleView());
  return found;
}

// ---- Zoom ----

int32_t ReaderWindow::GetBookZoom() {
  CriticalSectionLock guard(downloaderLock_);
  if (!pageDownloader_) return 0;
  return Db().GetBookZoom(pageDownloader_->GetSourceName(), pageDownloader_->GetBookId());
}

bool ReaderWindow::SetBookZoom(int32_t percent) {
  CriticalSectionLock guard(downloaderLock_);
  if (!pageDownloader_) return false;
  return Db().SetBookZoom(pageDownloader_->GetSourceName(), pageDownloader_->GetBookId(), percent);
}

void ReaderWindow::ZoomIn() {
  UiCombo* list = Find<UiCombo>(ReaderControl::ZoomList);
  if (list == nullptr) return;
  int32_t current = GetBookZoom();
  if (current == 0) current = pageZoom_;
  // Neither a stored nor a reported zoom: the pictures are at their size.
  if (current == 0) current = 100;
  if (current >= kMaxZoom) return;
  const int32_t percent = std::clamp(current + kZoomStep, kMinZoom, kMaxZoom);
  SetBookZoom(percent);
  list->SetText(PercentText(percent));
  if (ReaderBrowser* reading = GetReadingBrowser()) reading->SetZoomOnPage(percent);
  ShowZoomValue(percent, true);
}

void ReaderWindow::ZoomOut() {
  UiCombo* list = Find<UiCombo>(ReaderControl::ZoomList);
  if (list == nullptr) return;
  int32_t current = GetBookZoom();
  if (current == 0) current = pageZoom_;
  if (current == 0) current = 100;
  if (current <= kMinZoom) return;
  const int32_t percent = std::clamp(current - kZoomStep, kMinZoom, kMaxZoom);
  SetBookZoom(percent);
  list->SetText(PercentText(percent));
  if (ReaderBrowser* reading = GetReadingBrowser()) reading->SetZoomOnPage(percent);
  ShowZoomValue(percent, true);
}

void ReaderWindow::ShowZoomValue(int32_t percent, bool selectPreset) {
  UiCombo* list = Find<UiCombo>(ReaderControl::ZoomList);
  if (list == nullptr) return;
  const int32_t index = selectPreset ? FindItem(*list, IntToString(percent), false) : -1;
  if (index >= 0 && list->SelectItem(index, false)) {
    if (UiControl* item = list->GetItemAt(index)) list->SetText(item->GetText());
  } else {
    list->SetText(PercentText(percent));
  }
  GetPaintManager().Invalidate();
}

void ReaderWindow::OnPageZoom(float factor) {
  if (!std::isfinite(factor)) return;
  // The factor is a binary fraction: 0.35 arrives as 0.34999..., which is
  // still 35 percent.
  const double percent = std::floor(static_cast<double>(factor) * 100.0 + 1e-3);
  const double clamped = std::clamp(percent, static_cast<double>(kMinZoom),
                                    static_cast<double>(kMaxZoom));
  pageZoom_ = static_cast<int32_t>(clamped);
  if (clamped != percent) {
    if (ReaderBrowser* reading = GetReadingBrowser()) reading->SetZoomOnPage(pageZoom_);
  }
  SendMessage(WM_ZOOM_CHANGED);
}

void ReaderWindow::RefitPage(bool) {
  if (!IsLocalBook()) return;
  ReaderBrowser* reading = GetReadingBrowser();
  if (reading == nullptr) return;
  const int32_t zoom = GetBookZoom();
  if (zoom != 0) {
    ShowZoomValue(zoom, true);
    reading->SetZoomOnPage(zoom);
  } else {
    reading->FitPicturesOnPage(FitWidth());
  }
}

int32_t ReaderWindow::FitWidth() {
  // Without the Part's frame outside the screen a maximised window is as
  // wide as its rectangle.
  const UiRect rect = maximized_ || fullScreenOn_ ? GetWindowRect() : normalRect_;
  return rect.Width() - 1;
}

// ---- Full screen ----

void ReaderWindow::ToggleFullScreen() {
  ReaderBrowser* reading = GetReadingBrowser();
  if (reading == nullptr) return;
  if (fullScreenOn_) {
    fullScreenOn_ = false;
    gtk_window_unfullscreen(GetGtkWindow());
    SetBarsVisible(true);
    if (UiApplication::Instance().HasWindowManager()) {
      // The window manager gives back the rectangle and the maximised state.
      RefitPage(false);
      return;
    }
    // maximized_ and normalRect_ kept the state full screen was entered from.
    const UiRect& back = fullScreenRestoreRect_;
    if (maximized_ && IsZoomed()) {
      const UiRect area = UiApplication::Instance().GetWorkArea(GetGtkWindow());
      SetWindowPos(area.left, area.top, area.Width(), area.Height(), kSwpNoZOrder);
    } else if (back.top < 0 || back.Width() <= 0 || back.Height() <= 0) {
      const UiRect centred = CentredDefaultRect();
      SetWindowPos(centred.left, centred.top, centred.Width(), centred.Height(), kSwpNoZOrder);
    } else {
      SetWindowPos(back.left, back.top, back.Width(), back.Height(), kSwpNoZOrder);
    }
    RefitPage(false);
    return;
  }
  reading->CallPageScript(L"fullScreen", {});
  // From here on the size messages leave normalRect_ and maximized_ alone;
  // a maximised window stays so underneath and comes back maximised.
  fullScreenOn_ = true;
  fullScreenRestoreRect_ = maximized_ ? normalRect_ : GetWindowRect();
  EnterFullScreenLayout();
}

void ReaderWindow::EnterFullScreenLayout() {
  SetBarsVisible(false);
  if (UiContainer* root = Find<UiContainer>(ReaderControl::RootContainer)) {
    root->SetInset(UiRect{0, 0, 0, 0});
  }
  gtk_window_fullscreen(GetGtkWindow());
  // Without a window manager nobody honours the request: the window covers
  // the screen itself.
  if (!UiApplication::Instance().HasWindowManager()) {
    const UiSize screen = UiApplication::Instance().GetScreenSize();
    if (screen.cx > 0 && screen.cy > 0) {
      SetWindowPos(0, 0, screen.cx, screen.cy, kSwpNoZOrder);
    }
  }
  RefitPage(false);
}

void ReaderWindow::SetBarsVisible(bool visible) {
  SetControlVisible(ReaderControl::CaptionRow, visible);
  SetControlVisible(ReaderControl::ToolBar, visible);
  SetControlVisible(ReaderControl::StatusStrip, visible);
  GetPaintManager().Invalidate();
}

// ---- Keys ----

void ReaderWindow::HandleKey(int32_t key) {
  if (key == kVkEscape) {
    if (fullScreenOn_) ToggleFullScreen();
  } else if (key == kVkF11) {
    ToggleFullScreen();
  } else if (key == 'D' && IsModifierKeyDown(kVkControl)) {
    RequestAddToShelf();
  }
}

// ---- Fonts ----

void ReaderWindow::EnumFontsThread(void* data) {
  auto* window = static_cast<ReaderWindow*>(data);
  if (window == nullptr) return;
  for (const std::wstring& name : ListFontFamilies()) window->AddFontName(name);
  // The handle was set before the thread started; the queue drops the
  // message when the window is gone by then.
  lumvel::PostMessage(window->GetHandle(), WM_FONTS_READY);
}

void ReaderWindow::AddFontName(const std::wstring& name) {
  // A leading at sign marks a font's vertical variant.
  const std::wstring plain = !name.empty() && name[0] == L'@' ? name.substr(1) : name;
  if (plain.empty()) return;
  if (std::find(fontNames_.begin(), fontNames_.end(), plain) == fontNames_.end()) {
    fontNames_.push_back(plain);
  }
}

void ReaderWindow::FillFontList() {
  UiCombo* list = Find<UiCombo>(ReaderControl::FontFamilyList);
  if (list == nullptr) return;
  list->RemoveAll();
  auto item = [](const std::wstring& name) {
    auto* element = new UiListTextElement();
    element->SetText(name);
    return element;
  };
  int32_t wide = 0;
  for (const std::wstring& name : fontNames_) {
    if (name == kDefaultFontName || name == kSecondFontName) continue;
    // Names of other scripts (CJK families) come first, Latin ones after.
    if (name[0] <= 0xFF) {
      list->Add(item(name));
    } else {
      list->AddAt(item(name), wide++);
    }
  }
  list->AddAt(item(kSecondFontName), 0);
  list->AddAt(item(kDefaultFontName), 0);
  SelectMatching(list, Db().GetFontFamily(), true, 1);
  list->SetEnabled(true);
  for (ReaderControl id : {ReaderControl::FontSizeList, ReaderControl::ScrollSpeedList,
                           ReaderControl::PageTurnList, ReaderControl::ZoomList}) {
    if (UiControl* control = Find(id)) control->SetEnabled(true);
  }
  if (const auto* options = GetPaintManager().GetOptionGroup(kThemeOptionGroup)) {
    for (UiControl* option : *options) option->SetEnabled(true);
  }
  // A choice made while the lists were not ready did not act: they show
  // what the settings hold.
  SelectStoredSettings();
  controlsReady_ = true;
  syncReadingSettings_ = true;
}

// ---- Appearance lists and theme options ----

void ReaderWindow::SelectStoredSettings() {
  SelectMatching(Find<UiCombo>(ReaderControl::FontSizeList), Db().GetFontSize(), false,
                 kFontSizeFallback);
  SelectMatching(Find<UiCombo>(ReaderControl::ScrollSpeedList), Db().GetScrollSpeed(), false,
                 kScrollSpeedFallback);
  SelectMatching(Find<UiCombo>(ReaderControl::PageTurnList), Db().GetPageTurnInterval(), false,
                 kPageTurnFallback);
  const bool ownColours = !Db().GetBackgroundColor().empty() ||
                          !Db().GetBackgroundImage().empty() || !Db().GetFontColor().empty();
  if (ownColours) {
    SelectThemeOption(L"");
    return;
  }
  const auto* options = GetPaintManager().GetOptionGroup(kThemeOptionGroup);
  if (options == nullptr || options->empty()) return;
  const std::wstring theme = Db().GetTheme();
  UiControl* chosen = options->front();
  for (UiControl* option : *options) {
    if (option->GetUserData() == theme) {
      chosen = option;
      break;
    }
  }
  chosen->Select(true, false);
}

void ReaderWindow::OnListItemSelected(NotifyEvent& event) {
  auto* list = event.sender != nullptr ? event.sender->As<UiCombo>() : nullptr;
  if (list == nullptr) return;
  UiControl* item = list->GetItemAt(static_cast<int32_t>(event.wParam));
  if (item == nullptr) return;
  list->SetText(item->GetText());
  ReaderBrowser* reading = GetReadingBrowser();
  if (reading == nullptr || !controlsReady_) return;
  const int32_t tag = static_cast<int32_t>(item->GetTag());
  switch (static_cast<ReaderControl>(list->GetId())) {
    case ReaderControl::FontFamilyList:
      ApplyFontFamily(item->GetText(), *reading);
      break;
    case ReaderControl::FontSizeList:
      ApplyFontSize(tag, *reading);
      break;
    case ReaderControl::ScrollSpeedList:
      ApplyScrollSpeed(tag, *reading);
      break;
    case ReaderControl::PageTurnList:
      ApplyPageTurnInterval(IntToString(tag), *reading);
      break;
    case ReaderControl::ZoomList:
      SetBookZoom(tag);
      if (tag != 0) {
        reading->SetZoomOnPage(tag);
      } else if (IsLocalBook()) {
        reading->FitPicturesOnPage(FitWidth());
      }
      // The zoom is the book's, not a reading setting.
      return;
    default:
      return;
  }
  if (syncReadingSettings_) StartSettingsSync();
}

void ReaderWindow::OnListItemActivated(NotifyEvent& event) {
  UiControl* item = event.sender;
  auto* element = item != nullptr ? item->As<UiListTextElement>() : nullptr;
  if (element == nullptr) return;
  auto* list = dynamic_cast<UiCombo*>(element->GetOwner());
  if (list == nullptr || list->GetId() != static_cast<int32_t>(ReaderControl::ZoomList)) return;
  list->SetText(element->GetText());
  ReaderBrowser* reading = GetReadingBrowser();
  if (reading == nullptr || !controlsReady_) return;
  const int32_t tag = static_cast<int32_t>(element->GetTag());
  const int32_t stored = GetBookZoom();
  if (tag != 0) {
    if (tag != stored) SetBookZoom(tag);
    reading->SetZoomOnPage(tag);
  } else if (stored != 0) {
    SetBookZoom(0);
    if (IsLocalBook()) reading->FitPicturesOnPage(FitWidth());
  }
}

void ReaderWindow::OnThemeSelected(NotifyEvent& event) {
  auto* option = event.sender != nullptr ? event.sender->As<UiOption>() : nullptr;
  if (option == nullptr || option->GetGroup() != kThemeOptionGroup || !option->IsSelected()) {
    return;
  }
  if (!controlsReady_ || !ApplyReadingTheme(option->GetUserData())) return;
  if (syncReadingSettings_) StartSettingsSync();
}

bool ReaderWindow::ApplyReadingTheme(const std::wstring& theme) {
  ReaderBrowser* reading = GetReadingBrowser();
  if (reading == nullptr) return false;
  // The theme's colours replace any of the reader's own.
  ApplyBackgroundColor(L"", *reading);
  ApplyBackgroundImage(L"", *reading);
  ApplyFontColor(L"", *reading);
  ApplyTheme(theme, *reading);
  return true;
}

void ReaderWindow::SelectThemeOption(const std::wstring& value) {
  if (value.empty()) {
    if (UiControl* selected = GetPaintManager().GetSelectedOption(kThemeOptionGroup)) {
      selected->Select(false, false);
    }
    return;
  }
  const auto* options = GetPaintManager().GetOptionGroup(kThemeOptionGroup);
  if (options == nullptr) return;
  for (UiControl* option : *options) {
    if (option->GetUserData() == value) {
      option->Select(true, false);
      return;
    }
  }
}

void ReaderWindow::ReloadReadingSettings() {
  syncReadingSettings_ = false;
  // The selections are made without notifications: the page gets the
  // settings below, in the order a freshly loaded page gets them.
  SelectMatching(Find<UiCombo>(ReaderControl::FontFamilyList), Db().GetFontFamily(), true, 0);
  SelectStoredSettings();
  if (ReaderBrowser* reading = GetReadingBrowser()) ApplyStoredAppearance(*reading);
  SetControlVisible(ReaderControl::ReaderSwitchMark, Db().GetReaderSwitch() == kSettingOnText);
  GetPaintManager().Invalidate();
  // Settings arriving before the font list is filled stay unsent as well.
  syncReadingSettings_ = controlsReady_;
}

void ReaderWindow::StartSettingsSync() {
  Db().SetSettingsRevision(NewUuidString());
  SyncClient::Instance().UploadReaderSettings();
}

}  // namespace lumvel
