/*
 * Opens the dialog once per case, optionally unticks its box, presses one button, and reads ok and
 * the box state after the window has closed.
 */
#include "ui/dialogs/ConfirmCheckDialog.h"

#include <gtest/gtest.h>

#include "tests/support/DialogTestSupport.h"

namespace lumvel::test {
namespace {

using ConfirmCheckDialogTest = DialogTest;

using Id = ConfirmCheckDialogControl;

TEST_F(ConfirmCheckDialogTest, ConfirmCheckDialogKeepsItsBoxAfterClosingWhateverButton) {
  struct Case {
    Id button;
    bool untick;
    bool ok;
    // Follows untick alone: Cancel with the box left as it was still gives true, though ok is
    // false.
    bool checked;
  };
  for (const Case c : {Case{Id::OkButton, false, true, true},
                       Case{Id::CancelButton, false, false, true},
                       Case{Id::OkButton, true, true, false},
                       Case{Id::CloseButton, true, false, false}}) {
    ConfirmCheckDialog dialog;
    ASSERT_NE(dialog.Create(owner_.GetHandle(), kAppTitle, kDialogStyle, 0), 0u);
    FamilyDialog::SetText(dialog, L"确定要从书架移除《三体》吗？");
    EXPECT_TRUE(dialog.IsChecked());  // live while open: ticked by default
    // Set before ShowModal, which does not return until the scripted button has closed the dialog.
    uitest::AnswerNextModal(ControlId(c.button), [&](UiWindow& shown) {
      if (c.untick) uitest::Click(Control(shown, Id::CheckBox));
    });
    dialog.ShowModal();
    EXPECT_EQ(dialog.ok, c.ok);
    EXPECT_EQ(dialog.IsChecked(), c.checked) << ControlId(c.button) << " " << c.untick;
  }
}

}  // namespace
}  // namespace lumvel::test
