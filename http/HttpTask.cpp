/*
 * Runs a chain of HTTP exchanges, normally on a thread the task starts itself. Perform loops over
 * requests: RunRequest carries one out, following its redirects hop by hop, and the owner's
 * OnResponse then ends the chain or names the next URL. Cookies gathered on the way stay in the
 * task and are matched anew for each hop. The response fields are filled before OnResponse is
 * called. Lock guards Owner and is held during both callbacks, while StopEvent is what ends a
 * transfer early.
 */
#include "http/HttpTask.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "http/BodyDecoder.h"
#include "http/CookieStore.h"
#include "http/CurlSession.h"
#include "http/DownloadManager.h"

namespace lumvel {

namespace {

const wchar_t kDefaultUserAgent[] =
    L"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    L"Safari/537.36";
const wchar_t kDefaultAccept[] = L"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
const wchar_t kDefaultExtraHeaderValue[] = L"zh-Hans-CN";
const wchar_t kDefaultAcceptEncoding[] = L"gzip,deflate";

const char kAcceptHeader[] = "Accept: ";
const char kNoAcceptHeader[] = "Accept:";
const char kRefererHeader[] = "Referer: ";
const char kAcceptEncodingHeader[] = "Accept-Encoding: ";
const char kExtraHeader[] = "Accept-Language: ";
const char kFixedHeaderLine[] = "Accept-Charset: utf-8";
const char kClientHeader[] = "X-Lumvel-Client: ";
const char kClientHeaderEmpty[] = "X-Lumvel-Client;";  // libcurl's form of an empty header
const char kCookieHeader[] = "Cookie: ";
const char kFormContentType[] = "Content-Type: application/x-www-form-urlencoded";

// Most bytes set aside for a body before it arrives: the announced length
// comes from the server and is not trusted beyond this.
constexpr uint32_t kMaxReserve = 64u << 20;

// Reported speed: bytes per second times this (kilobytes per second).
constexpr double kSpeedScale = 1.0 / 1024.0;

// Header values come from pages and rules: a line break would start a header
// of its own, so it is dropped.
std::string HeaderValue(const std::wstring& value) {
  std::string text = WideToUtf8(value);
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != '\0') clean += c;
  }
  return clean;
}

std::wstring Widen(const std::string& utf8) { return Utf8ToWide(utf8); }

// Large bodies fill fresh memory at the speed of the network; huge pages
// spare most of the page faults that would cost.
void AdviseHugePages(ByteBuffer& buffer) {
  constexpr uintptr_t kHugePage = 2u * 1024 * 1024;
  if (buffer.Size < 4 * kHugePage) return;
  // The start is rounded up and the end down, so that only whole huge pages inside the buffer are
  // advised. With data at 3 MiB and a size of 9 MiB, the range is 4 to 12 MiB. The call is a mere
  // hint, so its result is ignored.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer.Data) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(buffer.Data) + buffer.Size) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A 3xx status outside this set, such as 304, is treated like any other failed answer, even with a
// Location header.
bool IsFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int64_t NowMs() {
  // The steady clock does not jump when the system time is set, so differences between two
  // readings are true durations.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::wstring TooLargeText(uint32_t limit) {
  return L"the response body is larger than the limit of " + std::to_wstring(limit) + L" bytes";
}

}  // namespace

HttpTask::HttpTask()
    : UserAgent(kDefaultUserAgent),
      Accept(kDefaultAccept),
      ExtraHeaderValue(kDefaultExtraHeaderValue),
      AcceptEncoding(kDefaultAcceptEncoding),
      Lock(std::make_unique<CriticalSection>()) {}

// Delegating to the default constructor creates Lock before the body takes it.
HttpTask::HttpTask(HttpTaskOwner* owner) : HttpTask() {
  CriticalSectionLock guard(*Lock);
  Owner = owner;
}

