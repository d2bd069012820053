// Pictures of the sign-in popup for a person to look at: as the service
// page about a book opens it, then at the page's largest and first sizes.
// Disabled: run it with --gtest_also_run_disabled_tests and LUMVEL_SHOT_DIR
// set to a folder; it writes shot-signin-*.png there with ImageMagick's
// import.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/BrowserFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/ui/popups/SignInPopupTest.h"
#include "ui/kit/UiControl.h"
#include "ui/popups/ServiceDialogA.h"
#include "ui/popups/SignInPopup.h"

namespace lumvel::test {
namespace {

using SignInLookTest = WebPopupTest;

TEST_F(SignInLookTest, DISABLED_PicturesOfTheSignInPopup) {
  const char* folder = std::getenv("LUMVEL_SHOT_DIR");
  if (folder == nullptr) GTEST_SKIP() << "LUMVEL_SHOT_DIR is not set";
  SignInPopup popup;
  popup.SetAddress(SignInPageAddress());
  uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow& window) {
    UiBrowserControl* browser = PopupBrowser(window);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitForDocument(*browser));
    TakeScreenshot(folder, "signin-opened");
    for (const char* size : {"SetSize4", "SetSize1"}) {
      RunInPage(*browser, std::string("window.external.") + size + "();");
      TakeScreenshot(folder, std::string("signin-") + size);
    }
    window.Close(kIdCancel);
  });
  ASSERT_NE(popup.Create(owner_.GetHandle(), kAppTitle, kPopupDialogStyle, 0, 0, 0,
                         kSignInPopupWidth, kSignInPopupHeight),
            0u);
  // Set up as the service page about a book sets it up.
  if (const SizePreset* preset = FindSizePreset(2)) {
    Control(popup, SignInPopupControl::Title)->SetText(preset->title);
    UiControl* picture = Control(popup, SignInPopupControl::TitlePicture);
    picture->SetVisible(true);
    picture->SetImage(TitlePictureText(preset->picture, true));
  }
  popup.ShowModal();
}

}  // namespace
}  // namespace lumvel::test
