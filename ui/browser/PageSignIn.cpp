#include "ui/browser/PageSignIn.h"

#include <set>

#include "cloud/UserAccount.h"
#include "foundation/Encoding.h"
#include "foundation/TextConvert.h"
#include "ui/kit/BrowserControl.h"

namespace lumvel {

namespace {

// The longest Base64 text a picture within the limit needs (with room for
// line breaks); a longer text is not even decoded.
constexpr size_t kMaxPictureText = (kMaxAccountPictureBytes / 3 + 1) * 4 * 2;

// User-interface thread only, like the browsers.
std::set<const UiBrowserControl*>& AllowedBrowsers() {
  static std::set<const UiBrowserControl*> browsers;
  return browsers;
}

}  // namespace

void AllowPageSignIn(const UiBrowserControl& browser, bool allowed) {
  if (allowed) {
    AllowedBrowsers().insert(&browser);
  } else {
    AllowedBrowsers().erase(&browser);
  }
}

bool IsPageSignInAllowed(const UiBrowserControl& browser) {
  return AllowedBrowsers().count(&browser) != 0;
}

bool SavePagePicture(const UiBrowserControl& from, const std::wstring& base64) {
  if (!IsPageSignInAllowed(from)) return false;
  if (base64.empty() || base64.size() > kMaxPictureText) return false;
  // Base64 is ASCII; anything else decodes to bytes that are no picture.
  return WriteAccountPicture(Base64DecodeText(WideToUtf8(base64)));
}

bool CompletePageSignIn(const UiBrowserControl& from, const PageArguments& args,
                        bool* pictureSaved) {
  if (pictureSaved) *pictureSaved = false;
  if (!IsPageSignInAllowed(from)) return false;
  const std::wstring userName = args.Text(0);
  const std::wstring loginText = args.Text(1);
  const std::wstring userId = args.Text(2);
  const bool saved = SavePagePicture(from, args.Text(6));
  if (pictureSaved) *pictureSaved = saved;
  if (userId.empty()) return false;
  UserAccount::Instance().SetUser(userId, userName, loginText, args.Int(3), args.Int(4),
                                  args.Int(5));
  return true;
}

}  // namespace lumvel
