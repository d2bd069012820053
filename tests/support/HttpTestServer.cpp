/*
 * Runs both loopback servers on threads of their own. Each binds before its thread starts, so the
 * port is known once Start or the RawHttpServer constructor returns. The bare server's thread
 * reads and records one request and runs the handler before it accepts the next connection, so a
 * slow handler delays every later client.
 */
#include "tests/support/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace lumvel::test {

HttpTestServer::HttpTestServer() = default;

HttpTestServer::~HttpTestServer() { Stop(); }

void HttpTestServer::Get(const std::string& pattern, httplib::Server::Handler handler) {
  server_.Get(pattern, std::move(handler));
}

void HttpTestServer::Post(const std::string& pattern, httplib::Server::Handler handler) {
  server_.Post(pattern, std::move(handler));
}

bool HttpTestServer::Start() {
  if (thread_.joinable()) return true;
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    port_ = 0;
    return false;
  }
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // The new thread may not be serving yet; this polls for about a second at most (500 times 2 ms).
  for (int i = 0; i < 500 && !server_.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return server_.is_running();
}

void HttpTestServer::Stop() {
  if (!thread_.joinable()) return;
  server_.stop();
  thread_.join();
}

std::string HttpTestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::wstring HttpTestServer::WideUrl(const std::string& path) const {
  std::string url = Url(path);
  // Each byte becomes one wide character, which is right for ASCII only, so other characters in a
  // path must be percent-encoded.
  return std::wstring(url.begin(), url.end());
}

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener_, 64);
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
  // Set before the shutdown wakes accept, so that Serve leaves its loop and a handler in Nap
  // returns early; the join waits for both.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  thread_.join();
}

std::string RawHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::wstring RawHttpServer::WideUrl(const std::string& path) const {
  std::string url = Url(path);
  return std::wstring(url.begin(), url.end());
}

std::vector<std::string> RawHttpServer::Requests() {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

void RawHttpServer::Nap(int ms) const {
  // Counts whole steps of 10 ms: 25 gives two steps, and less than 10 does not sleep.
  for (int i = 0; i < ms / 10 && !stopping_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool RawHttpServer::SendAll(int socket, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // One send may take only part of the bytes. MSG_NOSIGNAL makes a closed peer an error return
    // instead of a SIGPIPE, which would end the test program.
    ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void RawHttpServer::Serve() {
  while (!stopping_) {
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) break;
    std::string request;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
      // Searches everything read so far, because the blank line can be split between two reads.
      headEnd = request.find("\r\n\r\n");
    }
    if (headEnd != std::string::npos) {
      size_t lengthAt = request.find("Content-Length: ");
      if (lengthAt != std::string::npos && lengthAt < headEnd) {
        size_t bodyLength = std::stoul(request.substr(lengthAt + 16));
        // The 4 is the length of the blank-line marker: with headEnd at 100 and a body of 20,
        // reading ends at 124 bytes.
        while (request.size() < headEnd + 4 + bodyLength) {
          ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<size_t>(n));
        }
      }
      {
        // Recorded before the handler runs, so a client that has its reply finds the request in
        // Requests; the lock is released first, so a stalling handler does not block that call.
        std::lock_guard<std::mutex> guard(mutex_);
        requests_.push_back(request);
      }
      handler_(client, request);
    }
    ::close(client);
  }
}

void ClearProxyEnvironment() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unsetenv(name);
  }
}

}  // namespace lumvel::test
