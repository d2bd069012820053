#include "ui/kit/MessageQueue.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <unordered_set>

#include "ui/kit/UiWindow.h"

namespace lumvel {

namespace {

// Messages delivered per dispatch before other sources get their turn.
constexpr int kMessagesPerDispatch = 512;
// Window handle 0 in the queue carries the quit request.
constexpr UiWindowHandle kQuitTarget = 0;

struct Entry {
  UiWindowHandle window;
  UiMessage message;
};

struct Queue {
  std::mutex mutex;
  std::deque<Entry> entries;
  GSource* source = nullptr;  // attached to the default context while the process runs
  std::unordered_set<UiWindowHandle> live;
};

Queue& TheQueue() {
  static auto* queue = new Queue();  // outlives every window; never destroyed
  return *queue;
}

GMainLoop*& OuterLoop() {
  static GMainLoop* loop = nullptr;
  return loop;
}

int32_t& ExitCode() {
  static int32_t code = 0;
  return code;
}

void Deliver(Entry& entry) {
  if (entry.window == kQuitTarget) {
    ExitCode() = static_cast<int32_t>(entry.message.wParam);
    if (OuterLoop()) g_main_loop_quit(OuterLoop());
    return;
  }
  // A window destroyed after the post simply finds nothing; the payload
  // goes with the entry.
  if (UiWindow* window = UiWindow::FromHandle(entry.window)) window->DeliverMessage(entry.message);
}

gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
  Queue& queue = TheQueue();
  for (int delivered = 0; delivered < kMessagesPerDispatch; ++delivered) {
    Entry entry;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.entries.empty()) {
        g_source_set_ready_time(source, -1);
        return G_SOURCE_CONTINUE;
      }
      entry = std::move(queue.entries.front());
      queue.entries.pop_front();
    }
    // A handler may run a nested loop (a modal dialog); the source may
    // recurse, so the next messages are delivered meanwhile, in order.
    Deliver(entry);
  }
  return G_SOURCE_CONTINUE;  // still ready: the rest follows on the next turn
}

GSourceFuncs kQueueFuncs = {nullptr, nullptr, Dispatch, nullptr, nullptr, nullptr};

// Enqueues under the lock; wakes the loop when the queue was empty.
void Enqueue(Queue& queue, Entry&& entry) {
  std::lock_guard lock(queue.mutex);
  if (!queue.source) {
    queue.source = g_source_new(&kQueueFuncs, sizeof(GSource));
    g_source_set_can_recurse(queue.source, TRUE);
    g_source_set_priority(queue.source, G_PRIORITY_DEFAULT);
    g_source_set_name(queue.source, "lumvel posted messages");
    g_source_set_ready_time(queue.source, -1);
    g_source_attach(queue.source, nullptr);
  }
  const bool wasEmpty = queue.entries.empty();
  queue.entries.push_back(std::move(entry));
  if (wasEmpty) g_source_set_ready_time(queue.source, 0);
}

}  // namespace

bool PostMessage(UiWindowHandle window, uint32_t id, intptr_t wParam, intptr_t lParam,
                 std::unique_ptr<UiPayload> payload) {
  Queue& queue = TheQueue();
  {
    std::lock_guard lock(queue.mutex);
    if (window == kQuitTarget || !queue.live.count(window)) return false;  // payload freed here
  }
  Entry entry{window, UiMessage{id, wParam, lParam, std::move(payload)}};
  Enqueue(queue, std::move(entry));
  return true;
}

intptr_t SendMessage(UiWindowHandle window, uint32_t id, intptr_t wParam, intptr_t lParam) {
  UiWindow* target = UiWindow::FromHandle(window);
  if (!target) return 0;
  UiMessage message{id, wParam, lParam, nullptr};
  return target->DeliverMessage(message);
}

void PostQuitMessage(int32_t exitCode) {
  Enqueue(TheQueue(), Entry{kQuitTarget, UiMessage{0, exitCode, 0, nullptr}});
}

int32_t RunMessageLoop() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GMainLoop* previous = OuterLoop();
  OuterLoop() = loop;
  ExitCode() = 0;
  g_main_loop_run(loop);
  OuterLoop() = previous;
  g_main_loop_unref(loop);
  return ExitCode();
}

size_t PendingMessageCount() {
  Queue& queue = TheQueue();
  std::lock_guard lock(queue.mutex);
  return queue.entries.size();
}

namespace detail {

void DropMessagesFor(UiWindowHandle window) {
  std::deque<Entry> dropped;  // payloads are freed outside the lock
  Queue& queue = TheQueue();
  {
    std::lock_guard lock(queue.mutex);
    std::deque<Entry> kept;
    for (Entry& entry : queue.entries) {
      (entry.window == window ? dropped : kept).push_back(std::move(entry));
    }
    queue.entries.swap(kept);
  }
}

void MarkWindowLive(UiWindowHandle window, bool live) {
  Queue& queue = TheQueue();
  std::lock_guard lock(queue.mutex);
  if (live) {
    queue.live.insert(window);
  } else {
    queue.live.erase(window);
  }
}

bool IsWindowLive(UiWindowHandle window) {
  Queue& queue = TheQueue();
  std::lock_guard lock(queue.mutex);
  return queue.live.count(window) != 0;
}

}  // namespace detail

}  // namespace lumvel
