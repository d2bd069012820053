/*
 * Creates the list under test as the root of a window that is also its paint manager's notifier,
 * so notifications collect in arrival order for the tests to filter by type. SetUp opens the
 * database and its schema before the window exists, then pumps messages until the window is
 * visible. A test acts on the list, calls Settle when clean-up is pending, and checks what was
 * seen.
 */
#pragma once

// What the tests of the bookshelf window's lists share: a real database on
// a temporary file and one shown window whose only control is the list
// under test. The window keeps every notification it gets and counts the
// delayed clean-up messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "database/Database.h"
#include "tests/support/TempDir.h"
#include "ui/kit/PaintManager.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiWindow.h"

namespace lumvel::test {

struct SeenNotify {
  int32_t type = 0;
  // Not kept alive by this record; after the control is deleted the pointer is good for comparison
  // at most.
  UiControl* sender = nullptr;
  intptr_t wParam = 0;
  intptr_t lParam = 0;
};

template <typename List>
class ListTestWindow : public UiWindow {
 public:
  explicit ListTestWindow(int32_t listId) : listId_(listId) {}

  // Null until OnCreate has run, which is why the fixture copies it only after Create.
  List* list = nullptr;
  std::vector<SeenNotify> seen;
  int cleanupMessages = 0;

  // Returns copies and leaves `seen` as it is, so a second call gives the same entries again;
  // clear `seen` to start afresh.
  std::vector<SeenNotify> Take(int32_t type) const {
    std::vector<SeenNotify> taken;
    for (const SeenNotify& s : seen) {
      if (s.type == type) taken.push_back(s);
    }
    return taken;
  }
  int Count(int32_t type) const {
    return static_cast<int>(
        std::count_if(seen.begin(), seen.end(), [&](const SeenNotify& s) { return s.type == type; }));
  }

 protected:
  intptr_t OnCreate(UiMessage&, bool& handled) override {
    handled = true;
    list = new List();
    list->SetId(listId_);
    GetPaintManager().AttachRoot(list);
    GetPaintManager().AddNotifier(this);
    return 0;
  }
  intptr_t HandleMessage(UiMessage& message) override {
    // Only counted here; the message still goes on to UiWindow for its normal handling.
    if (message.id == kWmKitDelayedCleanup) ++cleanupMessages;
    return UiWindow::HandleMessage(message);
  }
  void Notify(NotifyEvent& event) override {
    seen.push_back({event.type, event.sender, event.wParam, event.lParam});
  }

 private:
  int32_t listId_;
};

template <typename List, int32_t ListId, int32_t Width, int32_t Height>
class ListWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::Reset();
    BookshelfDb::Instance().Open((dir_ / "shelf.db").wstring());
    ASSERT_TRUE(BookshelfDb::Instance().IsOpen());
    BookshelfDb::Instance().CreateSchema();
    ASSERT_NE(window_.Create(0, L"list", kMainWindowStyle, 0, kUseDefault, kUseDefault, Width, Height),
              0u);
    window_.ShowWindow();
    uitest::PumpUntil([&] { return window_.IsVisible(); });
    list_ = window_.list;
  }
  void TearDown() override {
    // The window goes, and messages still queued are pumped, while the database is open.
    window_.DestroyWindow();
    uitest::Pump(20);
    BookshelfDb::Instance().Close();
    uitest::Reset();
  }
  // Lets the posted clean-up run.
  void Settle() {
    uitest::PumpUntil([&] { return window_.GetPaintManager().PendingCleanupCount() == 0; });
    uitest::Pump(10);
  }

  TempDir dir_;
  ListTestWindow<List> window_{ListId};
  List* list_ = nullptr;
};

}  // namespace lumvel::test
