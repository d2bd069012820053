#pragma once

// The in-process HTTP servers of the tests, on 127.0.0.1 with a port the
// system picks: HttpTestServer (cpp-httplib, handlers that the test
// registers) and RawHttpServer (bare sockets, for exchanges that a proper
// server cannot play: raw request capture, stalls, cut-short replies).

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumvel::test {

class HttpTestServer {
 public:
  HttpTestServer();
  // Stops the server when it still runs.
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // The server, for registering handlers (Get, Post, ...) before Start.
  httplib::Server& Server() { return server_; }
  void Get(const std::string& pattern, httplib::Server::Handler handler);
  void Post(const std::string& pattern, httplib::Server::Handler handler);

  // Binds 127.0.0.1 on an ephemeral port and serves on a thread of its own;
  // returns once the server accepts connections. False when it cannot bind.
  bool Start();
  // Stops serving and joins the thread; safe to call more than once.
  void Stop();

  // The bound port (0 before Start).
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path) const;
  // Url as wide text, for the program's interfaces.
  std::wstring WideUrl(const std::string& path) const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// A bare server on 127.0.0.1 that accepts connections one at a time, reads
// one request head (and a body of its Content-Length), records it and hands
// the connection to the test's handler, which writes whatever bytes it likes
// (or nothing); the connection is closed when the handler returns.
class RawHttpServer {
 public:
  using Handler = std::function<void(int socket, const std::string& request)>;

  // Listens at once; connections are served on a thread of the server's own.
  explicit RawHttpServer(Handler handler);
  // Stops accepting and joins the thread (a handler should Nap, not sleep).
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`, narrow and wide.
  std::string Url(const std::string& path) const;
  std::wstring WideUrl(const std::string& path) const;
  // True once the server is being destroyed.
  bool Stopping() const { return stopping_; }
  // Every request received so far, head and body as sent.
  std::vector<std::string> Requests();

  // Sleeps up to `ms` in small steps, ending early when the server stops.
  void Nap(int ms) const;
  // Writes all bytes to the socket; false when the peer has gone.
  static bool SendAll(int socket, const std::string& bytes);

 private:
  void Serve();

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A RawHttpServer that never answers: every request waits until the server
// is destroyed (at most 10 s); for time-out and cancellation tests.
class StallingHttpServer : public RawHttpServer {
 public:
  StallingHttpServer() : RawHttpServer([this](int, const std::string&) { Nap(10000); }) {}
};

// Clears the proxy variables of the environment so that requests to the
// loopback address go direct; meant for a test's SetUp.
void ClearProxyEnvironment();

}  // namespace lumvel::test
