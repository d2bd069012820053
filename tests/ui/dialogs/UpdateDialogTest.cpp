/*
 * Checks the update message as plain text first, without a window, and then the dialog's yes-or-no
 * result with scripted answers. The dialog test compares the shown text with FormatMessage, so the
 * exact wording is pinned in the text test alone.
 */
#include "ui/dialogs/UpdateDialog.h"

#include <gtest/gtest.h>

#include "foundation/TextConvert.h"
#include "tests/support/DialogTestSupport.h"

namespace lumvel::test {
namespace {

using UpdateDialogTest = DialogTest;

using Id = UpdateDialogControl;

// Empty parts vanish together with their blank line and heading. Line ends become a single \n and
// the last one is dropped: "一\r\n" ends the message as "一".
TEST(UpdateDialogText, ShowsTheVersionTheExtraTextAndTheChanges) {
  const struct {
    const wchar_t* version;
    const wchar_t* extra;
    const wchar_t* changes;
    const wchar_t* text;
  } cases[] = {
      {L"9.1.0", L"", L"", L"发现新版本 9.1.0"},
      {L"9.1.0", L"请尽快更新", L"", L"发现新版本 9.1.0\n\n请尽快更新"},
      {L"9.1.0", L"", L"修正书架\r\n更快的目录\r\n",
       L"发现新版本 9.1.0\n\n更新内容：\n修正书架\n更快的目录"},
      {L"2.0", L"说明", L"一\r\n", L"发现新版本 2.0\n\n说明\n\n更新内容：\n一"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdateDialog::FormatMessage(c.version, c.extra, c.changes), c.text)
        << WideToUtf8(c.version) << " " << WideToUtf8(c.extra);
  }
}

TEST_F(UpdateDialogTest, OnlyTheUpdateButtonAccepts) {
  for (const auto& [button, accepted] :
       {std::pair{Id::UpdateButton, true}, std::pair{Id::CancelButton, false},
        std::pair{Id::CloseButton, false}}) {
    std::wstring shown;
    uitest::AnswerNextModal(ControlId(button), [&](UiWindow& dialog) {
      shown = Control(dialog, Id::Message)->GetText();
    });
    EXPECT_EQ(ShowUpdateDialog(L"9.1.0", L"", L"修正书架\r\n", owner_), accepted);
    EXPECT_EQ(shown, UpdateDialog::FormatMessage(L"9.1.0", L"", L"修正书架\r\n"));
  }
  // Unanswered, it is cancelled as a user's Cancel would.
  EXPECT_FALSE(ShowUpdateDialog(L"9.1.0", L"", L"", owner_));
  // The last log entry belongs to the unanswered call just above, so its class and title are the
  // ones checked.
  const auto log = uitest::TakeModalLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().className, L"LumvelUpdateDialog");
  EXPECT_EQ(log.back().title, kAppTitle);
}

}  // namespace
}  // namespace lumvel::test
