/*
 * Puts one application indicator on the desktop and keeps it in step with the object that owns it.
 * Add builds the indicator, hooks up its menu and makes it active; Remove takes these steps back,
 * and the destructor relies on it. The indicator pointer doubles as the "added" flag, which Add,
 * Remove and SetTitle test first. Whether a host shows the icon is learnt only from the connection
 * signal, apart from the reset in Remove.
 */
#include "ui/kit/TrayIcon.h"

#include <libayatana-appindicator/app-indicator.h>

#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"

namespace lumvel {

TrayIcon::TrayIcon() = default;

TrayIcon::~TrayIcon() { Remove(); }

bool TrayIcon::Add(const std::wstring& appId, const std::wstring& icon, const std::wstring& title,
                   std::unique_ptr<UiMenuWindow> menu, int32_t activateCommand) {
  // The menu is passed by value, so a refused call still destroys it.
  if (indicator_ || !menu) return false;
  menu_ = std::move(menu);
  // An icon file is given by its folder as a theme path and its name.
  std::string iconName = WideToUtf8(icon);
  std::string themePath;
  if (IsAbsolutePath(icon)) {
    themePath = WideToUtf8(ParentFolder(icon));
    iconName = WideToUtf8(GetFileTitlePart(icon));
  }
  AppIndicator* indicator =
      themePath.empty() ? app_indicator_new(WideToUtf8(appId).c_str(), iconName.c_str(),
                                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                        : app_indicator_new_with_path(WideToUtf8(appId).c_str(), iconName.c_str(),
                                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                      themePath.c_str());
  if (!indicator) {
    menu_.reset();
    return false;
  }
  indicator_ = indicator;
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(OnConnectionChanged), this);
  app_indicator_set_menu(indicator, menu_->GetGtkMenu());
  if (activateCommand) {
    if (UiMenuItem* item = menu_->FindItem(activateCommand)) {
      app_indicator_set_secondary_activate_target(indicator, item->GetWidget());
    }
  }
  // Comes after indicator_ is set, because SetTitle passes the text on only when an indicator
  // exists.
  SetTitle(title);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return true;
}

void TrayIcon::Remove() {
  if (!indicator_) return;
  auto* indicator = static_cast<AppIndicator*>(indicator_);
  // The handler holds a bare pointer to this object, so it must go even if someone else still
  // keeps the indicator alive.
  g_signal_handlers_disconnect_by_data(indicator, this);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(indicator);
  indicator_ = nullptr;
  connected_ = false;
  menu_.reset();
}

void TrayIcon::SetTitle(const std::wstring& title) {
  title_ = title.substr(0, kMaxTitle);
  if (indicator_)
    app_indicator_set_title(static_cast<AppIndicator*>(indicator_), WideToUtf8(title_).c_str());
}

void TrayIcon::OnConnectionChanged(void*, gboolean connected, gpointer data) {
  static_cast<TrayIcon*>(data)->connected_ = connected;
}

}  // namespace lumvel