HttpTask::~HttpTask() {
  if (Thread != nullptr) {
    Thread->Join();
    Thread->Delete();
    Thread = nullptr;
  }
}

void HttpTask::Start(const std::wstring& url, const std::wstring& postData) {
  Url = url;
  PostData = postData;
  if (Thread != nullptr) return;
  Thread = new WorkerThread(&HttpTask::ThreadProc, this);
  Thread->Start();
}

void HttpTask::ThreadProc(void* userData) {
  auto* task = static_cast<HttpTask*>(userData);
  std::wstring url = task->Url;
  std::wstring postData = task->PostData;
  task->Perform(url, postData);
  // This must stay the last use of the task here: once removed, it may be deleted as soon as this
  // thread has ended, and the destructor's Join waits for exactly that.
  if (task->AutoRemove) DownloadManager::Instance().RemoveTask(task);
}

void HttpTask::Stop() {
  // The event is set before the lock is taken. A callback that is running holds the lock, and it
  // can notice the event and finish early; in the opposite order Stop would wait for it without
  // having told it anything.
  StopEvent.Set();
  CriticalSectionLock guard(*Lock);
  Owner = nullptr;
}

// The qualification is needed because the member's name hides the free function of the same name.
ByteBuffer& HttpTask::GetDecodedBody() { return lumvel::GetDecodedBody(*this); }

std::string HttpTask::GetBodyString() { return lumvel::GetBodyString(*this); }

// Repeats a request only for Outcome::Failed, so with RetryLimit 2 it is sent at most three times
// and the owner sees just the last outcome. TooLarge goes to the owner at once as a failure.
// Without an owner the next URL stays empty and the chain ends after one request.
bool HttpTask::Perform(const std::wstring& url, const std::wstring& postData) {
  Url = url;
  PostData = postData;
  RetryCount = 0;
  bool storeCookiesRead = false;  // the program's cookies come in once per Perform
  CurlSession session(&StopEvent);
  for (;;) {
    Outcome outcome = RunRequest(session, storeCookiesRead);
    if (outcome == Outcome::Failed && RetryCount < RetryLimit) {
      ++RetryCount;
      continue;
    }
    if (outcome == Outcome::Stopped) return false;
    std::wstring next;
    {
      CriticalSectionLock guard(*Lock);
      if (Owner != nullptr) next = Owner->OnResponse(this, outcome != Outcome::Success, &StopEvent);
    }
    if (next.empty()) return outcome == Outcome::Success;
    Url = next;
    // The next request is a GET unless its URL brings a body of its own. A retry keeps PostData,
    // because it jumps back before this point.
    PostData.clear();
    RetryCount = 0;
  }
}

