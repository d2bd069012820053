#pragma once

// What the tests of the bookshelf window share: private data and settings
// folders with a real database, every service base empty (nothing is sent
// unless a test points a base at a fake server), and one ShelfWindow
// created as the program's start creates it, then placed and shown.

#include <gtest/gtest.h>

#include <memory>

#include "cloud/SyncChangeKinds.h"
#include "cloud/SyncClient.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/ServiceAddress.h"
#include "http/DownloadManager.h"
#include "sources/SiteRuleStore.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiDefs.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel::test {

// A change "book added" waiting in the sync client's queue, with no row yet.
inline void QueueBookAddedChange(const std::wstring& source, const std::wstring& bookId,
                                 const std::wstring& title) {
  ChangeRecord record;
  record.kind = change_kind::kBookAdded;
  record.itemText = bookId;
  record.book.Source = source;
  record.book.BookId = bookId;
  record.book.Title = title;
  SyncClient::Instance().Enqueue(record);
}

class ShelfWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearProxyEnvironment();
    uitest::Reset();
    dataHome_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (dir_ / "data").string());
    configHome_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir_ / "config").string());
    ASSERT_TRUE(EnsureDataFolder());
    for (ServiceBase base : {ServiceBase::Sync, ServiceBase::Updates, ServiceBase::Reports,
                             ServiceBase::Site}) {
      SetServiceBase(base, L"");
    }
    BookshelfDb::Instance().Open(DatabasePath());
    ASSERT_TRUE(BookshelfDb::Instance().IsOpen());
    BookshelfDb::Instance().CreateSchema();
    SiteRuleStore::Instance().Load();
  }

  void TearDown() override {
    DestroyWindow();
    uitest::Reset();
    DownloadManager::Instance().WaitForDeletions();
    BookshelfDb::Instance().Close();
  }

  // Creates the window hidden, as the start does, then places and shows it
  // and waits for its first notification. Unless a test keeps them
  // (keepStartTimers_), the shelf check and the clean-up that the start
  // arms are taken back, so that a fake site sees only the test's requests.
  void OpenWindow() {
    window_ = std::make_unique<ShelfWindow>();
    ASSERT_NE(window_->Create(0, L"lumvel", kMainWindowStyle, 0), 0u);
    window_->RestorePlacement();
    ASSERT_TRUE(uitest::PumpUntil([&] { return window_->IsVisible(); }));
    if (!keepStartTimers_) {
      window_->KillTimer(TIMER_SHELF_CHECK);
      window_->KillTimer(TIMER_CACHE_CLEANUP);
    }
    uitest::Pump(20);
  }

  void DestroyWindow() {
    if (window_ && window_->IsWindow()) window_->DestroyWindow();
    window_.reset();
    uitest::Pump(20);
  }

  template <typename Id>
  UiControl* Control(Id id) {
    return window_->GetPaintManager().FindControl(id);
  }

  TempDir dir_;
  std::unique_ptr<ScopedEnv> dataHome_;
  std::unique_ptr<ScopedEnv> configHome_;
  std::unique_ptr<ShelfWindow> window_;
  bool keepStartTimers_ = false;
};

}  // namespace lumvel::test
