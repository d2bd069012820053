/*
 * Drives the message, check box and text input dialogs and the hint popup as real GTK windows on
 * one owner window. ShowModal returns only when the dialog has closed, so a test first registers
 * its answer with AnswerNextModal: a button id and, where needed, a callback that works on the
 * shown window before that button is pressed. The outcome is then read from the dialog object,
 * which outlives its window. The popup has no modal run and is shown and hidden directly.
 */
#include <gtest/gtest.h>

#include "ui/MessageDialog.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiControl.h"

namespace lumvel {
namespace {

constexpr wchar_t kAppTitle[] = L"lumvel";

class MessageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::Reset();
    ASSERT_NE(owner_.Create(0, kAppTitle, kMainWindowStyle, 0, 100, 80, 900, 700), 0u);
    owner_.ShowWindow();
    // The window takes its size only as events are handled, and the centring test computes from
    // this rectangle.
    uitest::PumpUntil([&] { return owner_.GetWindowRect().Width() == 900; });
  }
  void TearDown() override {
    uitest::Reset();
    owner_.DestroyWindow();
    uitest::Pump(20);
  }
  // The modal use every caller follows: create on the owner, run, read.
  template <typename Dialog>
  void Run(Dialog& dialog) {
    // A failed ASSERT returns from Run only, so the calling test still goes on to its own checks.
    ASSERT_NE(dialog.Create(owner_.GetHandle(), kAppTitle, kDialogStyle, 0), 0u);
    dialog.ShowModal();
    EXPECT_FALSE(dialog.IsWindow());
  }
  UiWindow owner_;
};

// Ids have a meaning only within one dialog: 101 is the message text in MessageDialog, the box in
// CheckMessageDialog and the edit in TextInputDialog.
UiControl* Control(UiWindow& window, int32_t id) {
  return window.GetPaintManager().FindControl(id);
}

