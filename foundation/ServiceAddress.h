#pragma once

// The product's service has no fixed address: each of its base addresses is
// a setting of the settings file's service section. An empty base switches
// that part of the service off (nothing is sent); a base is accepted only
// when it is https, or http(s) to a loopback host (tests).
//
// Every address here is read by one parser (libcurl's), the host in its
// canonical form: "http://127.1", "http://0x7f000001" and
// "http://LOCALHOST.:80/" name the hosts 127.0.0.1 and localhost, and a base
// is kept and compared in that form.

#include <string>

namespace lumvel {

enum class ServiceBase {
  Sync,     // bookshelf sync and the user account
  Updates,  // update description and update archives
  Reports,  // extraction-failure and book-opened reports
  Site,     // start-up request and report, notices, the service's pages and own source
};

// Settings-file key of each base.
const wchar_t* ServiceBaseKey(ServiceBase which);

// True for an absolute https address, or an http(s) address whose host is
// loopback (localhost, 127.0.0.0/8, ::1), without user info.
bool IsAllowedServiceBase(const std::wstring& base);

// The stored base written canonically (host as read, the port only when it
// is not the scheme's default, no trailing "/"); "" when none is stored or
// the stored text is not an allowed base (the service is then off).
std::wstring GetServiceBase(ServiceBase which);

// Stores the base written canonically (an empty text switches it off);
// false when the text is neither empty nor an allowed base, or the file
// cannot be written.
bool SetServiceBase(ServiceBase which, const std::wstring& base);

// The base followed by `path` (one "/" between them); "" when the base is
// off. The path is used as given: callers encode what they put into it.
std::wstring ServiceUrl(ServiceBase which, const std::wstring& path);

// Whether `url` lies on the given base (same scheme, host and port, and a
// path below the base's path); false when the base is off.
bool IsOnServiceBase(ServiceBase which, const std::wstring& url);

// Whether `url` has the origin (scheme, host, port) of the given base, any
// path; false when the base is off or `url` carries user info.
bool IsOnServiceOrigin(ServiceBase which, const std::wstring& url);

// Whether `url` is a page the program may open for the reader on its own
// (an update offer, the download page): https, on the updates or the site
// base. Loopback http bases do not count.
bool IsServicePageAddress(const std::wstring& url);

// The base's origin as a browser writes it ("scheme://host", ":port" only
// when it is not the scheme's default, an IPv6 host in brackets); "" when
// the base is off.
std::wstring ServiceOrigin(ServiceBase which);

}  // namespace lumvel
