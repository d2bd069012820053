/*
 * Runs the dialog three times with a scripted answer and reads its two result fields afterwards.
 * The answer is set before Run, because Run returns once the dialog has closed.
 */
#include "ui/dialogs/CheckMessageDialog.h"

#include <gtest/gtest.h>

#include "tests/support/DialogTestSupport.h"

namespace lumvel::test {
namespace {

using CheckMessageDialogTest = DialogTest;

using Id = CheckMessageDialogControl;

TEST_F(CheckMessageDialogTest, CheckMessageDialogReadsItsBoxOnlyOnOk) {
  // The box starts unticked, so one click ticks it; the second run skips this and gets false.
  const auto tick = [](UiWindow& shown) { uitest::Click(Control(shown, Id::DoNotAskAgain)); };
  CheckMessageDialog ticked;
  uitest::AnswerNextModal(ControlId(Id::QuitButton), tick);
  Run(ticked);
  EXPECT_TRUE(ticked.ok);
  EXPECT_TRUE(ticked.boxChecked);

  CheckMessageDialog plain;
  uitest::AnswerNextModal(ControlId(Id::QuitButton));
  Run(plain);
  EXPECT_TRUE(plain.ok);
  EXPECT_FALSE(plain.boxChecked);

  CheckMessageDialog cancelled;  // ticked, then cancelled: the box is not read
  uitest::AnswerNextModal(ControlId(Id::CancelButton), tick);
  Run(cancelled);
  EXPECT_FALSE(cancelled.ok);
  EXPECT_FALSE(cancelled.boxChecked);
}

}  // namespace
}  // namespace lumvel::test
