/*
 * Runs ServiceDialogA as a modal dialog on pages of the fixture's service and checks how a
 * sign-in, a plain close and a missing service decide its result. Handlers are queued with
 * AnswerNextModal before ShowModal, which returns only once the dialog has ended; they act on the
 * page from inside that modal loop. What a window shows while open is copied into locals there,
 * since the window is gone when the checks run. The login state and the service base are shared by
 * the whole process and outlast a popup.
 */
#include "ui/popups/ServiceDialogA.h"

#include <gtest/gtest.h>

#include <string>

#include "cloud/UserAccount.h"
#include "tests/ui/popups/SignInPopupTest.h"
#include "ui/popups/SignInPopup.h"

namespace lumvel::test {
namespace {

using ServiceDialogATest = WebPopupTest;

// What the sign-in popup's page does once shown.
enum class SignInPage { SignsInAndCloses, ClosesOnly };

TEST_F(ServiceDialogATest, SignInPopupRunsWhilePopupAIsHiddenAndDecidesItsResult) {
  // The pass that only closes comes first: nothing in the loop signs out again, so after a sign-in
  // the other pass would start with the user already logged in.
  for (SignInPage page : {SignInPage::ClosesOnly, SignInPage::SignsInAndCloses}) {
    SCOPED_TRACE(page == SignInPage::ClosesOnly ? "closes only" : "signs in");
    ServiceDialogA popup(owner_.GetHandle());
    popup.SetAddress(service_.WideUrl("/popups/service_book.html"));
    bool hiddenMeanwhile = false;
    UiWindowHandle signInParent = 0;
    std::wstring signInTitle, signInCaption;
    UiRect signInSize;
    // The two handlers are taken in the order the dialogs open: this one gets popup A and the next
    // one the sign-in popup that ShowLogin brings up. Swapped, each would run its script in the
    // wrong page.
    uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow& window) {
      UiBrowserControl* browser = PopupBrowser(window);
      ASSERT_NE(browser, nullptr);
      ASSERT_TRUE(WaitForDocument(*browser));
      RunInPage(*browser, "window.external.ShowLogin();");
    });
    uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow& signIn) {
      // Has to be read while the sign-in popup runs, because popup A no longer exists once
      // ShowModal returns.
      hiddenMeanwhile = !popup.IsVisible();
      signInParent = signIn.GetParentHandle();
      signInCaption = signIn.GetTitle();
      signInTitle = Control(signIn, SignInPopupControl::Title)->GetText();
      signInSize = signIn.GetClientRect();
      UiBrowserControl* browser = PopupBrowser(signIn);
      ASSERT_NE(browser, nullptr);
      ASSERT_TRUE(WaitForDocument(*browser));
      if (page == SignInPage::SignsInAndCloses) {
        RunInPage(*browser, "document.querySelector('button').click();");
        // The login must have arrived before the page asks to close, or the popup could end before
        // the sign-in counts.
        ASSERT_TRUE(uitest::PumpUntil([&] { return UserAccount::Instance().IsLoggedIn(); }));
      }
      RunInPage(*browser, "window.external.ClosePage();");
    });
    ASSERT_NE(popup.Create(owner_.GetHandle(), kAppTitle, kPopupDialogStyle, 0, 0, 0, 600, 450),
              0u);
    popup.ShowModal();
    // Popup A is closed whatever the sign-in did, successful exactly when it was.
    EXPECT_FALSE(popup.IsWindow());
    EXPECT_EQ(popup.GetSuccess(), page == SignInPage::SignsInAndCloses);
    EXPECT_TRUE(hiddenMeanwhile);
    // The sign-in popup belongs to popup A's owner, not to popup A, which is hidden at that time.
    EXPECT_EQ(signInParent, owner_.GetHandle());
    EXPECT_EQ(signInCaption, kAppTitle);
    EXPECT_EQ(signInTitle, L"用户账号登录");
    EXPECT_EQ(signInSize.Width(), kSignInPopupWidth);
    // Taking the log also empties it, so each pass finds just its own two entries, popup A first.
    const auto log = uitest::TakeModalLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].className, L"LumvelServiceDialogA");
    EXPECT_EQ(log[1].className, L"LumvelSignInPopup");
  }
}

