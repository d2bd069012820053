#include "ui/dialogs/MessageDialog.h"

#include <gtest/gtest.h>

#include "tests/support/DialogTestSupport.h"
#include "ui/dialogs/CheckMessageDialog.h"
#include "ui/dialogs/ConfirmCheckDialog.h"
#include "ui/dialogs/TextInputDialog.h"

namespace lumvel::test {
namespace {

using MessageDialogTest = DialogTest;

using Id = MessageDialogControl;

TEST_F(MessageDialogTest, MessageDialogIsOkOnlyThroughItsOkButton) {
  struct Case {
    Id button;
    bool ok;
  };
  for (const Case c :
       {Case{Id::OkButton, true}, Case{Id::CancelButton, false}, Case{Id::CloseButton, false}}) {
    MessageDialog dialog;
    ASSERT_NE(dialog.Create(owner_.GetHandle(), kAppTitle, kDialogStyle, 0), 0u);
    FamilyDialog::SetTitle(dialog, L"移动书库");
    FamilyDialog::SetText(dialog, L"确定要把书库移动到新的文件夹吗？");
    std::wstring title, text;
    uitest::AnswerNextModal(ControlId(c.button), [&](UiWindow& shown) {
      title = Control(shown, Id::Title)->GetText();
      text = Control(shown, Id::Message)->GetText();
    });
    dialog.ShowModal();
    EXPECT_EQ(dialog.ok, c.ok) << ControlId(c.button);
    EXPECT_EQ(title, L"移动书库");
    EXPECT_EQ(text, L"确定要把书库移动到新的文件夹吗？");
  }
  // The window's own close leaves it false as well.
  MessageDialog closed;
  uitest::AnswerNextModal(uitest::kLeaveOpen,
                          [](UiWindow& shown) { shown.SendMessage(kWmSysCommand, kScClose); });
  Run(closed);
  EXPECT_FALSE(closed.ok);
}

TEST_F(MessageDialogTest, TheModalDialogsAreSizedToTheirLayoutAndCentredOnTheOwner) {
  MessageDialog dialog;
  UiRect rect;
  bool decorated = true;
  UiWindow* transientOwner = nullptr;
  uitest::AnswerNextModal(ControlId(Id::CancelButton), [&](UiWindow& shown) {
    uitest::PumpUntil([&] { return shown.GetClientRect().Width() == 380; }, 2000);
    rect = shown.GetWindowRect();
    decorated = gtk_window_get_decorated(shown.GetGtkWindow());
    transientOwner = gtk_window_get_transient_for(shown.GetGtkWindow()) == owner_.GetGtkWindow()
                         ? &owner_
                         : nullptr;
  });
  Run(dialog);
  EXPECT_EQ(rect.Width(), 380);
  EXPECT_EQ(rect.Height(), 190);
  const UiRect parent = owner_.GetWindowRect();
  EXPECT_EQ(rect.left, parent.left + (900 - 380) / 2);
  EXPECT_EQ(rect.top, parent.top + (700 - 190) / 2);
  EXPECT_FALSE(decorated);  // the layout draws the caption
  EXPECT_EQ(transientOwner, &owner_);
  EXPECT_TRUE(owner_.IsEnabled());
}

// GNOME's order: the affirmative button last, at the right of Cancel, with
// nothing after it.
template <typename Dialog>
void ExpectAffirmativeButtonLast(UiWindow& owner, const char* name) {
  Dialog dialog;
  UiRect ok, cancel;
  uitest::AnswerNextModal(ControlId(FamilyDialogControl::CancelButton), [&](UiWindow& shown) {
    uitest::PumpUntil(
        [&] { return Control(shown, FamilyDialogControl::OkButton)->GetPos().Width() > 0; },
        2000);
    ok = Control(shown, FamilyDialogControl::OkButton)->GetPos();
    cancel = Control(shown, FamilyDialogControl::CancelButton)->GetPos();
  });
  ASSERT_NE(dialog.Create(owner.GetHandle(), kAppTitle, kDialogStyle, 0), 0u);
  dialog.ShowModal();
  EXPECT_GT(ok.left, cancel.right) << name;
  EXPECT_EQ(ok.top, cancel.top) << name;
}

TEST_F(MessageDialogTest, EveryModalDialogPutsItsAffirmativeButtonLast) {
  ExpectAffirmativeButtonLast<MessageDialog>(owner_, "MessageDialog");
  ExpectAffirmativeButtonLast<CheckMessageDialog>(owner_, "CheckMessageDialog");
  ExpectAffirmativeButtonLast<ConfirmCheckDialog>(owner_, "ConfirmCheckDialog");
  ExpectAffirmativeButtonLast<TextInputDialog>(owner_, "TextInputDialog");
}

}  // namespace
}  // namespace lumvel::test
