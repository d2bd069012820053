#include "ui/browser/ServicePageFetch.h"

#include "foundation/ServiceAddress.h"
#include "foundation/TextConvert.h"
#include "http/HttpTask.h"

namespace lumvel {

namespace {

// A path that could name another place than the base by itself.
bool NamesAPlaceOfItsOwn(const std::wstring& path) {
  if (path.rfind(L"//", 0) == 0) return true;
  for (wchar_t c : path) {
    if (c <= 0x20 || c == 0x7F || c == L'\\') return true;
  }
  // A scheme: letters, digits, "+", "-", "." before the first ":", ahead of
  // any "/", "?" or "#".
  const size_t colon = path.find(L':');
  const size_t stop = path.find_first_of(L"/?#");
  return colon != std::wstring::npos && (stop == std::wstring::npos || colon < stop);
}

}  // namespace

std::wstring ServicePageAddress(const std::wstring& path) {
  if (NamesAPlaceOfItsOwn(path)) return std::wstring();
  const std::wstring url = ServiceUrl(ServiceBase::Site, path);
  if (url.empty() || !IsOnServiceBase(ServiceBase::Site, url)) return std::wstring();
  return url;
}

void KeepOnServiceBase(HttpTask& task) {
  task.RedirectFilter = [](const std::wstring& url) {
    return IsOnServiceBase(ServiceBase::Site, url);
  };
}

bool IsServicePageReply(const HttpTask& task) {
  return IsOnServiceBase(ServiceBase::Site, task.GetFinalUrl());
}

std::wstring ServicePageReplyText(HttpTask& task) {
  if (!IsServicePageReply(task)) return std::wstring();
  return DecodeWithCharset(task.GetBodyString(), L"utf-8");
}

}  // namespace lumvel