HttpTask::Outcome HttpTask::RunRequest(CurlSession& session, bool& storeCookiesRead) {
  if (PostData.empty()) {
    size_t separator = Url.find(BodySeparator);
    if (separator != std::wstring::npos) {
      PostData = Url.substr(separator + 1);
      Url = Url.substr(0, separator);
    }
  }
  BodyDecoded = 0;
  ErrorText.clear();
  if (StopEvent.IsSet()) return Outcome::Stopped;

  // The port comes from the parsed URL, never from a search over its text.
  UrlParts hop;
  if (!SplitUrl(WideToUtf8(Url), hop)) {
    Host.clear();
    ErrorText = L"not an http or https address";
    return Outcome::Failed;
  }
  Host = Widen(hop.Host);

  // Reading the store again on a retry or a later request could overwrite newer values that
  // responses have set in the meantime.
  if (!storeCookiesRead) {
    storeCookiesRead = true;
    for (const Cookie& cookie : CookieStore::Instance().CookiesForUrl(Url)) {
      StoreCookie(cookie.Name, cookie.Value, cookie.Domain, {cookie.HostOnly, cookie.Secure});
    }
  }

  // Redirects change only these local copies. PostData keeps the body, so a retry after a redirect
  // that turned the POST into a GET posts again.
  bool post = !PostData.empty();
  std::string postBody = post ? WideToAnsi(PostData) : std::string();
  int32_t redirects = 0;
  for (;;) {
    CurlRequest request;
    request.Url = hop.Url;
    request.UserAgent = HeaderValue(UserAgent);
    request.Headers = BuildHeaders(hop, post);
    request.Post = post;
    request.PostBody = postBody;
    request.ConnectTimeoutMs = ConnectTimeout;
    request.SendTimeoutMs = SendTimeout;
    request.ReceiveTimeoutMs = ReceiveTimeout;

    // The body grows geometrically in `incoming` and moves into Body once.
    ByteBuffer incoming;
    uint32_t received = 0;
    int64_t bodyStart = 0;
    double speed = 0;
    bool keepBody = false;
    bool tooLarge = false;
    auto onStart = [&](long status) {
      Body = ByteBuffer();
      Location.clear();
      keepBody = (status == 200 || status == 206);
      if (!keepBody) return false;  // only these bodies are read
      std::string value;
      ContentEncoding = session.Header("Content-Encoding", value) ? Widen(value) : std::wstring();
      ContentLength = 0;
      if (session.Header("Content-Length", value)) {
        // Announced beyond the limit: the body is not read at all.
        if (StringToInt64(value) > int64_t{MaxBodySize}) {
          tooLarge = true;
          return false;
        }
        ContentLength = StringToInt(value);
      }
      // Room for the announced length up front: untouched pages cost nothing,
      // and a whole body then needs no copy.
      // No exception may unwind through libcurl's C frames: without the
      // reservation the body simply grows as it arrives.
      if (ContentLength > 0) {
        try {
          incoming.Resize(std::min<uint32_t>(ContentLength, kMaxReserve));
          AdviseHugePages(incoming);
        } catch (const std::bad_alloc&) {
        }
      }
      bodyStart = NowMs();
      return true;
    };
    auto onBody = [&](const char* data, size_t length) {
      if (length == 0) return true;
      // Past the limit the transfer ends here, whatever else would follow.
      if (length > MaxBodySize - received) {
        tooLarge = true;
        return false;
      }
      // Accepted blocks never take `received` past MaxBodySize, so the subtraction above cannot
      // wrap and this sum fits in 32 bits. With a limit of 100 and 90 received, a block of 10
      // passes and one of 11 does not.
      uint32_t needed = received + static_cast<uint32_t>(length);
      if (needed > incoming.Size) {
        // Doubling is done in 64 bits so that it cannot wrap. A buffer of 10 MiB under a 16 MiB
        // limit would grow to 20 and is capped at 16. The cap never falls below `needed`, which
        // the limit test has already bounded.
        uint64_t capacity = std::max<uint64_t>(uint64_t{incoming.Size} * 2, 64 * 1024);
        capacity = std::max<uint64_t>(capacity, needed);
        capacity = std::min<uint64_t>(capacity, MaxBodySize);
        try {
          incoming.Resize(static_cast<uint32_t>(capacity));
        } catch (const std::bad_alloc&) {
          return false;  // fails the request
        }
        AdviseHugePages(incoming);
      }
      std::memcpy(incoming.Data + received, data, length);
      received = needed;
      ReportProgress(received, NowMs() - bodyStart, speed);
      return true;
    };
    CurlResult result = session.Perform(request, onStart, onBody);
    if (result == CurlResult::Stopped) return Outcome::Stopped;
    // Tested before the general failure: a callback that refuses data may make the transfer itself
    // count as failed, and that outcome would be retried.
    if (tooLarge) {
      if (StopEvent.IsSet()) return Outcome::Stopped;
      Status = static_cast<int32_t>(session.Status());
      ErrorText = TooLargeText(MaxBodySize);
      return Outcome::TooLarge;  // Body stays empty
    }
    if (result == CurlResult::Failed) {
      if (StopEvent.IsSet()) return Outcome::Stopped;
      if (session.Status() > 0) Status = static_cast<int32_t>(session.Status());
      ErrorText = session.ErrorText().empty() ? std::wstring(L"the request failed")
                                              : Widen(session.ErrorText());
      // The part that arrived before the failure is kept for the owner, cut to the bytes received
      // and not decoded here.
      if (keepBody) {
        incoming.Resize(received);
        Body = std::move(incoming);
      }
      return Outcome::Failed;
    }

    long status = session.Status();
    std::string location;
    bool hasLocation = session.Header("Location", location) && !location.empty();
    // Once RedirectLimit hops have been followed, the next redirect reply falls through and is
    // reported as a failure with its own status.
    if (IsFollowedRedirect(status) && hasLocation && redirects < RedirectLimit) {
      UrlParts next;
      std::string target = ResolveUrl(hop.Url, location);
      // Followed only to http or https, and never from https down to http.
      if (!target.empty() && SplitUrl(target, next) && (next.Secure || !hop.Secure) &&
          (!RedirectFilter || RedirectFilter(Widen(target)))) {
        // Must run before `hop` is replaced: the cookies belong to the host that sent the
        // redirect, and the next hop's headers may already need them.
        ReadSetCookieHeaders(session, hop);
        // A POST answered with 301, 302 or 303 continues as a GET without a body; after 307 or 308
        // the same body is posted to the new address.
        if (status == 303 || ((status == 301 || status == 302) && post)) {
          post = false;
          postBody.clear();
        }
        hop = std::move(next);
        ++redirects;
        if (StopEvent.IsSet()) return Outcome::Stopped;
        continue;
      }
    }

    Status = static_cast<int32_t>(status);
    if (status != 200 && status != 206) {
      ErrorText = L"the server answered with status " + std::to_wstring(status);
      if (status == 302) Location = hasLocation ? Widen(location) : std::wstring();
      return Outcome::Failed;
    }
    FinalTarget = Widen(hop.Target());
    FinalUrl = Widen(hop.Url);
    ReadSetCookieHeaders(session, hop);
    // Cuts off the spare room left by the reservation or by doubling, so that the decoder sees
    // only received bytes.
    incoming.Resize(received);
    Body = std::move(incoming);
    // A body that claims gzip or deflate and does not decode is no page.
    switch (DecodeReceivedBody(*this)) {
      case BodyDecoding::Done:
        return Outcome::Success;
      case BodyDecoding::TooLarge:
        ErrorText = TooLargeText(MaxBodySize);
        return Outcome::TooLarge;
      case BodyDecoding::Damaged:
        // Leads to Outcome::Failed below, so unlike an oversized body a damaged one is fetched
        // again while retries remain.
        break;
    }
    ErrorText = L"the body does not decode as its Content-Encoding " + ContentEncoding;
    return Outcome::Failed;
  }
}

