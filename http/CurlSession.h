#pragma once

// The libcurl layer under the request task: the parts of a URL as libcurl's
// URL API reads them, and one transfer on an easy handle that can be stopped
// at any moment through the task's stop event.

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Threads.h"

namespace lumvel {

// The parts of an http or https URL.
struct UrlParts {
  std::string Url;     // the whole URL as libcurl normalises it
  std::string Scheme;  // lower case: "http" or "https"
  std::string Host;    // lower case, without brackets for IPv6
  int Port = 0;        // the URL's port, else the scheme's default
  std::string Path;    // starts with '/'
  std::string Query;   // without '?'
  bool Secure = false;
  // The request target: path and, when there is one, '?' and the query.
  std::string Target() const;
};

// Parses an absolute URL (UTF-8; spaces and other bytes that may not stand in
// a URL are percent-encoded). False for a malformed URL or a scheme other
// than http and https.
bool SplitUrl(const std::string& url, UrlParts& parts);

// Resolves `link` against `base` (both UTF-8); "" when either is malformed.
std::string ResolveUrl(const std::string& base, const std::string& link);

// One request as the task sends it.
struct CurlRequest {
  std::string Url;  // absolute, UTF-8
  std::string UserAgent;
  std::vector<std::string> Headers;  // "Name: value" lines in sending order
  bool Post = false;
  std::string PostBody;
  int32_t ConnectTimeoutMs = 0;  // > 0 to apply
  int32_t SendTimeoutMs = 0;
  int32_t ReceiveTimeoutMs = 0;
};

// Outcome of CurlSession::Perform.
enum class CurlResult {
  Complete,  // a response was received (any status); the body is whole when accepted
  Failed,    // no response, or the body could not be read to its end
  Stopped,   // the stop event was found set
};

// One libcurl easy handle, reused for the requests of one chain (keeping the
// connection alive between them) on the thread that owns the session.
class CurlSession {
 public:
  // Called once per response before its body, with the status; returning
  // false drops the body (the transfer ends there and still counts as a
  // received response).
  using ResponseStart = std::function<bool(long status)>;
  // Called for every block of body bytes; false aborts as a failure.
  using BodyBlock = std::function<bool(const char* data, size_t length)>;

  // `stopEvent` may be null; it is polled at least every 50 ms.
  explicit CurlSession(Event* stopEvent);
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  // Sends the request and receives the response, following no redirect.
  CurlResult Perform(const CurlRequest& request, const ResponseStart& onStart,
                     const BodyBlock& onBody);

  // Of the last response: its status and its header lines in order, each as
  // (name, value) with the name as sent and the value trimmed.
  long Status() const { return status_; }
  const std::vector<std::pair<std::string, std::string>>& Headers() const { return headers_; }
  // The first value of a header, names compared ignoring case; false when missing.
  bool Header(const std::string& name, std::string& value) const;
  // libcurl's text for the last failure ("" when none).
  const std::string& ErrorText() const { return error_; }

 private:
  static size_t OnHeaderLine(char* data, size_t size, size_t count, void* session);
  static size_t OnWrite(char* data, size_t size, size_t count, void* session);
  static int OnTransferInfo(void* session, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  bool StopRequested() const;

  Event* stopEvent_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  long status_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string error_;
  // State of the transfer in progress.
  const ResponseStart* onStart_ = nullptr;
  const BodyBlock* onBody_ = nullptr;
  bool started_ = false;
  bool bodyDropped_ = false;
  bool bodyRefused_ = false;
  int64_t lastActivityMs_ = 0;  // steady clock, when a byte last moved
  curl_off_t movedBytes_ = 0;
};

}  // namespace lumvel
