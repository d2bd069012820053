/*
 * Reads, checks, stores and compares the base addresses of the service. Every address goes through
 * Parse into a ParsedBase, so different spellings of one host compare as equal. CanonicalBase
 * applies the acceptance rule and is used both on saving and on loading, which holds a settings
 * file edited by hand to the same rule. Nothing is cached: each query reads the setting again
 * through GetServiceBase. A base that is switched off or refused is "", which Parse rejects, and
 * so the URL tests answer false.
 */
#include "foundation/ServiceAddress.h"

#include <curl/curl.h>

#include <memory>

#include "foundation/AppFolders.h"
#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

constexpr size_t kBaseBuffer = 1024;

// Query and fragment are not kept, which is why IsAllowedServiceBase looks for them in the
// original text.
struct ParsedBase {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
  bool hasUser = false;
};

// Changes A to Z only, independent of the locale, and leaves the bytes of UTF-8 sequences alone.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A part the address lacks gives "". libcurl allocates the text, so it is copied and then released
// with curl_free, which accepts null.
std::string GetPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  std::string text;
  if (curl_url_get(url, part, &value, flags) == CURLUE_OK && value != nullptr) text = value;
  curl_free(value);
  return text;
}

// Reads an address as libcurl's URL parser does, the host in its canonical
// form: numeric IPv4 hosts in dotted decimal ("127.1", "0x7f000001" read as
// "127.0.0.1"), IPv6 hosts compressed, names in lower case without a
// trailing dot, and the port always filled in.
bool Parse(const std::wstring& address, ParsedBase& out) {
  if (address.empty()) return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  // With no flags set the scheme is not guessed: "example.com/x" is refused.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, WideToUtf8(address).c_str(), 0) != CURLUE_OK) {
    return false;
  }
  out.scheme = LowerAscii(GetPart(url.get(), CURLUPART_SCHEME));
  out.host = LowerAscii(GetPart(url.get(), CURLUPART_HOST));
  // "localhost." and "localhost" name the same host. A host of just "." is kept here and refused
  // by the last line.
  if (out.host.size() > 1 && out.host.back() == '.') out.host.pop_back();
  out.port = GetPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  out.path = GetPart(url.get(), CURLUPART_PATH);
  out.hasUser = !GetPart(url.get(), CURLUPART_USER).empty();
  return !out.host.empty() && out.host != ".";
}

bool IsDefaultPort(const ParsedBase& parsed) {
  return (parsed.scheme == "https" && parsed.port == "443") ||
         (parsed.scheme == "http" && parsed.port == "80");
}

// Plain text comparison is enough because Parse has already put both sides in canonical form.
bool SameOrigin(const ParsedBase& a, const ParsedBase& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  // 127.0.0.0/8 in dotted form.
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      // Turns away names that merely begin like a loopback address, such as
      // "127.0.0.1.example.com".
      return false;
    }
  }
  return dots == 3;
}

std::wstring StripTrailingSlashes(std::wstring text) {
  while (!text.empty() && text.back() == L'/') text.pop_back();
  return text;
}

// The allowed base as written canonically: scheme and host as Parse reads
// them, the port only when it is not the scheme's default, the path without
// trailing "/"; "" for a base that is not allowed.
std::wstring CanonicalBase(const std::wstring& base) {
  ParsedBase parsed;
  if (!IsAllowedServiceBase(base) || !Parse(base, parsed)) return std::wstring();
  std::string text = parsed.scheme + "://" + parsed.host;
  if (!IsDefaultPort(parsed)) text += ":" + parsed.port;
  text += parsed.path;
  return StripTrailingSlashes(Utf8ToWide(text));
}

}  // namespace

// These names are stored in users' settings files; after renaming one, a base saved under the old
// name is no longer found.
const wchar_t* ServiceBaseKey(ServiceBase which) {
  switch (which) {
    case ServiceBase::Sync:
      return L"SyncBase";
    case ServiceBase::Updates:
      return L"UpdateBase";
    case ServiceBase::Reports:
      return L"ReportBase";
    case ServiceBase::Site:
      return L"SiteBase";
  }
  return L"SiteBase";
}

bool IsAllowedServiceBase(const std::wstring& base) {
  ParsedBase parsed;
  if (!Parse(base, parsed) || parsed.hasUser) return false;
  // Nothing after the path: a base carries no query or fragment.
  if (base.find_first_of(L"?#") != std::wstring::npos) return false;
  if (parsed.scheme == "https") return true;
  return parsed.scheme == "http" && IsLoopbackHost(parsed.host);
}

std::wstring GetServiceBase(ServiceBase which) {
  std::wstring stored = ReadIniString(SettingsIniPath(), settings_keys::kServiceSection,
                                      ServiceBaseKey(which), L"", kBaseBuffer);
  TrimLeft(stored, L" \t");
  TrimRight(stored, L" \t");
  return CanonicalBase(stored);
}

bool SetServiceBase(ServiceBase which, const std::wstring& base) {
  const std::wstring canonical = CanonicalBase(base);
  // Both an empty and a refused text have an empty canonical form. Only the refused one fails; the
  // empty one is written and switches the base off.
  if (!base.empty() && canonical.empty()) return false;
  const std::wstring path = SettingsIniPath();
  if (path.empty() || !EnsureDataFolder()) return false;
  return WriteIniString(path, settings_keys::kServiceSection, ServiceBaseKey(which), canonical);
}

std::wstring ServiceUrl(ServiceBase which, const std::wstring& path) {
  const std::wstring base = GetServiceBase(which);
  if (base.empty()) return base;
  if (path.empty()) return base;
  // The base never ends in "/", so "x" and "/x" both give ".../x".
  return path[0] == L'/' ? base + path : base + L"/" + path;
}

bool IsOnServiceBase(ServiceBase which, const std::wstring& url) {
  ParsedBase base;
  ParsedBase target;
  const std::wstring baseText = GetServiceBase(which);
  if (!Parse(baseText, base) || !Parse(url, target) || target.hasUser) return false;
  if (!SameOrigin(base, target)) return false;
  // The root path "/" shrinks to "", which then accepts every path of the origin.
  std::string prefix = base.path;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  if (prefix.empty()) return true;
  // The added "/" makes the match end at a whole path segment: base "/app" accepts "/app" and
  // "/app/x" but not "/apple". Case matters in paths.
  return target.path == prefix || target.path.rfind(prefix + "/", 0) == 0;
}

bool IsOnServiceOrigin(ServiceBase which, const std::wstring& url) {
  ParsedBase base;
  ParsedBase target;
  return Parse(GetServiceBase(which), base) && Parse(url, target) && !target.hasUser &&
         SameOrigin(base, target);
}

std::wstring ServiceOrigin(ServiceBase which) {
  ParsedBase base;
  if (!Parse(GetServiceBase(which), base)) return std::wstring();
  std::string text = base.scheme + "://" + base.host;
  if (!IsDefaultPort(base)) text += ":" + base.port;
  return Utf8ToWide(text);
}

bool IsServicePageAddress(const std::wstring& url) {
  if (CompareNoCase(Left(url, 8), L"https://") != 0) return false;
  return IsOnServiceBase(ServiceBase::Updates, url) || IsOnServiceBase(ServiceBase::Site, url);
}

}  // namespace lumvel