TEST_F(MessageDialogTest, MessageDialogIsOkOnlyThroughItsOkButton) {
  struct Case {
    int32_t button;
    bool ok;
  };
  for (const Case c : {Case{102, true}, Case{103, false}, Case{100, false}}) {
    MessageDialog dialog;
    // Run is not used here, because the title and text have to be set between Create and
    // ShowModal.
    ASSERT_NE(dialog.Create(owner_.GetHandle(), kAppTitle, kDialogStyle, 0), 0u);
    FamilyDialog::SetTitle(dialog, L"移动书库");
    FamilyDialog::SetText(dialog, L"确定要把书库移动到新的文件夹吗？");
    std::wstring title, text;
    // Both texts are copied while the dialog is shown, as its window is gone once ShowModal
    // returns.
    uitest::AnswerNextModal(c.button, [&](UiWindow& shown) {
      title = Control(shown, 104)->GetText();
      text = Control(shown, 101)->GetText();
    });
    dialog.ShowModal();
    EXPECT_EQ(dialog.ok, c.ok) << c.button;
    EXPECT_EQ(title, L"移动书库");
    EXPECT_EQ(text, L"确定要把书库移动到新的文件夹吗？");
  }
  // The window's own close leaves it false as well.
  MessageDialog closed;
  // With kLeaveOpen no button is pressed, so the callback itself has to bring about the close.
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
  uitest::AnswerNextModal(103, [&](UiWindow& shown) {
    // Measuring waits for the layout's width; before that the rectangle could still be an earlier
    // size.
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
  // The offsets from the owner are (900 - 380) / 2 = 260 across and (700 - 190) / 2 = 255 down, so
  // an owner at 100, 80 puts the dialog at 360, 335.
  EXPECT_EQ(rect.left, parent.left + (900 - 380) / 2);
  EXPECT_EQ(rect.top, parent.top + (700 - 190) / 2);
  EXPECT_FALSE(decorated);  // the layout draws the caption
  EXPECT_EQ(transientOwner, &owner_);
  // The modal run must leave the owner able to take input again.
  EXPECT_TRUE(owner_.IsEnabled());
}

TEST_F(MessageDialogTest, CheckMessageDialogReadsItsBoxOnlyOnOk) {
  CheckMessageDialog ticked;
  // The click comes before button 102, so the box is already ticked when OK reads it.
  uitest::AnswerNextModal(102, [](UiWindow& shown) { uitest::Click(Control(shown, 101)); });
  Run(ticked);
  EXPECT_TRUE(ticked.ok);
  EXPECT_TRUE(ticked.boxChecked);

  CheckMessageDialog plain;
  uitest::AnswerNextModal(102);
  Run(plain);
  EXPECT_TRUE(plain.ok);
  EXPECT_FALSE(plain.boxChecked);

  CheckMessageDialog cancelled;  // ticked, then cancelled: the box is not read
  uitest::AnswerNextModal(103, [](UiWindow& shown) { uitest::Click(Control(shown, 101)); });
  Run(cancelled);
  EXPECT_FALSE(cancelled.ok);
  EXPECT_FALSE(cancelled.boxChecked);
}

TEST_F(MessageDialogTest, ConfirmCheckDialogKeepsItsBoxAfterClosingWhateverButton) {
  struct Case {
    int32_t button;
    bool untick;
    bool ok;
    bool checked;
  };
  // The expected box state is the opposite of untick in each row, whatever the button, while ok is
  // true for 102 alone.
  for (const Case c : {Case{102, false, true, true}, Case{103, false, false, true},
                       Case{102, true, true, false}, Case{100, true, false, false}}) {
    ConfirmCheckDialog dialog;
    ASSERT_NE(dialog.Create(owner_.GetHandle(), kAppTitle, kDialogStyle, 0), 0u);
    MessageDialog::SetText(dialog, L"确定要从书架移除《三体》吗？");
    EXPECT_TRUE(dialog.IsChecked());  // live while open: ticked by default
    uitest::AnswerNextModal(c.button, [&](UiWindow& shown) {
      // The box starts ticked, so a single click clears it.
      if (c.untick) uitest::Click(Control(shown, 104));
    });
    dialog.ShowModal();
    EXPECT_EQ(dialog.ok, c.ok);
    EXPECT_EQ(dialog.IsChecked(), c.checked) << c.button << " " << c.untick;
  }
}

TEST_F(MessageDialogTest, TextInputDialogTrimsTheAcceptedTextAndKeepsItOtherwise) {
  struct Case {
    const wchar_t* typed;
    int32_t button;  // 0: Return in the edit
    const wchar_t* result;
  };
  // The ideographic space U+3000 is trimmed like a blank or a tab. Text of blanks alone gives an
  // empty result even on OK, so GetText cannot tell that from a cancelled dialog.
  const Case cases[] = {
      {L"  新分组 \u3000", 102, L"新分组"},
      {L" \t\u3000 ", 102, L""},
      {L"科幻", 103, L""},
      {L"科幻", 100, L""},
      {L" 武侠 ", 0, L"武侠"},
  };
  for (const Case& c : cases) {
    TextInputDialog dialog;
    ASSERT_NE(dialog.Create(owner_.GetHandle(), kAppTitle, kDialogStyle, 0), 0u);
    FamilyDialog::SetTitle(dialog, L"分组名");
    EXPECT_TRUE(gtk_window_get_decorated(dialog.GetGtkWindow()));  // keeps its caption
    uitest::AnswerNextModal(c.button == 0 ? uitest::kLeaveOpen : c.button, [&](UiWindow& shown) {
      uitest::TypeText(shown, 101, c.typed);
      // Return has to accept and close the dialog just as 102 does, since no button follows.
      if (c.button == 0) uitest::PressKey(Control(shown, 101), kVkReturn);
    });
    dialog.ShowModal();
    EXPECT_EQ(dialog.GetText(), c.result);
  }
  // Renaming: the edit starts with the old name; OK without a change keeps it.
  TextInputDialog rename;
  ASSERT_NE(rename.Create(owner_.GetHandle(), kAppTitle, kDialogStyle, 0), 0u);
  FamilyDialog::SetText(rename, L"旧名字");
  uitest::AnswerNextModal(102);
  rename.ShowModal();
  EXPECT_EQ(rename.GetText(), L"旧名字");
}

TEST_F(MessageDialogTest, InfoPopupIsAHiddenHintThatItsOwnerPlacesAndShows) {
  auto* popup = new InfoPopup();
  ASSERT_NE(popup->Create(owner_.GetHandle(), L"", 0x86000000u, kWsExToolWindow), 0u);
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_FALSE(gtk_window_get_decorated(popup->GetGtkWindow()));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(popup->GetGtkWindow()));
  popup->SetText(L"同步失败，点击重试");
  EXPECT_EQ(Control(*popup, 100)->GetText(), L"同步失败，点击重试");
  // kSwpNoSize makes the two zeros count for nothing: the call moves and shows the popup without
  // activating it, and the width of 262 checked below is the popup's own.
  popup->SetWindowPos(640, 300, 0, 0, kSwpNoSize | kSwpNoZOrder | kSwpNoActivate | kSwpShowWindow);
  EXPECT_TRUE(popup->IsVisible());
  // The move takes effect only as events are handled, so the position is polled, not read at once.
  EXPECT_TRUE(uitest::PumpUntil([&] { return popup->GetWindowRect().left == 640; }));
  EXPECT_EQ(popup->GetClientRect().Width(), 262);
  // Clicks on it change nothing.
  EXPECT_TRUE(uitest::Click(Control(*popup, 100)));
  EXPECT_TRUE(popup->IsVisible());
  popup->ShowWindow(false);
  EXPECT_FALSE(popup->IsVisible());
  popup->DestroyWindow();
  delete popup;  // the owner deletes it
}

}  // namespace
}  // namespace lumvel
