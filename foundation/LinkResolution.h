#pragma once

// Making links found on pages absolute against the page's address.

#include <string>

namespace lumvel {

// Resolves `relative` against `base` by the usual URL rules (libcurl's URL
// parser). Existing escapes are kept; spaces and characters beyond ASCII in
// the relative part come back percent-encoded (UTF-8). Empty when the two
// cannot be combined (for instance a base that is no absolute URL).
std::wstring CombineUrl(const std::wstring& relative, const std::wstring& base);

// The absolute form of a link found on the page at `pageUrl`: a link that
// starts with "http:" or "https:" (any case) comes back unchanged; one that
// starts with "../", "./" or "/" is combined with the page URL; one that
// holds "/" elsewhere is taken from the site's root; a bare name lands in
// the page's folder. Empty when it cannot be combined.
std::wstring ResolveLink(const std::wstring& link, const std::wstring& pageUrl);

}  // namespace lumvel
