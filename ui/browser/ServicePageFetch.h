#pragma once

// The fetches that pages ask for by path ("base plus path": the library
// pages' gotoUrl, the service pages' fetch requests): the address is the
// service's site base followed by the page's path, and both the request and
// the reply must stay on that base's scheme, host and port, redirects
// included, so that a page can neither send the program's request nor get a
// reply from anywhere else.

#include <string>

namespace lumvel {

class HttpTask;

// ServiceUrl(ServiceBase::Site, path) when the result lies on the site base
// (IsOnServiceBase, after dot segments are resolved); "" when the service is
// off, or the path is an address of its own ("scheme:", "//host"), holds a
// backslash, a blank or a control character, or leaves the base.
std::wstring ServicePageAddress(const std::wstring& path);

// Makes `task` follow redirects only on the site base: one that leaves it
// ends the fetch unanswered, before anything is sent elsewhere.
void KeepOnServiceBase(HttpTask& task);

// True when the task's last hop (after redirects) was on the site base.
bool IsServicePageReply(const HttpTask& task);

// The reply body of a finished page fetch decoded as UTF-8 (invalid bytes
// replaced); "" when the last hop left the site base.
std::wstring ServicePageReplyText(HttpTask& task);

}  // namespace lumvel
