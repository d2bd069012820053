// Speed of the HTTP engine: a large body over loopback beside a plain
// libcurl loop in this process and beside the curl command-line tool (whose
// time includes starting a process), many small requests through the
// download manager, and body inflation beside zlib's own inflate loop.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/BodyDecoder.h"
#include "http/DownloadManager.h"
#include "http/HttpTask.h"
#include "tests/support/ZlibData.h"

extern char** environ;

namespace lumvel {
namespace {

constexpr size_t kLargeBody = 50u * 1024 * 1024;
// The large body is a file download: its task allows more than a page.
constexpr uint32_t kLargeBodyCap = 64u << 20;
constexpr size_t kBlock = 16 * 1024;
constexpr size_t kSmallBody = 2048;

// A loopback server, one thread per connection: "/large" sends 50 MB in
// 16 KB writes, anything else a small page.
class LoopbackServer {
 public:
  LoopbackServer() : block_(kBlock, 'x'), small_(kSmallBody, 's') {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 512);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    std::thread([this] { Accept(); }).detach();
  }
  std::string Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::wstring WideUrl(const char* path) const {
    std::string url = Url(path);
    return std::wstring(url.begin(), url.end());
  }

 private:
  static bool SendAll(int socket, const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = send(socket, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  void Accept() {
    for (;;) {
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      std::thread([this, client] { Serve(client); }).detach();
    }
  }
  void Serve(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    bool large = request.rfind("GET /large", 0) == 0;
    size_t size = large ? kLargeBody : kSmallBody;
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
        std::to_string(size) + "\r\nConnection: close\r\n\r\n";
    if (SendAll(client, head.data(), head.size())) {
      if (large) {
        for (size_t sent = 0; sent < size; sent += kBlock) {
          if (!SendAll(client, block_.data(), kBlock)) break;
        }
      } else {
        SendAll(client, small_.data(), small_.size());
      }
    }
    close(client);
  }

  std::string block_;
  std::string small_;
  int listener_ = -1;
  int port_ = 0;
};

LoopbackServer& Server() {
  static LoopbackServer* server = [] {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
    return new LoopbackServer();
  }();
  return *server;
}

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

class CountingOwner : public HttpTaskOwner {
 public:
  std::wstring OnResponse(HttpTask* task, bool failed, Event*) override {
    if (!failed && task->Body.Size == kSmallBody) ++ok;
    ++done;
    return std::wstring();
  }
  void OnProgress(HttpTask*, int32_t, double) override {}
  std::atomic<int> done{0};
  std::atomic<int> ok{0};
};

// 200 small requests handed to the download manager at once.
void BM_DownloadManager200SmallRequests(benchmark::State& state) {
  LoopbackServer& server = Server();
  double before = PeakRssMb();
  for (auto _ : state) {
    CountingOwner owner;
    for (int i = 0; i < 200; ++i) {
      DownloadManager::Instance().AddTask(new HttpTask(&owner), server.WideUrl("/small"));
    }
    while (owner.done < 200) std::this_thread::sleep_for(std::chrono::microseconds(200));
    DownloadManager::Instance().WaitForDeletions();
    if (owner.ok != 200) state.SkipWithError("a request failed");
  }
  state.counters["requests"] = benchmark::Counter(200.0 * state.iterations());
  state.counters["peak_rss_mb"] = PeakRssMb();
  state.counters["peak_rss_growth_mb"] = PeakRssMb() - before;
}
BENCHMARK(BM_DownloadManager200SmallRequests)->Unit(benchmark::kMillisecond)->UseRealTime();

// One fetch of the large body by each of the three.
bool FetchWithTask(const std::wstring& url) {
  HttpTask task;
  task.MaxBodySize = kLargeBodyCap;
  return task.Perform(url, L"") && task.Body.Size == kLargeBody;
}

size_t AppendBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// A plain easy handle, the body kept in memory as the task keeps it; the
// loop reuses its buffer, so after the first fetch it pays for no growth
// and no fresh memory (the task pays for both every time).
bool FetchWithCurlLoop(CURL* easy, const std::string& url, std::string& body) {
  body.clear();
  curl_easy_reset(easy);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  long status = 0;
  const bool ok = curl_easy_perform(easy) == CURLE_OK &&
                  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
  return ok && status == 200 && body.size() == kLargeBody;
}

// The curl tool into /dev/null: a process of its own each time.
bool FetchWithCurlTool(const std::string& url) {
  const char* argv[] = {"curl", "-s",        "-f",        "--noproxy", "*",
                        "-o",   "/dev/null", url.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return false;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_LargeBodyHttpTask(benchmark::State& state) {
  LoopbackServer& server = Server();
  std::wstring url = server.WideUrl("/large");
  for (auto _ : state) {
    if (!FetchWithTask(url)) {
      state.SkipWithError("the body did not arrive whole");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeBody));
}
BENCHMARK(BM_LargeBodyHttpTask)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same body fetched by a libcurl loop in this process, on one handle.
void BM_LargeBodyCurlLoop(benchmark::State& state) {
  std::string url = Server().Url("/large");
  CURL* easy = curl_easy_init();
  std::string body;
  for (auto _ : state) {
    if (easy == nullptr || !FetchWithCurlLoop(easy, url, body)) {
      state.SkipWithError("the curl loop failed");
      break;
    }
  }
  if (easy != nullptr) curl_easy_cleanup(easy);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeBody));
}
BENCHMARK(BM_LargeBodyCurlLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same body fetched by the curl command-line tool into /dev/null.
void BM_LargeBodyCurlTool(benchmark::State& state) {
  std::string url = Server().Url("/large");
  for (auto _ : state) {
    if (!FetchWithCurlTool(url)) {
      state.SkipWithError("curl failed or cannot be started");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeBody));
}
BENCHMARK(BM_LargeBodyCurlTool)->Unit(benchmark::kMillisecond)->UseRealTime();

// All three in every iteration, each first in turn, so that both ratios
// compare like with like: the task's time over the in-process loop's (the
// fair peer) and over the tool's (which pays for a process start).
void BM_LargeBodyRatios(benchmark::State& state) {
  LoopbackServer& server = Server();
  const std::wstring wideUrl = server.WideUrl("/large");
  const std::string url = server.Url("/large");
  CURL* easy = curl_easy_init();
  std::string body;
  double seconds[3] = {0, 0, 0};  // task, loop, tool
  int64_t round = 0;
  for (auto _ : state) {
    for (int step = 0; step < 3; ++step) {
      const int which = static_cast<int>((round + step) % 3);
      const auto start = std::chrono::steady_clock::now();
      bool ok = false;
      if (which == 0) ok = FetchWithTask(wideUrl);
      if (which == 1) ok = easy != nullptr && FetchWithCurlLoop(easy, url, body);
      if (which == 2) ok = FetchWithCurlTool(url);
      seconds[which] +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!ok) {
        state.SkipWithError("a fetch failed");
        break;
      }
    }
    ++round;
  }
  if (easy != nullptr) curl_easy_cleanup(easy);
  const double iterations = static_cast<double>(state.iterations());
  if (iterations == 0 || seconds[1] == 0 || seconds[2] == 0) return;
  state.counters["task_ms"] = seconds[0] * 1000 / iterations;
  state.counters["curl_loop_ms"] = seconds[1] * 1000 / iterations;
  state.counters["curl_tool_ms"] = seconds[2] * 1000 / iterations;
  state.counters["task_over_loop"] = seconds[0] / seconds[1];
  state.counters["task_over_tool"] = seconds[0] / seconds[2];
}
BENCHMARK(BM_LargeBodyRatios)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

const std::string& TenMegabytes() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; t.size() < 10u * 1024 * 1024; ++i) {
      t += "<p>Chapter line " + std::to_string(i) + " of a serialised novel.</p>\n";
    }
    t.resize(10u * 1024 * 1024);
    return t;
  }();
  return text;
}

