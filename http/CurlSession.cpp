/*
 * Splits and resolves URLs through libcurl's URL API and runs one HTTP request at a time on a
 * reusable easy handle, driven by a multi handle. Perform clears the state of the previous
 * transfer, sets the options and then loops. From inside curl_multi_perform, libcurl calls the
 * static callbacks, which get the session back through their user pointer and record status,
 * headers and the time of the last activity. Perform then works out its result from the libcurl
 * code, the stop event and the flags the callbacks left.
 */
#include "http/CurlSession.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace lumvel {

namespace {

// Only these are ever fetched, also after a redirect.
const char kAllowedProtocols[] = "http,https";
// How often a transfer that waits looks at the stop event.
constexpr int kStopPollMs = 50;

// Uses the steady clock, so a change of the system time cannot stretch or cut a time-out.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// call_once makes sessions created on several threads at once share a single global
// initialisation.
void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string GetPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  // A part the URL does not have gives "", the same as an empty part. The text belongs to libcurl
  // and is released with curl_free.
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::string();
  std::string result(text);
  curl_free(text);
  return result;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

bool ReadParts(CURLU* url, UrlParts& parts) {
  UrlParts result;
  result.Scheme = Lower(GetPart(url, CURLUPART_SCHEME));
  if (result.Scheme != "http" && result.Scheme != "https") return false;
  result.Host = Lower(GetPart(url, CURLUPART_HOST));
  if (result.Host.empty()) return false;
  result.Url = GetPart(url, CURLUPART_URL);
  // CURLU_DEFAULT_PORT makes libcurl supply the scheme's port when the URL names none, such as 443
  // for https.
  result.Port = std::atoi(GetPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
  result.Path = GetPart(url, CURLUPART_PATH);
  if (result.Path.empty()) result.Path.push_back('/');
  result.Query = GetPart(url, CURLUPART_QUERY);
  result.Secure = result.Scheme == "https";
  parts = std::move(result);
  return true;
}

}  // namespace

std::string UrlParts::Target() const { return Query.empty() ? Path : Path + "?" + Query; }

bool SplitUrl(const std::string& url, UrlParts& parts) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return false;
  bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_URLENCODE) == CURLUE_OK &&
            ReadParts(handle, parts);
  curl_url_cleanup(handle);
  return ok;
}

std::string ResolveUrl(const std::string& base, const std::string& link) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::string();
  std::string result;
  if (curl_url_set(handle, CURLUPART_URL, base.c_str(), CURLU_URLENCODE) == CURLUE_OK &&
      curl_url_set(handle, CURLUPART_URL, link.c_str(), CURLU_URLENCODE) == CURLUE_OK) {
    result = GetPart(handle, CURLUPART_URL);
  }
  curl_url_cleanup(handle);
  return result;
}

CurlSession::CurlSession(Event* stopEvent) : stopEvent_(stopEvent) {
  EnsureCurlGlobalInit();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
}

CurlSession::~CurlSession() {
  // Perform detaches the easy handle before it returns, so the two handles no longer refer to each
  // other here.
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
}

bool CurlSession::StopRequested() const { return stopEvent_ != nullptr && stopEvent_->IsSet(); }

