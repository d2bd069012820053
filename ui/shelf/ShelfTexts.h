#pragma once

// Fixed texts and image numbers of the bookshelf window.

#include <cstdint>
#include <string>

#include "ui/shelf/ShelfNotifications.h"

namespace lumvel {

// The window's icon (the program's icon resource).
inline constexpr int32_t kShelfIconResource = 128;

// String resources of the program (UiApplication::GetString).
inline constexpr uint32_t kStringAppTitle = 1001;
inline constexpr uint32_t kStringReaderTitle = 1003;
inline constexpr uint32_t kStringSearchHintTitle = 1010;
inline constexpr uint32_t kStringSearchHintAuthor = 1011;
inline constexpr uint32_t kStringServicePrefix = 1022;

// The start-up report: path below the site base, with the kind, the
// program version, the report field, the machine id and the time.
inline constexpr wchar_t kStartupReportPath[] = L"report/start?k=%s&v=%s&f=%s&m=%s&t=%s";
inline constexpr wchar_t kStartupReportKind[] = L"start";

// The periodic request: path below the site base; a signed-in user's id
// follows the user part.
inline constexpr wchar_t kPeriodicRequestPath[] = L"notice/periodic?client=lumvel";
inline constexpr wchar_t kPeriodicUserPart[] = L"&user_id=";
inline constexpr wchar_t kPeriodicSignedInEnd[] = L"&signed=1";
inline constexpr wchar_t kPeriodicSignedOutEnd[] = L"&signed=0";

// Request types of the window's own HTTP tasks.
inline constexpr int32_t kRequestKeywordLinks = 1;
inline constexpr int32_t kRequestSuggestions = 3;
inline constexpr int32_t kRequestPeriodic = 4;
inline constexpr int32_t kRequestPageA = 5;
inline constexpr int32_t kRequestPageB = 6;

// The reading window's class name.
inline constexpr wchar_t kReaderWindowClassName[] = L"LumvelReaderWindow";

// The tag of the keyword buttons: a click searches for their text.
inline constexpr intptr_t kKeywordButtonTag = 10001;

// Searches whose text begins with this go to the service's pages.
inline constexpr wchar_t kServicePagePrefix[] = L"lumvel:page/";
// The page function that shows a category of the ranking page.
inline constexpr wchar_t kPageFunctionLink[] = L"link";

inline constexpr wchar_t kVersionLabelPrefix[] = L"版本 ";
inline constexpr wchar_t kAnimationImage[] = L"res:172";

// The two built-in entries of the group list, first and second: every book,
// and the imported local books.
inline constexpr wchar_t kGroupAll[] = L"全部";
inline constexpr wchar_t kGroupLocal[] = L"本地书籍";
// The most groups a reader can make (stored groups; the two built-in
// entries come on top).
inline constexpr size_t kMaxGroups = 16;
// The option-group names that mark the group entries and the shelf rows'
// options.
inline constexpr wchar_t kGroupEntryOptionGroup[] = L"lumvel-groups";
inline constexpr wchar_t kShelfRowOptionGroup[] = L"lumvel-rows";

// Login-area images.
// The picture shown for a book without a cover file.
inline constexpr int32_t kImageDefaultCover = 195;
inline constexpr int32_t kImageSignedInName = 295;
inline constexpr int32_t kImageDefaultAvatar = 171;
inline constexpr int32_t kImageSignedOutName = 309;
inline constexpr int32_t kImageSignedOutAvatar = 311;

// An image description of the program's image `number`.
inline std::wstring ImageDescription(int32_t number) { return L"res:" + std::to_wstring(number); }

}  // namespace lumvel
