#pragma once

// What the service's sign-in pages hand the program through window.external,
// shared by the reader and page browsers: the account picture and the
// signed-in user. The browsers accept these calls only from the configured
// service origin (ExternalAccess::ServiceOnly), in the main frame, with the
// document's nonce; on top of that only a browser that a sign-in or service
// popup has allowed (AllowPageSignIn) may make them, so that no other page
// of that origin (a reading page holding a site's markup) can sign the
// program into another account.

#include <string>

namespace lumvel {

class PageArguments;
class UiBrowserControl;

// Lets the pages of `browser` sign in and save the picture (`allowed`), or
// no longer. A popup allows its browser on create and withdraws it on
// destroy; a browser nobody allowed refuses both calls.
void AllowPageSignIn(const UiBrowserControl& browser, bool allowed);
bool IsPageSignInAllowed(const UiBrowserControl& browser);

// Decodes `base64` and stores it as the account picture (WriteAccountPicture:
// PNG or JPEG only, capped, through a temporary file). False, the old
// picture kept, for a browser that is not allowed, an empty text or
// anything that is no such picture.
bool SavePagePicture(const UiBrowserControl& from, const std::wstring& base64);

// The sign-in call of a page of `from`: text 1 (user name), text 2 (login
// text), user id, three integers, picture, in this order. Saves the picture
// first (SavePagePicture; `pictureSaved`, when given, tells whether it was
// written), then signs the user in (UserAccount::SetUser). A call without a
// user id signs nobody in (an empty id would sign the current user out), and
// a browser that is not allowed changes nothing. True when a user was signed
// in.
bool CompletePageSignIn(const UiBrowserControl& from, const PageArguments& args,
                        bool* pictureSaved = nullptr);

}  // namespace lumvel
