#pragma once

// What the tests of the small modal dialogs share: an owner window shown on
// the virtual display, the modal run every caller follows, controls by id.

#include <gtest/gtest.h>

#include "ui/kit/TestSeams.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiWindow.h"

namespace lumvel::test {

inline constexpr wchar_t kAppTitle[] = L"lumvel";

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::Reset();
    ASSERT_NE(owner_.Create(0, kAppTitle, kMainWindowStyle, 0, 100, 80, 900, 700), 0u);
    owner_.ShowWindow();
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
    ASSERT_NE(dialog.Create(owner_.GetHandle(), kAppTitle, kDialogStyle, 0), 0u);
    dialog.ShowModal();
    EXPECT_FALSE(dialog.IsWindow());
  }
  UiWindow owner_;
};

template <typename Id>
UiControl* Control(UiWindow& window, Id id) {
  return window.GetPaintManager().FindControl(id);
}

}  // namespace lumvel::test
