#pragma once

// Desktop notifications (the balloons of the notification area) through
// libnotify and the desktop's notification service on the session bus.

#include <cstdint>
#include <string>

namespace lumvel {

// Shows a notification with a summary line, a body (may be empty), an icon
// (a themed icon name or an icon file path; may be empty) and a time-out in
// milliseconds (-1: the service's default). False, without any message,
// when no notification service answers; the program goes on without it.
bool ShowDesktopNotification(const std::wstring& summary, const std::wstring& body,
                             const std::wstring& icon = L"", int32_t timeoutMs = -1);

}  // namespace lumvel
