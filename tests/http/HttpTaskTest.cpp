/*
 * Drives HttpTask against loopback servers and checks what the caller, the owner and the server
 * each see. Perform runs an exchange on the calling thread, while Start hands it to a worker that
 * Stop ends and the destructor joins. Redirects and retries stay inside one exchange; unless
 * stopped, the owner then gets one OnResponse, and a URL it returns starts the next exchange on
 * the same task. Routes go into the fixture's server before StartServer, and raw socket servers
 * are used where exact bytes, silence or a cut connection matter.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "http/CookieStore.h"
#include "http/HttpTask.h"
#include "tests/http/HttpTaskFixture.h"
#include "tests/http/HttpTestUtil.h"

namespace lumvel {
namespace {

using test::HttpTestServer;
using test::RawHttpServer;
using test::RecordingOwner;
using test::SecondsSince;
using test::StallingHttpServer;
using test::WaitUntil;
using Clock = std::chrono::steady_clock;

class HttpTaskTest : public test::HttpFixture {
 protected:
  void SetUp() override {
    HttpFixture::SetUp();
    server_.Get("/page", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      // Served as octet-stream because the server would gzip a text type, and the Content-Length
      // would then no longer be the 10 bytes of this text.
      res.set_content("hello page", "application/octet-stream");
    });
  }
  // Kept apart from SetUp so that a test can add its own routes before the server begins to
  // listen.
  void StartServer() { ASSERT_TRUE(server_.Start()); }

  HttpTestServer server_;
  std::atomic<int> hits_{0};
};

TEST_F(HttpTaskTest, TaskWithoutOwnerPerformsOnTheCallingThread) {
  StartServer();
  HttpTask task;
  EXPECT_TRUE(task.Perform(server_.WideUrl("/page?x=1"), L""));
  EXPECT_EQ(task.Status, 200);
  EXPECT_EQ(task.GetBodyString(), "hello page");
  EXPECT_EQ(task.GetFinalTarget(), L"/page?x=1");
  EXPECT_EQ(task.Host, L"127.0.0.1");
  EXPECT_EQ(task.ContentLength, 10);
  EXPECT_EQ(task.ConnectTimeout, 10000);
  EXPECT_EQ(task.ReceiveTimeout, 10000);
  EXPECT_EQ(task.SendTimeout, 10000);
}

TEST_F(HttpTaskTest, EveryStatusPath) {
  std::atomic<int> requests{0};
  // One route serves each row: the status is taken from the path, and the counter shows how many
  // attempts reached the server.
  server_.Get(R"(/status/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    int status = std::stoi(req.matches[1]);
    res.status = status;
    if (status == 302 || status == 301) {
      res.set_header("Location", "ftp://127.0.0.1/file");  // never followed
    }
    if (status != 204) res.set_content("body of " + std::to_string(status), "text/plain");
  });
  StartServer();
  // A success takes one request whatever the retry limit; a failure takes one plus the limit, so
  // 500 with a limit of 2 is asked for 3 times. Among these rows 200 and 206 succeed, while 204
  // counts as a failure. Failed rows give the owner an empty body even though the server sent one,
  // and the Location is reported for the 302 but not for the 301.
  struct Case {
    int status;
    int retryLimit;
    bool failed;
    int requests;
    std::string body;
    std::wstring location;
  } cases[] = {
      {200, 1, false, 1, "body of 200", L""},
      {206, 0, false, 1, "body of 206", L""},
      {404, 1, true, 2, "", L""},
      {500, 2, true, 3, "", L""},
      {204, 0, true, 1, "", L""},
      {403, 0, true, 1, "", L""},
      {302, 0, true, 1, "", L"ftp://127.0.0.1/file"},
      {301, 0, true, 1, "", L""},
  };
  for (const Case& c : cases) {
    requests = 0;
    RecordingOwner owner;
    HttpTask task(&owner);
    task.RetryLimit = c.retryLimit;
    bool ok = task.Perform(server_.WideUrl("/status/" + std::to_string(c.status)), L"");
    EXPECT_EQ(ok, !c.failed) << c.status;
    EXPECT_EQ(requests, c.requests) << c.status;
    auto responses = owner.Responses();
    // Retries stay hidden from the owner: three attempts still make a single callback.
    ASSERT_EQ(responses.size(), 1u) << c.status;
    EXPECT_EQ(responses[0].failed, c.failed) << c.status;
    EXPECT_EQ(responses[0].status, c.status) << c.status;
    EXPECT_EQ(responses[0].body, c.body) << c.status;
    EXPECT_EQ(responses[0].location, c.location) << c.status;
    // A failure says why, in words the owner can show.
    const std::wstring reason = c.failed ? L"status " + std::to_wstring(c.status) : L"";
    // For 404 the text is "the server answered with status 404"; after a success it must be empty.
    EXPECT_EQ(task.GetErrorText(), c.failed ? L"the server answered with " + reason : L"")
        << c.status;
  }
}

TEST_F(HttpTaskTest, UnreachableServerFailsAfterRetries) {
  std::wstring url;
  RecordingOwner owner;
  {
    // A port that nobody listens on any more.
    RawHttpServer gone([](int, const std::string&) {});
    url = gone.WideUrl("/x");
  }
  HttpTask task(&owner);
  task.RetryLimit = 2;
  EXPECT_FALSE(task.Perform(url, L""));
  ASSERT_EQ(owner.ResponseCount(), 1u);
  EXPECT_TRUE(owner.Responses()[0].failed);
  // Counts the repeats without the first attempt, so two retries stand for three connection
  // attempts.
  EXPECT_EQ(task.RetryCount, 2);
}

// A URL that is refused before any connection still goes the usual way: Perform returns false, and
// the owner hears of it once and can read a reason.
TEST_F(HttpTaskTest, OnlyHttpAndHttpsAreFetched) {
  for (const wchar_t* url :
       {L"file:///etc/passwd", L"ftp://127.0.0.1/x", L"gopher://127.0.0.1/", L"not a url"}) {
    RecordingOwner owner;
    HttpTask task(&owner);
    EXPECT_FALSE(task.Perform(url, L"")) << url;
    ASSERT_EQ(owner.ResponseCount(), 1u);
    EXPECT_TRUE(owner.Responses()[0].failed);
    EXPECT_EQ(task.Body.Size, 0u);
    EXPECT_FALSE(task.GetErrorText().empty()) << url;
  }
}

// Two hops, a 302 to /middle and a 307 to /end?step=3, count as one exchange with one result.
TEST_F(HttpTaskTest, FollowsRedirectsAndReportsTheLastHop) {
  server_.Get("/start", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/middle", 302);
  });
  server_.Get("/middle", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/end?step=3", 307);
  });
  server_.Get("/end", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("the end", "text/plain");
  });
  StartServer();
  RecordingOwner owner;
  HttpTask task(&owner);
  std::wstring start = server_.WideUrl("/start");
  EXPECT_TRUE(task.Perform(start, L""));
  EXPECT_EQ(task.Status, 200);
  EXPECT_EQ(task.GetBodyString(), "the end");
  // The final target follows the redirects while GetUrl keeps the URL that was asked for. The
  // Location is empty because it belongs to the last answer, which had none.
  EXPECT_EQ(task.GetFinalTarget(), L"/end?step=3");
  EXPECT_EQ(task.GetUrl(), start);
  EXPECT_EQ(task.GetLocation(), L"");
}

TEST_F(HttpTaskTest, RedirectsKeepOrDropThePostBodyAsBrowsersDo) {
  std::string seenMethod;
  std::string seenBody;
  server_.Post("/keep", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/target", 307);
  });
  server_.Post("/drop", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/target", 303);
  });
  // Registered for both methods, so it records whichever one the second hop uses instead of
  // failing with a 404.
  auto target = [&](const httplib::Request& req, httplib::Response& res) {
    seenMethod = req.method;
    seenBody = req.body;
    res.set_content("ok", "text/plain");
  };
  server_.Post("/target", target);
  server_.Get("/target", target);
  StartServer();

  HttpTask keep;
  // The text after the separator becomes the form body. A 307 repeats method and body, so /target
  // sees POST with a=1; the 303 below turns the request into a GET without a body.
  EXPECT_TRUE(keep.Perform(server_.WideUrl("/keep|a=1"), L""));
  EXPECT_EQ(seenMethod, "POST");
  EXPECT_EQ(seenBody, "a=1");
  HttpTask drop;
  EXPECT_TRUE(drop.Perform(server_.WideUrl("/drop|a=1"), L""));
  EXPECT_EQ(seenMethod, "GET");
  EXPECT_EQ(seenBody, "");
}

TEST_F(HttpTaskTest, EndlessRedirectsEndWithTheLast302) {
  std::atomic<int> requests{0};
  server_.Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_redirect("/loop", 302);
  });
  StartServer();
  RecordingOwner owner;
  HttpTask task(&owner);
  EXPECT_FALSE(task.Perform(server_.WideUrl("/loop"), L""));
  // The first request plus MaxRedirects followed ones. The redirect answer after that is not
  // followed and becomes the result, so the exchange fails with status 302.
  EXPECT_EQ(requests, MaxRedirects + 1);
  EXPECT_EQ(task.Status, 302);
  // Reported as the server sent it, not resolved against the URL.
  EXPECT_EQ(task.GetLocation(), L"/loop");

  // A task may follow fewer.
  requests = 0;
  HttpTask few(&owner);
  few.RedirectLimit = 2;
  EXPECT_FALSE(few.Perform(server_.WideUrl("/loop"), L""));
  // One request and two followed redirects.
  EXPECT_EQ(requests, 3);
  EXPECT_EQ(few.Status, 302);
}

TEST_F(HttpTaskTest, SendsTheHeadersInTheirOrder) {
  // A raw server keeps the request text as received, which a parsing server would not, so header
  // order and spelling can be compared byte for byte.
  RawHttpServer raw([](int socket, const std::string&) {
    RawHttpServer::SendAll(socket,
                           "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  HttpTask task;
  // A line break in a header value would start a new header. The expected request shows it
  // removed, with the rest joined to the Referer as book/1X-Injected: 1.
  task.Referer = L"http://site.example/book/1\r\nX-Injected: 1";
  task.ClientTag = ServiceClientTag;
  ASSERT_TRUE(task.Perform(raw.WideUrl("/a?b=c"), L""));
  HttpTask plain;
  // A cleared field drops its header line altogether: the second request has no Accept,
  // Accept-Encoding or Accept-Language. The client tag, left unset here, still goes out as an
  // X-Lumvel-Client line without a value.
  plain.Accept.clear();
  plain.AcceptEncoding.clear();
  plain.ExtraHeaderValue.clear();
  ASSERT_TRUE(plain.Perform(raw.WideUrl("/p|k=v"), L""));

  auto requests = raw.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string expectedFirst =
      "GET /a?b=c HTTP/1.1\r\n"
      "Host: 127.0.0.1:" +
      std::to_string(raw.Port()) +
      "\r\n"
      "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/120.0.0.0 Safari/537.36\r\n"
      "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
      "Referer: http://site.example/book/1X-Injected: 1\r\n"
      "Accept-Encoding: gzip,deflate\r\n"
      "Accept-Language: zh-Hans-CN\r\n"
      "Accept-Charset: utf-8\r\n"
      "X-Lumvel-Client: lumvel\r\n"
      "\r\n";
  EXPECT_EQ(requests[0], expectedFirst);
  // A body adds the form content type and its length, 3 for k=v, after the common headers.
  const std::string expectedSecond =
      "POST /p HTTP/1.1\r\n"
      "Host: 127.0.0.1:" +
      std::to_string(raw.Port()) +
      "\r\n"
      "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/120.0.0.0 Safari/537.36\r\n"
      "Accept-Charset: utf-8\r\n"
      "X-Lumvel-Client:\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 3\r\n"
      "\r\n"
      "k=v";
  EXPECT_EQ(requests[1], expectedSecond);
}

TEST_F(HttpTaskTest, PostsTheBodyAfterTheSeparator) {
  std::string method, body, contentType, query;
  server_.Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
    method = req.method;
    body = req.body;
    contentType = req.get_header_value("Content-Type");
    query = req.has_param("q") ? req.get_param_value("q") : "";
    res.set_content("posted", "text/plain");
  });
  StartServer();

  HttpTask task;
  ASSERT_TRUE(task.Perform(server_.WideUrl("/form|a=1&b=2"), L""));
  EXPECT_EQ(method, "POST");
  EXPECT_EQ(body, "a=1&b=2");
  HttpTask ansi;
  // The separator is added to a wide URL here because the body holds a character outside ASCII.
  // U+4E2D goes out as the GBK bytes D6 D0, while PostData keeps the wide text and GetUrl ends
  // before the separator.
  ASSERT_TRUE(ansi.Perform(server_.WideUrl("/form") + L"|a=1&b=\u4e2d", L""));
  EXPECT_EQ(method, "POST");
  EXPECT_EQ(body, "a=1&b=\xd6\xd0");  // the body goes in the ANSI code page
  EXPECT_EQ(contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(ansi.PostData, L"a=1&b=\u4e2d");
  EXPECT_EQ(ansi.GetUrl(), server_.WideUrl("/form"));

  // With a body given, a separator stays in the URL.
  HttpTask given;
  // The second argument already supplies the body, so the URL isn't split and q arrives as x|y.
  ASSERT_TRUE(given.Perform(server_.WideUrl("/form?q=x|y"), L"z=1"));
  EXPECT_EQ(query, "x|y");
  EXPECT_EQ(body, "z=1");
}

TEST_F(HttpTaskTest, DecodesCompressedAndChunkedBodies) {
  std::string text;
  // Makes 748,890 bytes, enough for the decoder to be fed in many pieces instead of one.
  for (int i = 0; i < 40000; ++i) text += "chapter text " + std::to_string(i) + "\n";
  const std::string gzip = test::Gzip(text);
  // Servers send two formats under the name deflate, the bare stream and the one in a zlib
  // wrapper. Both are served with the same header below, so the task has to tell them apart by the
  // data.
  const std::string raw = test::RawDeflate(text);
  const std::string zlib = test::Zlib(text);
  auto serve = [](const std::string& data, const char* encoding) {
    // A text type with no encoding of its own gets gzip from the server.
    return [data, encoding](const httplib::Request&, httplib::Response& res) {
      // Data that is already compressed goes out as octet-stream, which keeps the server from
      // compressing it a second time.
      if (encoding[0] != 0) res.set_header("Content-Encoding", encoding);
      res.set_content(data, encoding[0] != 0 ? "application/octet-stream" : "text/html");
    };
  };
  server_.Get("/gzip", serve(gzip, "gzip"));
  server_.Get("/deflate", serve(raw, "deflate"));
  server_.Get("/zlib", serve(zlib, "deflate"));
  server_.Get("/plain", serve(text, ""));
  auto chunked = [](const std::string& data, const char* encoding) {
    // The data is captured by value because the handler runs long after this call, when the
    // referenced argument may be gone. The encoding can stay a pointer, as string literals are
    // passed.
    return [data, encoding](const httplib::Request&, httplib::Response& res) {
      if (encoding[0] != 0) res.set_header("Content-Encoding", encoding);
      const char* type = encoding[0] != 0 ? "application/octet-stream" : "text/html";
      res.set_chunked_content_provider(type, [data](size_t offset, httplib::DataSink& sink) {
        // The provider is called again with the offset reached so far until done() ends the body.
        // Pieces of 1000 bytes make 749 chunks of the plain text, cut without regard to lines or
        // compressed blocks.
        if (offset < data.size()) {
          sink.write(data.data() + offset, std::min<size_t>(1000, data.size() - offset));
        } else {
          sink.done();
        }
        return true;
      });
    };
  };
  server_.Get("/chunked", chunked(text, ""));
  server_.Get("/chunked-gzip", chunked(gzip, "gzip"));
  StartServer();

  for (const char* path : {"/gzip", "/deflate", "/zlib", "/plain", "/chunked", "/chunked-gzip"}) {
    RecordingOwner owner;
    HttpTask task(&owner);
    ASSERT_TRUE(task.Perform(server_.WideUrl(path), L"")) << path;
    EXPECT_EQ(owner.Responses()[0].body, text) << path;
    // Holds for /plain and /chunked as well, since the server gzips their text type by itself.
    EXPECT_EQ(task.BodyDecoded, 1) << path;
  }
}

// A body whose content decoding fails reaches the owner as a failed
// exchange with an empty body, for every caller: never as success with the
// compressed bytes.
TEST_F(HttpTaskTest, ABodyThatDoesNotDecodeFailsTheExchange) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "page text " + std::to_string(i) + "\n";
  const std::string gzip = test::Gzip(text);
  auto serve = [](const std::string& data, const char* encoding) {
    return [data, encoding](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", encoding);
      res.set_content(data, "application/octet-stream");
    };
  };
  // The first half of a valid stream inflates without complaint but never reaches its end, so a
  // decoder that looked for bad data alone would pass it.
  server_.Get("/cut", serve(gzip.substr(0, gzip.size() / 2), "gzip"));
  // Begins with the gzip signature and method byte, so the failure comes from what follows and not
  // from a missing signature.
  server_.Get("/broken", serve("\x1f\x8b\x08 this is no gzip stream at all", "gzip"));
  server_.Get("/broken-deflate", serve("\xff\xff\xff not deflate either", "deflate"));
  server_.Get("/good", serve(gzip, "gzip"));
  StartServer();

  for (const char* path : {"/cut", "/broken", "/broken-deflate"}) {
    RecordingOwner owner;
    HttpTask task(&owner);
    EXPECT_FALSE(task.Perform(server_.WideUrl(path), L"")) << path;
    const auto responses = owner.Responses();
    ASSERT_EQ(responses.size(), 1u) << path;
    EXPECT_TRUE(responses[0].failed) << path;
    EXPECT_EQ(responses[0].body, "") << path;
    EXPECT_EQ(task.Body.Size, 0u) << path;
  }
  // Retries are made for such a failure like for any other.
  RecordingOwner retried;
  HttpTask again(&retried);
  // One retry brings a second attempt with the same broken body. The owner is still told once,
  // after the last attempt.
  again.RetryLimit = 1;
  EXPECT_FALSE(again.Perform(server_.WideUrl("/cut"), L""));
  EXPECT_EQ(retried.ResponseCount(), 1u);
  EXPECT_EQ(again.RetryCount, 1);

  // The same on a chain: the failure reaches the owner, a good page after
  // it decodes.
  RecordingOwner chain;
  // A failed first exchange doesn't end the chain, because the owner returns a next URL for it
  // too. Perform then returns the result of the last exchange, here true.
  chain.QueueNext(server_.WideUrl("/good"));
  HttpTask chained(&chain);
  EXPECT_TRUE(chained.Perform(server_.WideUrl("/broken"), L""));
  const auto responses = chain.Responses();
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_TRUE(responses[0].failed);
  EXPECT_FALSE(responses[1].failed);
  EXPECT_EQ(responses[1].body, text);
}

TEST_F(HttpTaskTest, ReportsProgressByTheContentLength) {
  const std::string big(3 * 1024 * 1024, 'x');
  server_.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    // The octet-stream type keeps the body uncompressed, so the announced length equals the
    // 3,145,728 bytes that the percentages are measured against.
    res.set_content(big, "application/octet-stream");
  });
  server_.Get("/unsized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      if (offset < big.size()) {
        sink.write(big.data() + offset, std::min<size_t>(65536, big.size() - offset));
      } else {
        sink.done();
      }
      return true;
    });
  });
  StartServer();

  RecordingOwner sized;
  HttpTask task(&sized);
  ASSERT_TRUE(task.Perform(server_.WideUrl("/big"), L""));
  EXPECT_EQ(task.ContentLength, static_cast<int32_t>(big.size()));
  auto percents = sized.Percents();
  ASSERT_GT(percents.size(), 1u);
  // Equal neighbours are allowed, as several reads may fall within the same percent; a step back
  // is not.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(task.Body.Size, big.size());

  RecordingOwner unsized;
  HttpTask chunked(&unsized);
  ASSERT_TRUE(chunked.Perform(server_.WideUrl("/unsized"), L""));
  // A chunked answer announces no length. ContentLength then stays 0, and progress is still
  // reported, but as 0 percent each time.
  EXPECT_EQ(chunked.ContentLength, 0);
  auto zeros = unsized.Percents();
  ASSERT_FALSE(zeros.empty());
  EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](int32_t p) { return p == 0; }));
}

TEST_F(HttpTaskTest, StalledServerTimesOut) {
  // Announces 100000 bytes, sends 1000 and returns, which closes the connection. This is the case
  // of a cut body, with no waiting involved.
  RawHttpServer midBody([](int socket, const std::string&) {
    RawHttpServer::SendAll(
        socket, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'a'));
  });
  // Stalls before the headers and in the middle of the body.
  RawHttpServer* holdingServer = nullptr;
  RawHttpServer holding([&](int socket, const std::string&) {
    if (socket >= 0 && holdingServer != nullptr) holdingServer->Nap(6000);
  });
  holdingServer = &holding;
  RawHttpServer* holdingBodyServer = nullptr;
  RawHttpServer holdingBody([&](int socket, const std::string&) {
    RawHttpServer::SendAll(
        socket, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'a'));
    if (holdingBodyServer != nullptr) holdingBodyServer->Nap(6000);
  });
  holdingBodyServer = &holdingBody;

  for (RawHttpServer* server : {&holding, &holdingBody}) {
    RecordingOwner owner;
    HttpTask task(&owner);
    // Far below the default of 10000 ms, and below the 6000 ms that the servers hold the
    // connection.
    task.ReceiveTimeout = 500;
    task.SendTimeout = 500;
    auto start = Clock::now();
    EXPECT_FALSE(task.Perform(server->WideUrl("/slow"), L""));
    double seconds = SecondsSince(start);
    // The lower bound shows that the task did wait for its 500 ms. The upper one, half of the
    // server's nap, shows that the timeout ended the wait and not the server.
    EXPECT_GE(seconds, 0.45);
    EXPECT_LT(seconds, 3.0);
    ASSERT_EQ(owner.ResponseCount(), 1u);
    EXPECT_TRUE(owner.Responses()[0].failed);
  }
  // A body cut short by the server closing is a failure too.
  RecordingOwner owner;
  HttpTask task(&owner);
  EXPECT_FALSE(task.Perform(midBody.WideUrl("/cut"), L""));
  EXPECT_TRUE(owner.Responses()[0].failed);
}

TEST_F(HttpTaskTest, StopEndsAStalledRequestAtOnce) {
  StallingHttpServer stalled;
  RecordingOwner owner;
  auto task = std::make_unique<HttpTask>(&owner);
  // Ownership stays with the unique_ptr, so the test decides when the task is destroyed and can
  // time it.
  task->AutoRemove = 0;
  task->Start(stalled.WideUrl("/wait"), L"");
  ASSERT_TRUE(WaitUntil([&] { return stalled.Requests().size() == 1; }));
  // Gives the worker time to settle into waiting for an answer, so that Stop meets a request that
  // is truly idle.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto start = Clock::now();
  task->Stop();
  task.reset();                         // joins the worker
  // The default receive timeout is 10 s, so an end within 0.9 s can only come from the stop. The
  // owner gets no callback for it.
  EXPECT_LT(SecondsSince(start), 0.9);  // polled every 50 ms
  EXPECT_EQ(owner.ResponseCount(), 0u);
}

TEST_F(HttpTaskTest, StopInTheMiddleOfALargeBody) {
  const std::string block(64 * 1024, 'b');
  std::atomic<bool> clientGone{false};
  server_.Get("/huge", [&](const httplib::Request&, httplib::Response& res) {
    // Offers 1 GiB in blocks of 64 KB with a pause of at least 1 ms before each. That is 16384
    // blocks and over 16 seconds, so the body can't be complete before the stop.
    res.set_content_provider(
        1024u * 1024 * 1024, "application/octet-stream",
        [&](size_t, size_t, httplib::DataSink& sink) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          // A failed write means the client has hung up. Returning false then makes the server
          // give up the rest of the body.
          if (!sink.write(block.data(), block.size())) clientGone = true;
          return !clientGone;
        },
        [&](bool) { clientGone = true; });
  });
  StartServer();
  RecordingOwner owner;
  auto task = std::make_unique<HttpTask>(&owner);
  task->AutoRemove = 0;
  task->MaxBodySize = 2u << 30;  // the gigabyte is allowed; only the stop ends it
  task->Start(server_.WideUrl("/huge"), L"");
  // More than 20 progress calls prove that the body is flowing, so the stop lands in the middle of
  // the transfer and not during the connection.
  ASSERT_TRUE(WaitUntil([&] { return owner.ProgressCalls() > 20; }));
  auto start = Clock::now();
  task->Stop();
  task.reset();
  EXPECT_LT(SecondsSince(start), 0.9);  // polled every 50 ms
  EXPECT_EQ(owner.ResponseCount(), 0u);
  server_.Stop();  // before the provider's captures go
}

TEST_F(HttpTaskTest, ChainsRequestsOnOneThreadWithItsCookies) {
  std::vector<std::string> cookieHeaders;
  std::mutex mutex;
  std::string loginBody;
  server_.Post("/login", [&](const httplib::Request& req, httplib::Response& res) {
    // Handlers run on server threads, so the recorded headers are guarded. The test reads them
    // without the lock later, after both exchanges are over.
    std::lock_guard<std::mutex> guard(mutex);
    loginBody = req.body;
    cookieHeaders.push_back(req.get_header_value("Cookie"));
    // Of the cookies set here, this one alone may come back: the next is for a foreign domain, and
    // the last is Secure while the connection is plain http.
    res.set_header("Set-Cookie", "sid=abc; Path=/; HttpOnly");
    res.set_header("Set-Cookie", "foreign=1; Domain=other.example");
    res.set_header("Set-Cookie", "safe=1; Secure");
    res.set_content("logged in", "text/plain");
  });
  server_.Get("/shelf", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> guard(mutex);
    cookieHeaders.push_back(req.get_header_value("Cookie"));
    res.set_content("shelf", "text/plain");
  });
  StartServer();
  // Put into the shared store and not into the task, to show that stored cookies go out with the
  // first request as well.
  CookieStore::Instance().SetCookie(server_.WideUrl("/"), L"stored=7");

  RecordingOwner owner;
  // The owner returns this URL from its first callback. The form body of the login is not carried
  // over, so the second request is a GET.
  owner.QueueNext(server_.WideUrl("/shelf"));
  auto task = std::make_unique<HttpTask>(&owner);
  task->AutoRemove = 0;
  task->Start(server_.WideUrl("/login|user=a"), L"");
  ASSERT_TRUE(WaitUntil([&] { return owner.ResponseCount() == 2; }));
  // Joins the worker, so everything it recorded is complete before the checks.
  task.reset();

  auto responses = owner.Responses();
  EXPECT_EQ(responses[0].body, "logged in");
  EXPECT_EQ(loginBody, "user=a");
  EXPECT_EQ(responses[1].body, "shelf");  // a GET: /shelf takes no POST
  EXPECT_FALSE(responses[1].failed);
  // The same worker handles both exchanges, and it isn't the test's own thread.
  EXPECT_EQ(responses[0].thread, responses[1].thread);
  EXPECT_NE(responses[0].thread, std::this_thread::get_id());
  ASSERT_EQ(cookieHeaders.size(), 2u);
  EXPECT_EQ(cookieHeaders[0], "stored=7");
  // No attribute as a cookie, no cookie of another domain, no Secure cookie over http.
  EXPECT_EQ(cookieHeaders[1], "stored=7; sid=abc");
}

TEST_F(HttpTaskTest, RedirectToAnotherHostCarriesNoCookies) {
  std::vector<std::string> cookiesAtEnd;
  server_.Get("/start", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "sid=abc");
    res.set_redirect("http://localhost:" + std::to_string(server_.Port()) + "/end", 302);
  });
  server_.Get("/end", [&](const httplib::Request& req, httplib::Response& res) {
    cookiesAtEnd.push_back(req.has_header("Cookie") ? req.get_header_value("Cookie") : "(none)");
    res.set_content("end", "application/octet-stream");
  });
  StartServer();
  RecordingOwner owner;
  owner.QueueNext(server_.WideUrl("/end"));  // back on the cookie's own host
  HttpTask task(&owner);
  ASSERT_TRUE(task.Perform(server_.WideUrl("/start"), L""));
  // The redirect is part of the first exchange, so three requests at the server make two
  // callbacks.
  ASSERT_EQ(owner.ResponseCount(), 2u);
  EXPECT_EQ(owner.Responses()[0].body, "end");
  ASSERT_EQ(cookiesAtEnd.size(), 2u);
  EXPECT_EQ(cookiesAtEnd[0], "(none)");   // redirected to localhost
  // The cookie was kept from the redirect answer itself and goes out again once the request
  // returns to its host.
  EXPECT_EQ(cookiesAtEnd[1], "sid=abc");  // the chained request, to 127.0.0.1
  EXPECT_EQ(owner.Responses()[0].finalTarget, L"/end");
}

TEST_F(HttpTaskTest, CookieRecordsMatchHostsByDomain) {
  server_.Get("/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "a=1");
    res.set_header("Set-Cookie", "a=2");
    res.set_content("", "text/plain");
  });
  StartServer();
  HttpTask task;
  ASSERT_TRUE(task.Perform(server_.WideUrl("/set"), L""));
  // Name and host identify a record, so a=2 overwrites a=1 instead of adding a second entry.
  ASSERT_EQ(task.Cookies.size(), 1u);  // the second replaces the first
  EXPECT_EQ(task.Cookies[0].First, L"a");
  EXPECT_EQ(task.Cookies[0].Second, L"2");
  // With no Domain attribute the record takes the host that sent the cookie.
  EXPECT_EQ(task.Cookies[0].Third, L"127.0.0.1");
}

TEST_F(HttpTaskTest, CookieRecordsChangedByTheOwnerStayConsistent) {
  std::vector<std::string> cookieHeaders;
  server_.Get("/set-secure", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "s=1; Secure");
    res.set_content("", "text/plain");
  });
  server_.Get("/set-plain", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "p=2");
    res.set_content("", "text/plain");
  });
  server_.Get("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    cookieHeaders.push_back(req.has_header("Cookie") ? req.get_header_value("Cookie") : "(none)");
    res.set_content("", "text/plain");
  });
  StartServer();
  CookieStore::Instance().Clear();

  // A record the owner adds itself is sent like the task's own.
  HttpTask added;
  // The triple holds name, value and domain, in the same form as the records the task makes from
  // Set-Cookie.
  added.Cookies.push_back(StringTriple{L"k", L"v", L"127.0.0.1"});
  ASSERT_TRUE(added.Perform(server_.WideUrl("/echo"), L""));

  // Records the owner dropped take nothing of theirs along to new ones.
  HttpTask cleared;
  ASSERT_TRUE(cleared.Perform(server_.WideUrl("/set-secure"), L""));
  ASSERT_EQ(cleared.Cookies.size(), 1u);
  cleared.Cookies.clear();
  // The new cookie takes the first place, where the dropped Secure one was. A Secure mark
  // remembered by position would now stick to p and keep it from being sent over http.
  ASSERT_TRUE(cleared.Perform(server_.WideUrl("/set-plain"), L""));
  ASSERT_TRUE(cleared.Perform(server_.WideUrl("/echo"), L""));

  ASSERT_EQ(cookieHeaders.size(), 2u);
  EXPECT_EQ(cookieHeaders[0], "k=v");
  EXPECT_EQ(cookieHeaders[1], "p=2");  // not taken for the dropped Secure one
}

TEST_F(HttpTaskTest, RefusesAServerWhoseCertificateIsNotTrusted) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  ASSERT_NE(key, nullptr);
  X509* cert = X509_new();
  // Version numbers in X.509 count from 0, so 2 means version 3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  // Valid from now for one hour, so the dates give no reason to refuse it.
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same, and the certificate is signed with its own key below. No
  // authority known to the client vouches for it.
  X509_set_issuer_name(cert, name);
  ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
  std::atomic<int> hits{0};
  {
    httplib::SSLServer tls(cert, key);
    tls.Get("/secret", [&](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content("secret", "text/plain");
    });
    // Binding before listening makes the port known to the test while the blocking listen call
    // runs on its own thread.
    int port = tls.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { tls.listen_after_bind(); });
    // Waits until the server accepts connections, so the failure below can't be a refused
    // connection.
    ASSERT_TRUE(WaitUntil([&] { return tls.is_running(); }));
    RecordingOwner owner;
    HttpTask task(&owner);
    EXPECT_FALSE(task.Perform(L"https://127.0.0.1:" + std::to_wstring(port) + L"/secret", L""));
    ASSERT_EQ(owner.ResponseCount(), 1u);
    EXPECT_TRUE(owner.Responses()[0].failed);
    EXPECT_EQ(task.Body.Size, 0u);
    // The listening thread must end and be joined before the server and the thread object go out
    // of scope.
    tls.stop();
    serving.join();
  }
  // The connection fails during the TLS handshake, before a request is sent, so the handler must
  // never have run.
  EXPECT_EQ(hits, 0);
  X509_free(cert);
  EVP_PKEY_free(key);
}

}  // namespace
}  // namespace lumvel