const std::string& GzipTenMegabytes() {
  static const std::string gzip = lumvel::test::ZlibCompress(TenMegabytes(), 15 + 16);
  return gzip;
}

void BM_InflateBody10MbGzip(benchmark::State& state) {
  const std::string& gzip = GzipTenMegabytes();
  for (auto _ : state) {
    ByteBuffer output(InflateStartSize);
    uint32_t size = InflateStartSize;
    bool ok = InflateBody(reinterpret_cast<const uint8_t*>(gzip.data()), gzip.size(), output, size,
                          false);
    if (!ok || size != TenMegabytes().size()) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(output.Data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TenMegabytes().size()));
}
BENCHMARK(BM_InflateBody10MbGzip)->Unit(benchmark::kMillisecond);

// zlib's usual loop: inflate into a fixed chunk, append it to the result.
void BM_ZlibInflateLoop10MbGzip(benchmark::State& state) {
  const std::string& gzip = GzipTenMegabytes();
  for (auto _ : state) {
    std::vector<unsigned char> result;
    unsigned char chunk[64 * 1024];
    z_stream stream{};
    inflateInit2(&stream, 15 + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    stream.avail_in = static_cast<uInt>(gzip.size());
    int rc = Z_OK;
    do {
      stream.next_out = chunk;
      stream.avail_out = sizeof chunk;
      rc = inflate(&stream, Z_NO_FLUSH);
      result.insert(result.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&stream);
    if (rc != Z_STREAM_END || result.size() != TenMegabytes().size()) {
      state.SkipWithError("inflate failed");
    }
    benchmark::DoNotOptimize(result.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TenMegabytes().size()));
}
BENCHMARK(BM_ZlibInflateLoop10MbGzip)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumvel
