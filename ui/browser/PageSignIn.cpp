#include "ui/browser/PageSignIn.h"

#include "cloud/UserAccount.h"
#include "foundation/Encoding.h"
#include "foundation/TextConvert.h"
#include "ui/kit/BrowserControl.h"

namespace lumvel {

namespace {

// The longest Base64 text a picture within the limit needs (with room for
// line breaks); a longer text is not even decoded.
constexpr size_t kMaxPictureText = (kMaxAccountPictureBytes / 3 + 1) * 4 * 2;

}  // namespace

bool SavePagePicture(const std::wstring& base64) {
  if (base64.empty() || base64.size() > kMaxPictureText) return false;
  // Base64 is ASCII; anything else decodes to bytes that are no picture.
  return WriteAccountPicture(Base64DecodeText(WideToUtf8(base64)));
}

bool CompletePageSignIn(const PageArguments& args, bool* pictureSaved) {
  const std::wstring userName = args.Text(0);
  const std::wstring loginText = args.Text(1);
  const std::wstring userId = args.Text(2);
  const bool saved = SavePagePicture(args.Text(6));
  if (pictureSaved) *pictureSaved = saved;
  if (userId.empty()) return false;
  UserAccount::Instance().SetUser(userId, userName, loginText, args.Int(3), args.Int(4),
                                  args.Int(5));
  return true;
}

}  // namespace lumvel
