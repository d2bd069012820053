#pragma once

// Window messages: posted from any thread into one process-wide FIFO and
// delivered in order on the user-interface thread by the GLib main loop, or
// sent directly on the user-interface thread. A message posted to a window
// that is gone (or goes before delivery) is dropped and its payload freed:
// payloads travel as owned objects, never as raw pointers that a receiver
// must remember to free.

#include <cstdint>
#include <memory>
#include <utility>

#include "ui/kit/UiDefs.h"

namespace lumvel {

// Base of every payload a posted message carries.
struct UiPayload {
  virtual ~UiPayload() = default;
};

// A payload holding one value (a book id text, a result record, ...).
template <typename T>
struct UiValuePayload : UiPayload {
  explicit UiValuePayload(T v) : value(std::move(v)) {}
  T value;
};

// One message as a window's handler receives it.
struct UiMessage {
  uint32_t id = 0;
  intptr_t wParam = 0;
  intptr_t lParam = 0;
  std::unique_ptr<UiPayload> payload;

  // The payload as T, or null when there is none or it is of another type.
  template <typename T>
  T* PayloadAs() const {
    return dynamic_cast<T*>(payload.get());
  }
};

// Posts a message to `window` from any thread. False (the payload freed at
// once) when the handle names no live window; otherwise the message is
// delivered after every message posted before it, unless the window is
// destroyed first.
bool PostMessage(UiWindowHandle window, uint32_t id, intptr_t wParam = 0, intptr_t lParam = 0,
                 std::unique_ptr<UiPayload> payload = nullptr);

// Delivers a message at once through the window's handler and returns its
// result; 0 when the handle names no window. User-interface thread only.
intptr_t SendMessage(UiWindowHandle window, uint32_t id, intptr_t wParam = 0, intptr_t lParam = 0);

// Asks the message loop to end with `exitCode` once every message posted
// before has been delivered (RunMessageLoop returns it). Any thread.
void PostQuitMessage(int32_t exitCode);

// Runs the user-interface thread's main loop until PostQuitMessage; returns
// its exit code. Nested modal loops keep delivering messages.
int32_t RunMessageLoop();

// Messages waiting for delivery (all windows); for tests and the benchmark.
size_t PendingMessageCount();

namespace detail {
// Drops every waiting message of a window that is being destroyed.
void DropMessagesFor(UiWindowHandle window);
// Window liveness as PostMessage sees it (any thread).
void MarkWindowLive(UiWindowHandle window, bool live);
bool IsWindowLive(UiWindowHandle window);
}  // namespace detail

}  // namespace lumvel
