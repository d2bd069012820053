/*
 * Puts a time limit on waiting for a thread: one that is late is logged and its handle closed, but
 * it is not stopped.
 */
#include "ui/shelf/BoundedWait.h"

#include <glib.h>

#include <utility>

#include "foundation/Threads.h"

namespace lumvel {

namespace {

struct BoundedStep {
  std::function<void()> work;
};

void RunBoundedStep(void* data) {
  auto* step = static_cast<BoundedStep*>(data);
  step->work();
  delete step;  // the thread owns its step, also when it was let go
}

}  // namespace

// The work may still be running after this returns false, so it must own everything it uses.
bool RunBounded(const char* name, std::function<void()> work, uint32_t limitMs) {
  auto* step = new BoundedStep{std::move(work)};
  WorkerThread thread(RunBoundedStep, step);
  if (!thread.Start()) {
    // No thread: the work runs here, without the limit.
    RunBoundedStep(step);
    return true;
  }
  if (thread.Join(limitMs)) return true;
  g_warning("%s did not end within %u ms; let go", name, limitMs);
  thread.CloseHandle();
  return false;
}

bool JoinBounded(const char* name, WorkerThread& thread, uint32_t limitMs) {
  if (thread.Join(limitMs)) return true;
  g_warning("%s did not end within %u ms; let go", name, limitMs);
  thread.CloseHandle();
  return false;
}

}  // namespace lumvel
