/*
 * Initialises libnotify when first needed, then creates, shows and releases one notification per
 * call, returning false if initialising, creating or showing fails.
 */
#include "ui/kit/DesktopNotification.h"

#include <libnotify/notify.h>

#include "foundation/TextConvert.h"

namespace lumvel {

bool ShowDesktopNotification(const std::wstring& summary, const std::wstring& body,
                             const std::wstring& icon, int32_t timeoutMs) {
  if (!notify_is_initted() && !notify_init("lumvel")) return false;
  const std::string iconName = WideToUtf8(icon);
  NotifyNotification* notification = notify_notification_new(
      WideToUtf8(summary).c_str(), body.empty() ? nullptr : WideToUtf8(body).c_str(),
      iconName.empty() ? nullptr : iconName.c_str());
  if (!notification) return false;
  // Every negative time-out means the service's default; 0 passes through, which libnotify takes
  // as never expiring.
  notify_notification_set_timeout(notification, timeoutMs < 0 ? NOTIFY_EXPIRES_DEFAULT : timeoutMs);
  GError* error = nullptr;
  const bool shown = notify_notification_show(notification, &error);
  if (error) g_error_free(error);
  g_object_unref(notification);
  return shown;
}

}  // namespace lumvel