void HttpTask::ReportProgress(uint32_t received, int64_t elapsedMs, double& speed) {
  int32_t percent = 0;
  // The product is taken in 64 bits because it would pass the 32-bit range from about 21 MB on.
  // 300 of 1200 bytes give 25.
  if (ContentLength > 0) percent = static_cast<int32_t>(int64_t{received} * 100 / ContentLength);
  // 512000 bytes in 500 ms are 1024000 per second, reported as 1000. Before the first millisecond
  // has passed the earlier value stays, which also avoids a division by zero.
  if (elapsedMs > 0) speed = received / (elapsedMs / 1000.0) * kSpeedScale;
  CriticalSectionLock guard(*Lock);
  if (Owner != nullptr) Owner->OnProgress(this, percent, speed);
}

// Called anew for each hop, since the cookies depend on its host and scheme and the form content
// type goes once a redirect has dropped the body.
std::vector<std::string> HttpTask::BuildHeaders(const UrlParts& hop, bool post) {
  std::vector<std::string> headers;
  std::string cookies = CookieHeaderFor(hop);
  if (!cookies.empty()) headers.push_back(kCookieHeader + cookies);
  // libcurl would send an Accept of its own; an empty one sends none.
  headers.push_back(Accept.empty() ? std::string(kNoAcceptHeader)
                                   : kAcceptHeader + HeaderValue(Accept));
  if (!Referer.empty()) headers.push_back(kRefererHeader + HeaderValue(Referer));
  if (!AcceptEncoding.empty())
    headers.push_back(kAcceptEncodingHeader + HeaderValue(AcceptEncoding));
  if (!ExtraHeaderValue.empty()) headers.push_back(kExtraHeader + HeaderValue(ExtraHeaderValue));
  headers.push_back(kFixedHeaderLine);
  // Cleaned before the test for emptiness, so a tag made up only of line breaks is sent as the
  // empty header too.
  std::string tag = HeaderValue(ClientTag);
  headers.push_back(tag.empty() ? std::string(kClientHeaderEmpty) : kClientHeader + tag);
  if (post) headers.push_back(kFormContentType);
  return headers;
}

