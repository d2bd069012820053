/*
 * Makes links absolute with libcurl's URL handle. ResolveLink chooses a route by the link's
 * spelling; CombineUrl sets the base on a handle, then sets the link over it and reads back the
 * joined address.
 */
#include "foundation/LinkResolution.h"

#include <curl/curl.h>

#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

// A link that names its own web address: it starts with "http:" or "https:".
bool IsAbsoluteWebAddress(const std::wstring& link) {
  return CompareNoCase(Left(link, 5), L"http:") == 0 ||
         CompareNoCase(Left(link, 6), L"https:") == 0;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

std::wstring CombineUrl(const std::wstring& relative, const std::wstring& base) {
  // A bare fragment stays on the base document itself.
  if (!relative.empty() && relative[0] == L'#') {
    // The empty relative part skips this branch, so the recursion ends after one level.
    const std::wstring document = CombineUrl(L"", base);
    if (document.empty()) return document;
    return document.substr(0, document.find(L'#')) + relative;
  }
  CURLU* url = curl_url();
  if (url == nullptr) return std::wstring();
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
  std::wstring result;
  if (curl_url_set(url, CURLUPART_URL, WideToUtf8(base).c_str(), flags) == CURLUE_OK &&
      (relative.empty() ||
       curl_url_set(url, CURLUPART_URL, WideToUtf8(relative).c_str(), flags) == CURLUE_OK)) {
    char* combined = nullptr;
    if (curl_url_get(url, CURLUPART_URL, &combined, 0) == CURLUE_OK && combined != nullptr) {
      result = Utf8ToWide(combined);
    }
    curl_free(combined);
  }
  curl_url_cleanup(url);
  return result;
}

std::wstring ResolveLink(const std::wstring& link, const std::wstring& pageUrl) {
  if (IsAbsoluteWebAddress(link)) return link;
  if (StartsWith(link, L"../") || StartsWith(link, L"./") || StartsWith(link, L"/")) {
    return CombineUrl(link, pageUrl);
  }
  if (link.find(L'/') != std::wstring::npos) return CombineUrl(L"/" + link, pageUrl);
  return CombineUrl(link, pageUrl);
}

}  // namespace lumvel
