/*
 * Supplies an owner that logs its callbacks, a task that counts its deletion, polling and timing
 * helpers, and a fixture that isolates proxy settings and cookies. Workers write to RecordingOwner
 * while the test thread reads it, so both sides take one mutex and the readers get copies. Owners
 * and counters are held by pointer and must outlive the tasks that use them.
 */
#pragma once

// Shared pieces of the request-task and download-manager tests.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/CookieStore.h"
#include "http/DownloadManager.h"
#include "http/HttpTask.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"

namespace lumvel::test {

// What an owner saw of one response.
struct SeenResponse {
  bool failed = false;
  int32_t status = 0;
  std::string body;
  std::wstring location;
  std::wstring finalTarget;
  // Lets a test tell whether chained requests ran on the same worker.
  std::thread::id thread;
};

// An owner that records every callback and answers with queued next URLs.
class RecordingOwner : public HttpTaskOwner {
 public:
  // Copies what the task shows at this moment, since the next request on it replaces these values.
  // The returned URL is what the task fetches next; an empty one ends the chain.
  std::wstring OnResponse(HttpTask* task, bool failed, Event*) override {
    std::lock_guard<std::mutex> guard(mutex_);
    responses_.push_back({failed, task->Status, task->GetBodyString(), task->GetLocation(),
                          task->GetFinalTarget(), std::this_thread::get_id()});
    std::wstring next;
    if (!nextUrls_.empty()) {
      next = nextUrls_.front();
      nextUrls_.pop_front();
    }
    // Comes after the task has been recorded, because from here on it is on its way to deletion.
    if (removeInCallback_) DownloadManager::Instance().RemoveTask(task);
    return next;
  }
  void OnProgress(HttpTask*, int32_t percent, double speed) override {
    std::lock_guard<std::mutex> guard(mutex_);
    percents_.push_back(percent);
    lastSpeed_ = speed;
    ++progressCalls_;
  }

  void QueueNext(const std::wstring& url) {
    std::lock_guard<std::mutex> guard(mutex_);
    nextUrls_.push_back(url);
  }
  void RemoveInCallback() { removeInCallback_ = true; }
  std::vector<SeenResponse> Responses() {
    std::lock_guard<std::mutex> guard(mutex_);
    return responses_;
  }
  size_t ResponseCount() {
    std::lock_guard<std::mutex> guard(mutex_);
    return responses_.size();
  }
  std::vector<int32_t> Percents() {
    std::lock_guard<std::mutex> guard(mutex_);
    return percents_;
  }
  int ProgressCalls() {
    std::lock_guard<std::mutex> guard(mutex_);
    return progressCalls_;
  }

 private:
  std::mutex mutex_;
  std::vector<SeenResponse> responses_;
  std::deque<std::wstring> nextUrls_;
  std::vector<int32_t> percents_;
  double lastSpeed_ = 0;
  int progressCalls_ = 0;
  // Atomic because RemoveInCallback sets it without taking the mutex.
  std::atomic<bool> removeInCallback_{false};
};

// A task that counts its destruction.
class CountedTask : public HttpTask {
 public:
  CountedTask(HttpTaskOwner* owner, std::atomic<int>* destroyed)
      : HttpTask(owner), destroyed_(destroyed) {}
  // Runs before the HttpTask destructor, so the count rises while the base part, with its worker,
  // is still to be torn down.
  ~CountedTask() override { ++*destroyed_; }

 private:
  std::atomic<int>* destroyed_;
};

// Polls `done` for up to `ms` milliseconds.
template <typename Predicate>
bool WaitUntil(Predicate done, int ms = 10000) {
  // A steady clock keeps the deadline unaffected by changes of the system time. The predicate is
  // tried before the clock, so it runs at least once even with ms at 0.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Direct loopback, and a data folder of the test's own for the cookie store.
class HttpFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearProxyEnvironment();
    CookieStore::Instance().Clear();
  }
  void TearDown() override { CookieStore::Instance().Clear(); }

  // Declared before dataHome_, which reads its path. Members go in reverse order, so the folder
  // outlasts the variable that points to it.
  TempDir dataDir_;
  ScopedEnv dataHome_{"XDG_DATA_HOME", dataDir_.Path().string()};
};

}  // namespace lumvel::test
