#pragma once

// Fixed source names that several subsystems treat apart.

namespace lumvel {

// The source of every locally imported book (TXT, EPUB, PDF files).
inline constexpr wchar_t kLocalImportSourceName[] = L"local";
// The product service's own source.
inline constexpr wchar_t kServiceSourceName[] = L"lumvelnet";

}  // namespace lumvel