// Joins the matching cookies as "a=1; b=2", in the order of Cookies. The flags are brought to the
// same length first, because both lists are read by one index.
std::string HttpTask::CookieHeaderFor(const UrlParts& hop) {
  SyncCookieFlags();
  std::wstring host = Widen(hop.Host);
  std::string line;
  for (size_t i = 0; i < Cookies.size(); ++i) {
    const StringTriple& cookie = Cookies[i];
    const CookieFlags& flags = cookieFlags_[i];
    if (flags.Secure && !hop.Secure) continue;
    bool matches = flags.HostOnly ? host == cookie.Third : CookieDomainMatches(host, cookie.Third);
    if (!matches) continue;
    if (!line.empty()) line += "; ";
    line += HeaderValue(cookie.First) + "=" + HeaderValue(cookie.Second);
  }
  return line;
}

void HttpTask::SyncCookieFlags() {
  // Owners may change Cookies themselves: records they add are matched by
  // domain, and flags of records they dropped go with them.
  if (cookieFlags_.size() > Cookies.size()) cookieFlags_.clear();
  // Records without flags yet get the defaults: neither host-only nor secure.
  cookieFlags_.resize(Cookies.size());
}

void HttpTask::StoreCookie(const std::wstring& name, const std::wstring& value,
                           const std::wstring& domain, CookieFlags flags) {
  SyncCookieFlags();
  for (size_t i = 0; i < Cookies.size(); ++i) {
    // Domain and name together identify a record. A repeated cookie is replaced in its place,
    // flags included, so the header never carries both an old and a new value from here.
    if (Cookies[i].Third == domain && Cookies[i].First == name) {
      Cookies[i].Second = value;
      cookieFlags_[i] = flags;
      return;
    }
  }
  Cookies.push_back(StringTriple{name, value, domain});
  cookieFlags_.push_back(flags);
}

void HttpTask::ReadSetCookieHeaders(const CurlSession& session, const UrlParts& hop) {
  std::wstring host = Widen(hop.Host);
  std::wstring path = Widen(hop.Path);
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Walks the whole list because one response may carry several Set-Cookie headers. Names are
  // compared without case, as HTTP/2 sends them in lower case.
  for (const auto& [name, value] : session.Headers()) {
    if (CompareNoCase(Widen(name), L"Set-Cookie") != 0) continue;
    Cookie cookie;
    // A line the parser does not accept is skipped and leaves the stored cookies as they are.
    if (!ParseSetCookieLine(Widen(value), host, path, now, cookie)) continue;
    StoreCookie(cookie.Name, cookie.Value, cookie.Domain, {cookie.HostOnly, cookie.Secure});
  }
}

}  // namespace lumvel
