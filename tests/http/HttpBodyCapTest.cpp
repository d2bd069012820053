// The request task's body cap: bodies past MaxBodySize, as announced, as
// received and as inflated, fail at once with a reason the owner can read;
// bodies up to the cap arrive whole, and owners that allow more get more.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "foundation/TextConvert.h"
#include "http/HttpTask.h"
#include "tests/http/HttpTaskFixture.h"
#include "tests/http/HttpTestUtil.h"

namespace lumvel {
namespace {

using test::RawHttpServer;
using test::RecordingOwner;

constexpr uint64_t kMiB = 1024 * 1024;

enum class Framing { Sized, Chunked, Unsized };

const char* FramingName(Framing framing) {
  switch (framing) {
    case Framing::Sized:
      return "sized";
    case Framing::Chunked:
      return "chunked";
    case Framing::Unsized:
      return "unsized";
  }
  return "";
}

// Answers every request with 200 and the body it is told: `size` bytes of
// 'x', or the given bytes, announced by Content-Length, sent in chunks or
// sent until the connection closes, in 64 KB writes. It counts the body
// bytes it got to send before the client went.
class BodyServer {
 public:
  BodyServer() : server_([this](int socket, const std::string&) { Serve(socket); }) {}

  void Answer(Framing framing, uint64_t size, const std::string& encoding = "",
              const std::string& bytes = "") {
    std::lock_guard<std::mutex> guard(mutex_);
    framing_ = framing;
    size_ = bytes.empty() ? size : bytes.size();
    encoding_ = encoding;
    bytes_ = bytes;
  }
  std::wstring Url() const { return server_.WideUrl("/body"); }
  size_t Requests() { return server_.Requests().size(); }
  // Body bytes sent for the last request.
  uint64_t Sent() const { return sent_; }

 private:
  void Serve(int socket) {
    Framing framing;
    uint64_t size;
    std::string encoding;
    std::string bytes;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      framing = framing_;
      size = size_;
      encoding = encoding_;
      bytes = bytes_;
    }
    sent_ = 0;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (!encoding.empty()) head += "Content-Encoding: " + encoding + "\r\n";
    if (framing == Framing::Sized) head += "Content-Length: " + std::to_string(size) + "\r\n";
    if (framing == Framing::Chunked) head += "Transfer-Encoding: chunked\r\n";
    head += "Connection: close\r\n\r\n";
    if (!RawHttpServer::SendAll(socket, head)) return;
    const std::string block(64 * 1024, 'x');
    for (uint64_t sent = 0; sent < size && !server_.Stopping();) {
      const size_t length = static_cast<size_t>(std::min<uint64_t>(block.size(), size - sent));
      std::string piece = bytes.empty() ? block.substr(0, length) : bytes.substr(sent, length);
      if (framing == Framing::Chunked) {
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", length);
        piece = line + piece + "\r\n";
      }
      if (!RawHttpServer::SendAll(socket, piece)) return;
      sent += length;
      sent_ = sent;
    }
    if (framing == Framing::Chunked) RawHttpServer::SendAll(socket, "0\r\n\r\n");
  }

  RawHttpServer server_;
  std::mutex mutex_;
  Framing framing_ = Framing::Sized;
  uint64_t size_ = 0;
  std::string encoding_;
  std::string bytes_;
  std::atomic<uint64_t> sent_{0};
};

std::wstring TooLargeText(uint32_t limit) {
  return L"the response body is larger than the limit of " + std::to_wstring(limit) + L" bytes";
}

class HttpBodyCapTest : public test::HttpFixture {
 protected:
  // Fetches the server's answer once; checks it failed for its size, once,
  // unretried, with no body kept.
  void ExpectTooLarge(HttpTask& task, RecordingOwner& owner, const std::string& name) {
    const size_t before = server_.Requests();
    task.RetryLimit = 2;
    EXPECT_FALSE(task.Perform(server_.Url(), L"")) << name;
    const auto responses = owner.Responses();
    ASSERT_EQ(responses.size(), 1u) << name;
    EXPECT_TRUE(responses[0].failed) << name;
    EXPECT_EQ(responses[0].status, 200) << name;
    EXPECT_EQ(responses[0].body, "") << name;
    EXPECT_EQ(task.Body.Size, 0u) << name;
    EXPECT_EQ(task.GetErrorText(), TooLargeText(task.MaxBodySize)) << name;
    EXPECT_EQ(server_.Requests() - before, 1u) << name;  // the same body would come again
  }
  // Fetches the answer and checks it arrived whole as `expected`.
  void ExpectWhole(HttpTask& task, const std::string& expected, const std::string& name) {
    EXPECT_TRUE(task.Perform(server_.Url(), L""))
        << name << ": " << WideToUtf8(task.GetErrorText());
    EXPECT_EQ(task.GetErrorText(), L"") << name;
    ASSERT_EQ(task.Body.Size, expected.size()) << name;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), task.Body.Data)) << name;
  }

  BodyServer server_;
};

