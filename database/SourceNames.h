#pragma once

// Fixed source names that several subsystems treat apart, and the tests
// for them.

#include <string>

namespace lumvel {

// The source of every locally imported book (TXT, EPUB, PDF files).
inline constexpr wchar_t kLocalImportSourceName[] = L"local";
// The product service's own source.
inline constexpr wchar_t kServiceSourceName[] = L"lumvelnet";

// Whether a source name is the local-import source: the whole name,
// ignoring case (a site named "lo" or "localbooks" is no local source).
bool IsLocalImportSource(const std::wstring& source);
// True when `source` is the service's own source (ignoring case).
bool IsServiceSource(const std::wstring& source);

}  // namespace lumvel
