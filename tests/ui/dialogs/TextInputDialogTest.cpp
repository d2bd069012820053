/*
 * Runs the text input dialog modally with scripted answers and checks what GetText returns
 * afterwards. Each dialog is created first, its answer is queued next, and ShowModal then plays
 * that answer.
 */
#include "ui/dialogs/TextInputDialog.h"

#include <gtest/gtest.h>

#include "tests/support/DialogTestSupport.h"

namespace lumvel::test {
namespace {

using TextInputDialogTest = DialogTest;

using Id = TextInputDialogControl;

TEST_F(TextInputDialogTest, TextInputDialogTrimsTheAcceptedTextAndKeepsItOtherwise) {
  struct Case {
    const wchar_t* typed;
    int32_t button;  // 0: Return in the edit
    const wchar_t* result;
  };
  // The ideographic space U+3000 is trimmed like a blank or a tab, so the first row leaves just
  // its three characters. Accepting nothing but blanks gives the same empty result as cancelling.
  const Case cases[] = {
      {L"  新分组 \u3000", ControlId(Id::OkButton), L"新分组"},
      {L" \t\u3000 ", ControlId(Id::OkButton), L""},
      {L"科幻", ControlId(Id::CancelButton), L""},
      {L"科幻", ControlId(FamilyDialogControl::CloseButton), L""},
      {L" 武侠 ", 0, L"武侠"},
  };
  for (const Case& c : cases) {
    TextInputDialog dialog;
    ASSERT_NE(dialog.Create(owner_.GetHandle(), kAppTitle, kDialogStyle, 0), 0u);
    FamilyDialog::SetTitle(dialog, L"分组名");
    EXPECT_TRUE(gtk_window_get_decorated(dialog.GetGtkWindow()));  // keeps its caption
    // For the Return row the dialog is left open by the helper, so the key press itself has to
    // accept the text and end ShowModal.
    uitest::AnswerNextModal(c.button == 0 ? uitest::kLeaveOpen : c.button, [&](UiWindow& shown) {
      uitest::TypeText(shown, ControlId(Id::Edit), c.typed);
      if (c.button == 0) uitest::PressKey(Control(shown, Id::Edit), kVkReturn);
    });
    dialog.ShowModal();
    EXPECT_EQ(dialog.GetText(), c.result);
  }
  // Renaming: the edit starts with the old name; OK without a change keeps it.
  TextInputDialog rename;
  ASSERT_NE(rename.Create(owner_.GetHandle(), kAppTitle, kDialogStyle, 0), 0u);
  FamilyDialog::SetText(rename, L"旧名字");
  uitest::AnswerNextModal(ControlId(Id::OkButton));
  rename.ShowModal();
  EXPECT_EQ(rename.GetText(), L"旧名字");
}

}  // namespace
}  // namespace lumvel::test
