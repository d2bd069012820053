/*
 * Checks the sign-in popup on the fixture's service: resizing by preset at the page's request,
 * signing in, closing by button, and refusing to open without a service base. The popup tests
 * queue a handler before ShowModal, and the page then calls window.external from inside the modal
 * loop. Sizes, texts and pictures are recorded there and compared after the popup has gone.
 */
#include "ui/popups/SignInPopup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/UserAccount.h"
#include "tests/support/BrowserFixture.h"
#include "tests/ui/popups/SignInPopupTest.h"
#include "ui/popups/ServiceDialogA.h"

namespace lumvel::test {
namespace {

using SignInPopupTest = WebPopupTest;

TEST_F(SignInPopupTest, PageResizesThePopupByPresetKeepingItsCornerAndSignsIn) {
  SignInPopup popup;
  popup.SetAddress(SignInPageAddress());
  EXPECT_EQ(popup.GetAddress(), service_.WideUrl("/passport/signin.html"));
  struct Seen {
    int32_t width, height;
    std::wstring title, picture;
  };
  std::vector<Seen> seen;
  UiRect before, after;
  uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow& window) {
    UiBrowserControl* browser = PopupBrowser(window);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitForDocument(*browser));
    // Taken after the page has loaded and before the first resize, to be compared with the corner
    // after both resizes.
    before = window.GetWindowRect();
    for (const char* call : {"SetSize3", "SetSize1"}) {
      RunInPage(*browser, std::string("window.external.") + call + "();");
      // Each width differs from the one before it, 361 at creation, then 552, then 362, so the
      // wait below cannot succeed until that resize has happened.
      const int32_t width = std::string(call) == "SetSize3" ? 552 : 362;
      EXPECT_TRUE(uitest::PumpUntil([&] { return window.GetClientRect().Width() == width; }));
      seen.push_back({window.GetClientRect().Width(), window.GetClientRect().Height(),
                      Control(window, SignInPopupControl::Title)->GetText(),
                      Control(window, SignInPopupControl::TitlePicture)->GetImage()});
      EXPECT_TRUE(Control(window, SignInPopupControl::TitlePicture)->IsVisible());
    }
    after = window.GetWindowRect();
    // The page's sign-in button, then its close request.
    RunInPage(*browser, "document.querySelector('button').click();");
    ASSERT_TRUE(uitest::PumpUntil([&] { return UserAccount::Instance().IsLoggedIn(); }));
    RunInPage(*browser, "window.external.ClosePage();");
  });
  ASSERT_NE(popup.Create(owner_.GetHandle(), kAppTitle, kPopupDialogStyle, 0, 0, 0, 361, 288), 0u);
  popup.ShowModal();
  EXPECT_FALSE(popup.IsWindow());
  EXPECT_TRUE(popup.GetSuccess());
  EXPECT_EQ(UserAccount::Instance().Summary().UserId, L"user-7");
  // A failed ASSERT in the handler leaves only the handler, so the count is checked here before
  // the entries are indexed.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].height, 478);
  EXPECT_EQ(seen[0].title, L"用户账号登录");
  // SetSize3 pairs picture 193 with true, while SetSize1 pairs 192 with false.
  EXPECT_EQ(seen[0].picture, TitlePictureText(193, true));
  EXPECT_EQ(seen[1].height, 298);
  EXPECT_EQ(seen[1].title, L"欢迎登录lumvel");
  EXPECT_EQ(seen[1].picture, TitlePictureText(192, false));
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
}

// Presets are numbered from 1, the expected rows from 0: preset 2 is compared with expected[1],
// 362 by 288. The numbers just outside the range, 0 and 5, give null.
TEST_F(SignInPopupTest, PresetTableAndUnknownPresetsChangeNothing) {
  const SizePreset expected[] = {{L"欢迎登录lumvel", 192, 362, 298},
                                 {L"用户账号登录", 193, 362, 288},
                                 {L"用户账号登录", 193, 552, 478},
                                 {L"用户账号登录", 193, 590, 508}};
  for (int32_t n = 1; n <= 4; ++n) {
    const SizePreset* preset = FindSizePreset(n);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(std::wstring(preset->title), expected[n - 1].title);
    EXPECT_EQ(preset->picture, expected[n - 1].picture);
    EXPECT_EQ(preset->width, expected[n - 1].width);
    EXPECT_EQ(preset->height, expected[n - 1].height);
  }
  EXPECT_EQ(FindSizePreset(0), nullptr);
  EXPECT_EQ(FindSizePreset(5), nullptr);
  // A window without the controls is only resized.
  UiWindow bare;
  ASSERT_NE(bare.Create(owner_.GetHandle(), L"", kPopupDialogStyle, 0, 10, 10, 100, 100), 0u);
  // Preset 9 does not exist and has to pass without effect; preset 4 then makes the client area
  // 590 wide.
  ApplySizePreset(bare, 9);
  ApplySizePreset(bare, 4);
  bare.ShowWindow(true, false);
  EXPECT_TRUE(uitest::PumpUntil([&] { return bare.GetClientRect().Width() == 590; }));
  bare.DestroyWindow();
}

// The handler names the Close control instead of kLeaveOpen, so the dialog is ended through its
// button and reports kIdCancel.
TEST_F(SignInPopupTest, CloseButtonEndsItUnsuccessful) {
  SignInPopup popup;
  popup.SetAddress(SignInPageAddress());
  uitest::AnswerNextModal(static_cast<int32_t>(SignInPopupControl::Close));
  ASSERT_NE(popup.Create(owner_.GetHandle(), kAppTitle, kPopupDialogStyle, 0, 0, 0, 361, 288), 0u);
  EXPECT_EQ(popup.ShowModal(), kIdCancel);
  EXPECT_FALSE(popup.GetSuccess());
}

// Clearing the base makes the page address empty, Create then returns 0, and ShowModal gives -1
// without entering the modal log.
TEST_F(SignInPopupTest, WithoutAServiceBaseNoSignInPopupOpens) {
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L""));
  EXPECT_EQ(SignInPageAddress(), L"");
  SignInPopup popup;
  popup.SetAddress(SignInPageAddress());
  EXPECT_EQ(popup.Create(owner_.GetHandle(), kAppTitle, kPopupDialogStyle, 0, 0, 0, 361, 288), 0u);
  EXPECT_EQ(popup.ShowModal(), -1);  // nothing to wait for
  EXPECT_FALSE(popup.GetSuccess());
  EXPECT_TRUE(uitest::TakeModalLog().empty());
}

}  // namespace
}  // namespace lumvel::test
