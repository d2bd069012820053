#pragma once

// The window.external names that more than one page object answers, so that
// one page can call the same method in either kind of browser. Names of one
// page object alone stay with it.

namespace lumvel {

// Reader ids 328 to 331, 333 to 338 and page ids 300, 301, 312 to 318, 321.
inline constexpr wchar_t kServiceCommandName[] = L"ServiceCommand";  // reader 328, page 300
inline constexpr wchar_t kClosePageName[] = L"ClosePage";            // reader 329, page 301
inline constexpr wchar_t kLoginDoneName[] = L"LoginDone";            // reader 330, page 317
inline constexpr wchar_t kSignInName[] = L"UserLogin";               // reader 331, page 312
inline constexpr wchar_t kSavePictureName[] = L"SaveUserPicture";    // reader 334, page 318
inline constexpr wchar_t kSizeRequest1Name[] = L"SetSize1";          // reader 335, page 313
inline constexpr wchar_t kSizeRequest2Name[] = L"SetSize2";          // reader 338, page 316
inline constexpr wchar_t kSizeRequest3Name[] = L"SetSize3";          // reader 336, page 314
inline constexpr wchar_t kSizeRequest4Name[] = L"SetSize4";          // reader 337, page 315
inline constexpr wchar_t kLoadingStatusName[] = L"LoadingStatus";    // reader 327, page 321
// Reader 339 and library 302.
inline constexpr wchar_t kSearchExName[] = L"SearchEx";
// Page 332 and library 304.
inline constexpr wchar_t kGotoUrlName[] = L"gotoUrl";
// Page 311 and library 301.
inline constexpr wchar_t kControlRequestName[] = L"ControlRequest";

}  // namespace lumvel
