#pragma once

// What the service's sign-in pages hand the program through window.external,
// shared by the reader and page browsers: the account picture and the
// signed-in user. The browsers accept these calls only from the configured
// service origin (ExternalAccess::ServiceOnly).

#include <string>

namespace lumvel {

class PageArguments;

// Decodes `base64` and stores it as the account picture (WriteAccountPicture:
// PNG or JPEG only, capped, through a temporary file). False, the old
// picture kept, for an empty text or anything that is no such picture.
bool SavePagePicture(const std::wstring& base64);

// The sign-in call: text 1 (user name), text 2 (login text), user id, three
// integers, picture, in this order. Saves the picture first (SavePagePicture;
// `pictureSaved`, when given, tells whether it was written), then signs the
// user in (UserAccount::SetUser). A call without a user id signs nobody in
// (an empty id would sign the current user out). True when a user was
// signed in.
bool CompletePageSignIn(const PageArguments& args, bool* pictureSaved = nullptr);

}  // namespace lumvel
