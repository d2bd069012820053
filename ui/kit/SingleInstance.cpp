/*
 * Lets one process per user and name hold a file lock, and lets later starts reach that process
 * through a Unix socket beside the lock file. TryAcquire decides by the lock alone; the socket
 * carries just a one-line request and a one-line reply. The holder listens through a GLib watch,
 * so OnConnection runs on the main loop and needs that loop to be running. Release undoes the
 * steps in reverse: watch, socket, lock.
 */
#include "ui/kit/SingleInstance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

// ReadLine keeps the newline, so both ends compare the whole line with it. At 8 and 3 bytes,
// request and reply fit the 16-byte limit the readers use.
constexpr char kPresentRequest[] = "present\n";
constexpr char kPresentReply[] = "ok\n";
// How long a second instance waits for the first to answer.
constexpr int kAnswerTimeoutMs = 3000;

// The name becomes part of two file names in the runtime folder. With no slash allowed, "a/b" is
// refused and no name can lead out of that folder.
bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!g_ascii_isalnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return name != "." && name != "..";
}

// A folder that only this user can enter: owned by us, not a link, no
// access for group or others.
bool IsPrivateFolder(const std::string& path) {
  struct stat status;
  // lstat looks at a link itself instead of its target. The mask 077 tests all group and other
  // bits: mode 0700 passes, while 0750 leaves 050 and fails.
  return !path.empty() && lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == getuid() && (status.st_mode & 077) == 0;
}

bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd entry{fd, events, 0};
  int result;
  do {
    result = poll(&entry, 1, timeoutMs);
  } while (result < 0 && errno == EINTR);
  // False on a time-out or error, and also when poll reports only conditions other than those
  // asked for.
  return result > 0 && (entry.revents & events);
}

// Reads up to a line (at most `limit` bytes) within the time-out.
std::string ReadLine(int fd, size_t limit, int timeoutMs) {
  std::string text;
  // One deadline covers the whole line, so a peer that sends a byte now and then does not renew
  // the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (text.size() < limit) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || !WaitFor(fd, POLLIN, static_cast<int>(left))) break;
    char c;
    // One byte at a time, so nothing behind the newline is consumed. On end of file or time-out
    // the partial text is returned, and the callers' comparison then fails.
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) break;
    text.push_back(c);
    if (c == '\n') break;
  }
  return text;
}

bool WriteAll(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    // With MSG_NOSIGNAL a peer that has closed its end yields an error instead of a SIGPIPE that
    // would end the process. A short send continues from where it stopped.
    const ssize_t n = send(fd, text, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero that memset provided: with Linux's 108-byte
  // sun_path, 107 bytes is the longest that fits.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

// Asks the instance listening at `path` to present itself; true when it
// answered.
bool AskToPresent(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      WriteAll(fd, kPresentRequest)) {
    answered = ReadLine(fd, 16, kAnswerTimeoutMs) == kPresentReply;
  }
  close(fd);
  return answered;
}

}  // namespace

SingleInstance::~SingleInstance() { Release(); }

std::string SingleInstance::RuntimeFolder() {
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime && IsPrivateFolder(runtime)) {
    return runtime;
  }
  const std::string fallback = std::string(g_get_tmp_dir()) + "/lumvel-" + std::to_string(getuid());
  // An existing folder is accepted at this point because IsPrivateFolder then judges whatever lies
  // there.
  if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateFolder(fallback) ? fallback : std::string();
}

SingleInstance::Result SingleInstance::Acquire(const std::wstring& name) {
  return TryAcquire(WideToUtf8(name), true);
}