// Here the sign-in page is loaded in popup A itself. No ClosePage is sent: the sign-in alone has
// to end the dialog with kIdOk.
TEST_F(ServiceDialogATest, SignInOnItsOwnPageClosesItWithSuccess) {
  ServiceDialogA popup(owner_.GetHandle());
  popup.SetAddress(service_.WideUrl("/popups/signin.html"));
  uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow& window) {
    UiBrowserControl* browser = PopupBrowser(window);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitForDocument(*browser));
    RunInPage(*browser, "document.querySelector('button').click();");
  });
  ASSERT_NE(popup.Create(owner_.GetHandle(), kAppTitle, kPopupDialogStyle, 0, 0, 0, 600, 450), 0u);
  EXPECT_EQ(popup.ShowModal(), kIdOk);
  EXPECT_TRUE(popup.GetSuccess());
  EXPECT_EQ(UserAccount::Instance().Summary().UserId, L"user-7");
}

// Both ways of closing without a sign-in leave GetSuccess false. Only the button's modal result is
// checked, as kIdCancel; for the page's own request the test looks at the window and the success
// flag.
TEST_F(ServiceDialogATest, CloseButtonAndClosePageEndItUnsuccessful) {
  {
    ServiceDialogA popup(owner_.GetHandle());
    popup.SetAddress(service_.WideUrl("/popups/service_book.html"));
    uitest::AnswerNextModal(static_cast<int32_t>(ServiceDialogAControl::Close));
    ASSERT_NE(popup.Create(owner_.GetHandle(), kAppTitle, kPopupDialogStyle, 0, 0, 0, 600, 450),
              0u);
    EXPECT_EQ(popup.ShowModal(), kIdCancel);
    EXPECT_FALSE(popup.GetSuccess());
  }
  ServiceDialogA popup(owner_.GetHandle());
  popup.SetAddress(service_.WideUrl("/popups/service_book.html"));
  uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow& window) {
    UiBrowserControl* browser = PopupBrowser(window);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitForDocument(*browser));
    RunInPage(*browser, "window.external.ClosePage();");
  });
  ASSERT_NE(popup.Create(owner_.GetHandle(), kAppTitle, kPopupDialogStyle, 0, 0, 0, 600, 450), 0u);
  popup.ShowModal();
  EXPECT_FALSE(popup.IsWindow());
  EXPECT_FALSE(popup.GetSuccess());
}

TEST_F(ServiceDialogATest, WithTheServiceOffNothingOpensOrWaits) {
  // No address: popup A is not made.
  ServiceDialogA unset(owner_.GetHandle());
  EXPECT_EQ(unset.Create(owner_.GetHandle(), kAppTitle, kPopupDialogStyle, 0, 0, 0, 600, 450), 0u);
  // With no window made, ShowModal returns -1 at once instead of waiting for an answer.
  EXPECT_EQ(unset.ShowModal(), -1);
  // The base goes off while popup A shows: its sign-in request opens
  // nothing and popup A closes unsuccessful.
  ServiceDialogA popup(owner_.GetHandle());
  popup.SetAddress(service_.WideUrl("/popups/service_book.html"));
  uitest::AnswerNextModal(uitest::kLeaveOpen, [&](UiWindow& window) {
    UiBrowserControl* browser = PopupBrowser(window);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitForDocument(*browser));
    // Cleared only after the document has loaded, so popup A itself opens normally and just the
    // later sign-in finds no address.
    ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L""));
    static_cast<ServiceDialogA&>(window).OpenSignIn();
  });
  ASSERT_NE(popup.Create(owner_.GetHandle(), kAppTitle, kPopupDialogStyle, 0, 0, 0, 600, 450), 0u);
  popup.ShowModal();
  EXPECT_FALSE(popup.IsWindow());
  EXPECT_FALSE(popup.GetSuccess());
  const auto log = uitest::TakeModalLog();
  // A single entry proves that no sign-in dialog was run, not even briefly.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].className, L"LumvelServiceDialogA");
}

}  // namespace
}  // namespace lumvel::test