TEST_F(HttpBodyCapTest, ABodyPastTheDefaultCapFailsBeforeItIsAllHere) {
  // 256 MB on offer; the task takes no more than its 16 MB, so the server
  // never gets to send most of it.
  constexpr uint64_t kOffered = 256 * kMiB;
  for (Framing framing : {Framing::Sized, Framing::Chunked, Framing::Unsized}) {
    const std::string name = FramingName(framing);
    server_.Answer(framing, kOffered);
    RecordingOwner owner;
    HttpTask task(&owner);
    EXPECT_EQ(task.MaxBodySize, DefaultMaxBodySize);
    ExpectTooLarge(task, owner, name);
    EXPECT_LT(server_.Sent(), 4 * uint64_t{DefaultMaxBodySize}) << name;
    // A Content-Length past the cap is refused before the body is read.
    if (framing == Framing::Sized) {
      EXPECT_LT(server_.Sent(), uint64_t{DefaultMaxBodySize});
    }
  }
}

TEST_F(HttpBodyCapTest, AGzipBombPastTheCapFailsWithoutInflatingAllOfIt) {
  // About 64 kB that inflate to 64 MB: within the cap as received, four
  // times past it as inflated.
  const std::string zeros(64 * kMiB, '\0');
  const struct {
    const char* name;
    std::string bytes;
    const char* encoding;
    Framing framing;
  } cases[] = {
      {"gzip", test::Gzip(zeros), "gzip", Framing::Sized},
      {"raw deflate", test::RawDeflate(zeros), "deflate", Framing::Chunked},
      {"zlib deflate", test::Zlib(zeros), "deflate", Framing::Unsized},
  };
  for (const auto& c : cases) {
    ASSERT_LT(c.bytes.size(), kMiB) << c.name;
    server_.Answer(c.framing, 0, c.encoding, c.bytes);
    RecordingOwner owner;
    HttpTask task(&owner);
    ExpectTooLarge(task, owner, c.name);
  }
}

TEST_F(HttpBodyCapTest, BodiesUpToTheCapArriveWhole) {
  constexpr uint32_t kCap = 1u << 20;
  const std::string atCap(kCap, 'x');
  for (Framing framing : {Framing::Sized, Framing::Chunked, Framing::Unsized}) {
    const std::string name = FramingName(framing);
    server_.Answer(framing, kCap);
    RecordingOwner owner;
    HttpTask task(&owner);
    task.MaxBodySize = kCap;
    ExpectWhole(task, atCap, name + " at the cap");
    ASSERT_EQ(owner.ResponseCount(), 1u);
    EXPECT_FALSE(owner.Responses()[0].failed);

    server_.Answer(framing, kCap + 1);
    RecordingOwner past;
    HttpTask pastTask(&past);
    pastTask.MaxBodySize = kCap;
    ExpectTooLarge(pastTask, past, name + " a byte past it");
  }
  // Inflated to the cap exactly, and a byte past it.
  server_.Answer(Framing::Sized, 0, "gzip", test::Gzip(atCap));
  HttpTask inflated;
  inflated.MaxBodySize = kCap;
  ExpectWhole(inflated, atCap, "gzip at the cap");
  server_.Answer(Framing::Sized, 0, "gzip", test::Gzip(atCap + "x"));
  RecordingOwner owner;
  HttpTask pastInflated(&owner);
  pastInflated.MaxBodySize = kCap;
  ExpectTooLarge(pastInflated, owner, "gzip a byte past the cap");

  // The default cap itself is a body that passes.
  server_.Answer(Framing::Sized, DefaultMaxBodySize);
  HttpTask standard;
  ExpectWhole(standard, std::string(DefaultMaxBodySize, 'x'), "the default cap");
}

TEST_F(HttpBodyCapTest, AnOwnerThatAllowsMoreGetsItsLargeBody) {
  // An update archive of 40 MB, sent as is and sent compressed.
  constexpr uint32_t kLarge = 40u << 20;
  const std::string large(kLarge, 'x');
  const std::string gzip = test::Gzip(large);
  for (Framing framing : {Framing::Sized, Framing::Chunked}) {
    const std::string name = FramingName(framing);
    server_.Answer(framing, kLarge);
    HttpTask task;
    task.MaxBodySize = 64u << 20;
    ExpectWhole(task, large, name);

    server_.Answer(framing, 0, "gzip", gzip);
    HttpTask compressed;
    compressed.MaxBodySize = 64u << 20;
    ExpectWhole(compressed, large, name + " gzip");

    // The same bodies are too much for a task that keeps the default.
    RecordingOwner owner;
    HttpTask standard(&owner);
    ExpectTooLarge(standard, owner, name + " gzip, default cap");
  }
}

}  // namespace
}  // namespace lumvel