bool CurlSession::Header(const std::string& name, std::string& value) const {
  for (const auto& [headerName, headerValue] : headers_) {
    if (headerName.size() == name.size() &&
        std::equal(name.begin(), name.end(), headerName.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      value = headerValue;
      return true;
    }
  }
  return false;
}

size_t CurlSession::OnHeaderLine(char* data, size_t size, size_t count, void* userData) {
  auto* self = static_cast<CurlSession*>(userData);
  size_t length = size * count;
  self->lastActivityMs_ = NowMs();
  // The data has no terminating zero, so the length has to be passed along.
  std::string line(data, length);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (also after an interim 1xx one).
    self->headers_.clear();
    self->status_ = 0;
    return length;
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return length;  // interim response, the real one follows
    self->status_ = status;
    self->started_ = true;
    if (self->onStart_ != nullptr && *self->onStart_ && !(*self->onStart_)(status)) {
      // The 0 returned below makes libcurl fail with a write error; this flag lets Perform report
      // the response as complete all the same.
      self->bodyDropped_ = true;
      return 0;  // ends the transfer here
    }
    return length;
  }
  size_t colon = line.find(':');
  if (colon != std::string::npos && colon > 0) {
    self->headers_.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return length;
}

size_t CurlSession::OnWrite(char* data, size_t size, size_t count, void* userData) {
  auto* self = static_cast<CurlSession*>(userData);
  size_t length = size * count;
  self->lastActivityMs_ = NowMs();
  // Returning less than the given length aborts the transfer, so a block that arrives after a stop
  // never reaches the caller.
  if (self->StopRequested()) return 0;
  if (self->onBody_ != nullptr && *self->onBody_ && !(*self->onBody_)(data, length)) {
    self->bodyRefused_ = true;
    return 0;
  }
  return length;
}

int CurlSession::OnTransferInfo(void* userData, curl_off_t, curl_off_t downloaded, curl_off_t,
                                curl_off_t uploaded) {
  auto* self = static_cast<CurlSession*>(userData);
  // libcurl calls this even while nothing moves, so only a changed total restarts the idle clock:
  // a count that stays at 500 leaves it running.
  if (downloaded + uploaded != self->movedBytes_) {
    self->movedBytes_ = downloaded + uploaded;
    self->lastActivityMs_ = NowMs();
  }
  return self->StopRequested() ? 1 : 0;
}

CurlResult CurlSession::Perform(const CurlRequest& request, const ResponseStart& onStart,
                                const BodyBlock& onBody) {
  // Cleared before the early returns, so the accessors never show the previous response after a
  // failed or stopped call.
  status_ = 0;
  headers_.clear();
  error_.clear();
  started_ = false;
  bodyDropped_ = false;
  bodyRefused_ = false;
  movedBytes_ = 0;
  if (StopRequested()) return CurlResult::Stopped;
  if (easy_ == nullptr || multi_ == nullptr) {
    error_ = "libcurl could not be initialised";
    return CurlResult::Failed;
  }
  onStart_ = &onStart;
  onBody_ = &onBody;

  char errorBuffer[CURL_ERROR_SIZE] = {0};
  // Drops every option of the previous request but keeps open connections, so all options have to
  // be set again below.
  curl_easy_reset(easy_);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(easy_, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 256L * 1024);
  if (!request.UserAgent.empty())
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, request.UserAgent.c_str());

  // Time-outs: connecting has its own; sending and receiving become one
  // low-speed limit (less than a byte a second for the longer of the two).
  if (request.ConnectTimeoutMs > 0) {
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.ConnectTimeoutMs));
  }
  int32_t idleMs = std::max(request.SendTimeoutMs, request.ReceiveTimeoutMs);
  if (idleMs > 0) {
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Rounded up to whole seconds: 1500 ms becomes 2, so this limit is not shorter than the idle
    // time asked for.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>((idleMs + 999) / 1000));
  }

  curl_slist* headerList = nullptr;
  for (const std::string& line : request.Headers)
    headerList = curl_slist_append(headerList, line.c_str());
  // A header without a value tells libcurl to leave it out, so a large POST does not wait for an
  // interim 100 response.
  headerList = curl_slist_append(headerList, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList);
  if (request.Post) {
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    // libcurl keeps only this pointer, so the request must stay unchanged until the transfer ends.
    // The explicit size lets the body contain zero bytes.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request.PostBody.data());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.PostBody.size()));
  } else {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  }

  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlSession::OnHeaderLine);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlSession::OnWrite);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  // Progress is off by default, and OnTransferInfo would not be called without this.
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlSession::OnTransferInfo);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);

  // The multi interface lets the wait for the network end every few
  // milliseconds, so a stop is seen at once even while nothing arrives.
  CURLcode code = CURLE_OK;
  bool done = false;
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    code = CURLE_FAILED_INIT;
    done = true;
  }
  // libcurl's low-speed check averages over seconds; the idle clock below
  // ends a transfer once nothing has moved for the time-out, to the millisecond.
  const int64_t startMs = NowMs();
  lastActivityMs_ = startMs;
  bool connected = false;
  // Each round moves data, collects a finished result, checks for a stop and the idle limit, and
  // then waits. The result comes first, so a transfer that has just finished is not reported as
  // stopped.
  while (!done) {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &pending)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
        code = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (StopRequested()) {
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (idleMs > 0) {
      if (!connected) {
        curl_off_t connectTime = 0;
        curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connectTime);
        // A reused connection may show no connect time, so activity recorded by a callback also
        // counts as connected. The idle clock restarts at that point.
        if (connectTime > 0 || lastActivityMs_ != startMs) {
          connected = true;
          lastActivityMs_ = NowMs();
        }
      }
      int64_t connectBudget = std::max<int64_t>(request.ConnectTimeoutMs, 0);
      // Until connected, the idle time counts from the end of the connect budget: with 10000 ms to
      // connect and 5000 ms idle, this check ends the attempt 15000 ms after the start.
      int64_t idleSince = connected ? lastActivityMs_ : startMs + connectBudget;
      if (NowMs() - idleSince >= idleMs) {
        code = CURLE_OPERATION_TIMEDOUT;
        // Written into libcurl's own buffer, so the common error path at the end picks it up.
        std::snprintf(errorBuffer, sizeof errorBuffer, "nothing received or sent for %d ms",
                      static_cast<int>(idleMs));
        break;
      }
    }
    // Returns early on network activity and otherwise after kStopPollMs, which bounds how long a
    // stop can go unnoticed.
    if (curl_multi_poll(multi_, nullptr, 0, kStopPollMs, nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
  }
  // The easy handle outlives this call, while the header list and errorBuffer do not. It is
  // detached first, then its pointers to both are cleared before the list is freed.
  curl_multi_remove_handle(multi_, easy_);
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headerList);
  onStart_ = nullptr;
  onBody_ = nullptr;

  if (code == CURLE_OK) {
    if (!started_) {
      // A response without a header end seen (should not happen): take the status.
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status_);
      if (status_ <= 0) return CurlResult::Failed;
    }
    return CurlResult::Complete;
  }
  // Tested before the other outcomes, because an abort by a callback reaches this point as an
  // ordinary libcurl error.
  if (StopRequested()) return CurlResult::Stopped;
  if (bodyDropped_) return CurlResult::Complete;
  // libcurl does not fill the buffer for every error, so the general text for the code stands in
  // when it is empty.
  error_ = errorBuffer[0] != 0 ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
  return CurlResult::Failed;
}

}  // namespace lumvel
