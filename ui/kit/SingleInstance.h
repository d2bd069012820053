#pragma once

// The single-instance guard: a lock file and a Unix socket in the user's
// runtime folder. The first process holds the lock and listens; a second
// start asks it over the socket to present its main window and then ends.
// Only processes of the same user are heard (the peer's user id is
// checked), and the folder must be the user's own and private.

#include <functional>
#include <string>

namespace lumvel {

class SingleInstance {
 public:
  enum class Result {
    First,           // this process holds the guard and listens
    HandedOver,      // another instance holds it and was asked to present itself
    AlreadyRunning,  // another instance holds it but did not answer
    Unavailable,     // no private runtime folder: go on without a guard
  };

  SingleInstance() = default;
  // Stops listening, removes the socket and releases the lock.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the guard named `name` (letters, digits, '-', '_' and '.'); the
  // user-interface thread's main loop then serves presentation requests.
  Result Acquire(const std::wstring& name);
  // The restart road: waits, checking every `intervalMs`, until no other
  // instance holds the guard, then takes it (First), or Unavailable.
  // `maxWaitMs` < 0 waits without a limit.
  Result AcquireWhenFree(const std::wstring& name, int intervalMs = 1000, int maxWaitMs = -1);

  // What runs (on the user-interface thread) when a second start asks this
  // instance to present itself.
  void SetPresentHandler(std::function<void()> handler) { present_ = std::move(handler); }
  bool IsHeld() const { return lockFd_ >= 0; }

  // $XDG_RUNTIME_DIR when it is the user's own private folder, else a
  // private folder of the user's below the temporary folder (made when
  // missing); "" when neither can be had.
  static std::string RuntimeFolder();

 private:
  Result TryAcquire(const std::string& name, bool askFirst);
  bool Listen(const std::string& socketPath);
  static int OnConnection(int fd, unsigned condition, void* data);
  void Release();

  int lockFd_ = -1;
  int listenFd_ = -1;
  unsigned watch_ = 0;
  std::string socketPath_;
  std::function<void()> present_;
};

}  // namespace lumvel
