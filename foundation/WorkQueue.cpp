#include "foundation/WorkQueue.h"

namespace lumvel {

QueueWorker::QueueWorker() = default;

QueueWorker::~QueueWorker() { Stop(); }

bool QueueWorker::Start() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (running_) return true;
  }
  if (thread_ != nullptr) {
    thread_->Join();
    thread_->Delete();
    thread_ = nullptr;
  }
  thread_ = new WorkerThread(&QueueWorker::ThreadLoop, this);
  std::lock_guard<std::mutex> hold(mutex_);
  // Marked before the thread runs, so that a loop that ends at once is not
  // overwritten by a late "running".
  running_ = true;
  running_ = thread_->Start();
  return running_;
}

void QueueWorker::Signal() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (pendingSignals_ >= kMaximumSignals) return;
    ++pendingSignals_;
  }
  wake_.notify_one();
}

bool QueueWorker::Stop() {
  if (thread_ == nullptr) return true;
  SetStopEvent();
  JoinWorkerThread();
  // A thread that had already ended on its own left the stop event set; it
  // must not end the next thread that Start makes.
  std::lock_guard<std::mutex> hold(mutex_);
  stopSet_ = false;
  return true;
}

bool QueueWorker::IsRunning() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return running_;
}

void QueueWorker::SetStopEvent() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopSet_ = true;
  }
  wake_.notify_one();
}

void QueueWorker::JoinWorkerThread() {
  if (thread_ == nullptr) return;
  thread_->Join();
  thread_->Delete();
  thread_ = nullptr;
}

void QueueWorker::ThreadLoop(void* worker) {
  auto* self = static_cast<QueueWorker*>(worker);
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(self->mutex_);
      self->wake_.wait(hold, [self] { return self->stopSet_ || self->pendingSignals_ > 0; });
      if (self->stopSet_) {  // the stop event comes before any signal
        self->stopSet_ = false;
        self->running_ = false;
        return;
      }
      --self->pendingSignals_;
    }
    try {
      self->HandleJob();
    } catch (...) {
      std::lock_guard<std::mutex> hold(self->mutex_);
      self->running_ = false;
      return;
    }
  }
}

}  // namespace lumvel
