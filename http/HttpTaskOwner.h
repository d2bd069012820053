#pragma once

// The interface through which a request task hands its response back.

#include <cstdint>
#include <string>

#include "foundation/Threads.h"

namespace lumvel {

class HttpTask;

class HttpTaskOwner {
 public:
  // Called once per finished request on the task's worker thread, with the
  // task's Lock held. `failed` is true when the exchange failed (no response,
  // a status other than 200 and 206, a read error after the retries, a gzip
  // or deflate body that does not decode, which is then empty, a body larger
  // than the task's MaxBodySize, also empty); the task's ErrorText says why.
  // The owner reads the response from the task and returns the next URL to
  // fetch on the same task and thread, or "" to end the chain. `stopEvent`
  // is set once the task is being stopped.
  virtual std::wstring OnResponse(HttpTask* task, bool failed, Event* stopEvent) = 0;

  // Called on the worker thread with the Lock held after every block of body
  // data: `percent` is received * 100 / ContentLength (0 without a length),
  // `speed` the kilobytes per second since the body started (0 at first).
  virtual void OnProgress(HttpTask* task, int32_t percent, double speed) = 0;

 protected:
  ~HttpTaskOwner() = default;
};

}  // namespace lumvel
