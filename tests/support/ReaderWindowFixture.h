#pragma once

// What the tests of the reading window share: the bookshelf window's
// fixture (private folders, a real database, every service base off) with
// the real leafpack pages installed, and a reading window created for the
// bookshelf window as the program opens it, its four pages loaded.

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <string>

#include "foundation/AppFolders.h"
#include "foundation/TemplateInstaller.h"
#include "foundation/TextConvert.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/ShelfWindowFixture.h"
#include "ui/kit/TestSeams.h"
#include "ui/reader/ReaderWindow.h"

namespace lumvel::test {

class ReaderWindowTest : public ShelfWindowTest {
 protected:
  void SetUp() override {
    ShelfWindowTest::SetUp();
    PrepareWebKitForTests();
    SetModuleFolderForTesting(Utf8ToWide(LUMVEL_BINARY_DIR));
    ExtractTemplates();
    SetModuleFolderForTesting(L"");
    ASSERT_TRUE(std::filesystem::exists(WideToUtf8(ReaderPageAPath()))) << "leafpack.so not built";
  }

  void TearDown() override {
    CloseReader();
    ShelfWindowTest::TearDown();
  }

  // The bookshelf window, then a reading window for it, created hidden,
  // placed and shown, with its four pages loaded. The window deletes
  // itself once destroyed.
  void OpenReader() {
    if (!window_) OpenWindow();
    reader_ = new ReaderWindow(window_.get());
    ASSERT_NE(reader_->Create(0, L"lumvel", kMainWindowStyle, 0), 0u);
    reader_->RestorePlacement();
    reader_->ShowWindow(true, true);
    for (int32_t id : {kReaderLoadingView, kReaderChapterListView, kReaderErrorView,
                       kReaderReadingView}) {
      ReaderBrowser* view = reader_->GetView(id);
      ASSERT_NE(view, nullptr) << id;
      ASSERT_TRUE(WaitForDocument(*view)) << id;
    }
  }

  void CloseReader() {
    if (reader_ != nullptr && reader_->IsWindow()) reader_->DestroyWindow();
    reader_ = nullptr;
    uitest::Pump(20);
  }

  // Runs `body` in view `id`'s page (see RunInPage).
  Json::Value RunInView(int32_t id, const std::string& body) {
    ReaderBrowser* view = reader_->GetView(id);
    if (view == nullptr) return Json::Value();
    return RunInPage(*view, body);
  }

  ReaderWindow* reader_ = nullptr;  // deletes itself
};

}  // namespace lumvel::test
