#pragma once

// One HTTP request with its response, run on a worker thread of its own.
// The owner may answer a response with the next URL, which the task fetches
// on the same thread with the same cookies: a chain of requests.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Records.h"
#include "foundation/Threads.h"
#include "http/HttpTaskOwner.h"

namespace lumvel {

class CurlSession;
struct UrlParts;

// Separates a URL from the POST body that travels with it ("url|body").
inline constexpr wchar_t BodySeparator = L'|';
// The client tag that every request to the product's service carries.
inline constexpr const wchar_t* ServiceClientTag = L"lumvel";
// Default of the three time-outs, in milliseconds.
inline constexpr int32_t DefaultHttpTimeoutMs = 10000;
// Most redirects followed for one request.
inline constexpr int32_t MaxRedirects = 10;
// Largest response body a task takes unless its owner allows more: enough
// for any page and picture, as received and as decoded.
inline constexpr uint32_t DefaultMaxBodySize = 16u << 20;

class HttpTask {
 public:
  // A task without owner (its responses go nowhere).
  HttpTask();
  // A task whose callbacks go to `owner` (may be null).
  explicit HttpTask(HttpTaskOwner* owner);
  // Waits without a time limit for the worker thread to end. Does not stop
  // the task: whoever deletes a task that may still run stops it first.
  // Never delete a task on its own worker thread.
  virtual ~HttpTask();
  HttpTask(const HttpTask&) = delete;
  HttpTask& operator=(const HttpTask&) = delete;

  // Stores the URL and body and, the first time, starts the worker thread,
  // which runs Perform and then, with AutoRemove set, hands the task to
  // DownloadManager::RemoveTask. Later calls only replace the stored texts.
  void Start(const std::wstring& url, const std::wstring& postData);

  // Runs the request chain on the calling thread: the request (a POST when
  // there is a body, or when the URL carries one after BodySeparator),
  // RetryLimit repetitions of a failed one, OnResponse, and the next URL
  // that OnResponse gives. True when the last request succeeded (status 200
  // or 206, body read whole and, when gzip or deflate, decoded, within
  // MaxBodySize); false on failure and when stopped (a stopped task never
  // calls its owner). A body past MaxBodySize fails at once, unretried.
  bool Perform(const std::wstring& url, const std::wstring& postData);

  // Sets the stop event, then clears the owner under the Lock: once Stop
  // returns (on another thread than the task's), no callback runs or follows.
  void Stop();

  // Copies of the fields of the last request.
  std::wstring GetUrl() const { return Url; }
  std::wstring GetLocation() const { return Location; }
  std::wstring GetRefererUrl() const { return Referer; }
  std::wstring GetFinalTarget() const { return FinalTarget; }
  std::wstring GetFinalUrl() const { return FinalUrl; }
  int32_t GetStatus() const { return Status; }
  std::wstring GetErrorText() const { return ErrorText; }

  // The body, decoded from gzip or deflate once per response (BodyDecoder.h).
  ByteBuffer& GetDecodedBody();
  // The decoded body as bytes up to its first zero byte.
  std::string GetBodyString();

  // Set by the owner before the start.
  int32_t RequestType = 0;
  std::wstring Referer;  // Referer header; not sent when empty
  std::wstring UserAgent;
  // The response.
  ByteBuffer Body;
  uint8_t BodyDecoded = 0;
  int32_t Status = 0;
  std::wstring ContentEncoding;
  int32_t ContentLength = 0;  // 0 when the response has none
  std::wstring FinalTarget;   // path and query of the last hop actually sent
  std::wstring FinalUrl;      // the whole address of that hop, after redirects
  std::wstring Location;      // of a 302 response not followed
  // Why the last request failed, in words for the owner's messages ("" when
  // it succeeded): libcurl's text, the status, a body that does not decode,
  // or a body larger than MaxBodySize.
  std::wstring ErrorText;
  // Request headers; each is not sent when empty.
  std::wstring Accept;
  std::wstring ExtraHeaderValue;
  std::wstring AcceptEncoding;
  // The task's own cookies as (name, value, domain), shared by the chain.
  // Records an owner adds are sent where their domain matches the host.
  std::vector<StringTriple> Cookies;
  std::wstring Host;                              // host of the current request
  int32_t ConnectTimeout = DefaultHttpTimeoutMs;  // ms; applied when > 0
  int32_t ReceiveTimeout = DefaultHttpTimeoutMs;
  int32_t SendTimeout = DefaultHttpTimeoutMs;
  std::wstring Url;
  std::wstring PostData;
  HttpTaskOwner* Owner = nullptr;  // guarded by Lock
  WorkerThread* Thread = nullptr;
  Event StopEvent{true, false};  // manual reset; once set the task never runs again
  int32_t RetryLimit = 0;
  int32_t RetryCount = 0;
  int32_t RedirectLimit = MaxRedirects;  // redirects this task follows itself
  // Most bytes of a response body, as received and after decoding. A larger
  // Content-Length ends the transfer before the body, a body that grows past
  // it ends the transfer at once; either fails the request, unretried, with
  // an empty Body. Owners that fetch larger files raise it.
  uint32_t MaxBodySize = DefaultMaxBodySize;
  // When set, a redirect is followed only to an address it accepts; any
  // other ends the exchange with the redirect reply, nothing requested.
  std::function<bool(const std::wstring& url)> RedirectFilter;
  std::unique_ptr<CriticalSection> Lock;
  uint8_t AutoRemove = 1;
  std::wstring ClientTag;  // client-identification header, sent also when empty

 private:
  // TooLarge: a body past MaxBodySize, failed without a retry.
  enum class Outcome { Success, Failed, TooLarge, Stopped };
  struct CookieFlags {
    bool HostOnly = false;
    bool Secure = false;
  };

  static void ThreadProc(void* task);
  Outcome RunRequest(CurlSession& session, bool& storeCookiesRead);
  std::vector<std::string> BuildHeaders(const UrlParts& hop, bool post);
  std::string CookieHeaderFor(const UrlParts& hop);
  void SyncCookieFlags();
  void StoreCookie(const std::wstring& name, const std::wstring& value, const std::wstring& domain,
                   CookieFlags flags);
  void ReadSetCookieHeaders(const CurlSession& session, const UrlParts& hop);
  void ReportProgress(uint32_t received, int64_t elapsedMs, double& speed);

  std::vector<CookieFlags> cookieFlags_;  // beside Cookies, index for index
};

}  // namespace lumvel