// Blocks the calling thread and never asks the holder to present itself. The limit is checked
// after each try: with an interval of 1000 and a limit of 2500 it tries at about 0, 1, 2 and 3
// seconds, then gives up. A limit of 0 tries once.
SingleInstance::Result SingleInstance::AcquireWhenFree(const std::wstring& name, int intervalMs,
                                                       int maxWaitMs) {
  const std::string utf8 = WideToUtf8(name);
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    const Result result = TryAcquire(utf8, false);
    if (result == Result::First || result == Result::Unavailable) return result;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    if (maxWaitMs >= 0 && waited >= maxWaitMs) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs > 0 ? intervalMs : 1000));
  }
}

SingleInstance::Result SingleInstance::TryAcquire(const std::string& name, bool askFirst) {
  if (IsHeld()) return Result::First;
  const std::string folder = RuntimeFolder();
  if (folder.empty() || !ValidName(name)) return Result::Unavailable;
  const std::string lockPath = folder + "/" + name + ".lock";
  const std::string socketPath = folder + "/" + name + ".sock";
  // O_CLOEXEC matters for the lock: a program started from this process would otherwise inherit
  // the descriptor and keep the lock held after we end.
  const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::Unavailable;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    if (!askFirst) return Result::AlreadyRunning;
    // The first instance may still be starting: give it a moment to listen.
    for (int attempt = 0; attempt < 20; ++attempt) {
      // While nobody listens each attempt fails at once, so the loop lasts about 2 seconds; an
      // instance that accepts but stays silent costs up to kAnswerTimeoutMs per attempt.
      if (AskToPresent(socketPath)) return Result::HandedOver;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Result::AlreadyRunning;
  }
  lockFd_ = fd;
  if (!Listen(socketPath)) {
    // Holding the lock still keeps a second instance out; it just cannot
    // be asked to present itself.
    g_message("single instance: cannot listen at %s", socketPath.c_str());
  }
  return Result::First;
}

bool SingleInstance::Listen(const std::string& socketPath) {
  sockaddr_un address;
  if (!FillAddress(socketPath, address)) return false;
  // The lock is ours, so whatever lies at the socket path is stale.
  unlink(socketPath.c_str());
  // Non-blocking, so that accept4 in OnConnection cannot stall the main loop when a client has
  // already gone.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // The socket file gets mode 0777 without 0177, that is 0600. The umask belongs to the whole
  // process, so it is put back right after bind.
  const mode_t old = umask(0177);
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(old);
  if (!bound || listen(fd, 4) != 0) {
    close(fd);
    return false;
  }
  // Set only once listening works, so Release closes and unlinks only a socket that this object
  // set up.
  listenFd_ = fd;
  socketPath_ = socketPath;
  watch_ = g_unix_fd_add(fd, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(OnConnection), this);
  return true;
}

// Each path returns G_SOURCE_CONTINUE; anything else would remove the watch and leave later starts
// without an answer.
int SingleInstance::OnConnection(int fd, unsigned, void* data) {
  auto* self = static_cast<SingleInstance*>(data);
  const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  // Only the same user may ask: the folder is private, and the peer is checked.
  ucred peer{};
  socklen_t length = sizeof peer;
  const bool sameUser =
      getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
  if (sameUser && ReadLine(client, 16, 1000) == kPresentRequest) {
    // Reply and close come before the handler, so the second start does not wait while the window
    // is being presented.
    WriteAll(client, kPresentReply);
    close(client);
    if (self->present_) self->present_();
    return G_SOURCE_CONTINUE;
  }
  close(client);
  return G_SOURCE_CONTINUE;
}

// The order matters. The watch goes before its descriptor is closed, so GLib does not poll a
// closed one, and the socket file is unlinked while the lock is still held, or it could be the
// next holder's. Resetting the fields makes a second call do nothing.
void SingleInstance::Release() {
  if (watch_) {
    g_source_remove(watch_);
    watch_ = 0;
  }
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
    unlink(socketPath_.c_str());
  }
  if (lockFd_ >= 0) {
    // The lock file itself stays: were it unlinked, two processes could each lock a different file
    // under the same name.
    close(lockFd_);  // releases the lock
    lockFd_ = -1;
  }
}

}  // namespace lumvel
