// Putting the book being read on the bookshelf from the reading window.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/Database.h"
#include "tests/support/ReaderWindowFixture.h"
#include "tests/support/SourcesTestSupport.h"
#include "ui/kit/UiControl.h"
#include "ui/reader/AddToShelfDialog.h"
#include "ui/shelf/ShelfListView.h"

namespace lumvel::test {
namespace {

using Dialog = AddToShelfControl;

TEST_F(ReaderWindowTest, AReadBookGoesOnTheShelfIntoANewGroupOnce) {
  FakeNovelSite site(L"utf", FakeCharset::Utf8);
  const FakeBook book = MakeFakeBook("1", L"\u661f\u6cb3", L"Ann", NumberedIds(3));
  site.AddBook(book);
  ASSERT_TRUE(site.Start());
  InstallSiteRules({site.Rule()});
  BookshelfDb& db = BookshelfDb::Instance();
  // Read once, never shelved.
  db.AddBookRow(L"utf", L"1", site.WideUrl("/book/1/"), L"utf Books", book.Title);
  ASSERT_TRUE(DownloadBook(L"utf", L"1"));
  db.SetBookReadPosition(L"utf", L"1", L"2");

  OpenReader();
  reader_->LoadBook(L"utf", L"1");
  ASSERT_TRUE(WaitForView(kReaderReadingView));
  UiControl* add =
      reader_->GetPaintManager().FindControl(static_cast<int32_t>(ReaderControl::AddToShelfButton));
  ASSERT_NE(add, nullptr);
  EXPECT_TRUE(add->IsVisible());

  // The reader names a new group with blanks around it and adds the book.
  uitest::AnswerNextModal(uitest::kLeaveOpen, [](UiWindow& dialog) {
    ASSERT_TRUE(uitest::Click(dialog, ControlId(Dialog::NewGroupButton)));
    ASSERT_TRUE(uitest::TypeText(dialog, ControlId(Dialog::NewGroupEdit), L"  \u591c\u8bfb  "));
    ASSERT_TRUE(uitest::Click(dialog, ControlId(Dialog::AddButton)));
    ASSERT_TRUE(uitest::Click(dialog, ControlId(Dialog::FinishButton)));
  });
  reader_->RequestAddToShelf();
  EXPECT_FALSE(add->IsVisible());
  BookRecord stored;
  ASSERT_TRUE(db.LoadBook(L"utf", L"1", stored));
  EXPECT_EQ(stored.OnShelf, 1);
  EXPECT_EQ(stored.GroupId, L"\u591c\u8bfb");
  ShelfGroup group;
  EXPECT_TRUE(db.FindGroupByName(group, L"\u591c\u8bfb"));
  // The bookshelf window reloads its lists: the book shows on its shelf.
  auto* shelf = dynamic_cast<ShelfListView*>(Control(ShelfControl::ShelfList));
  ASSERT_NE(shelf, nullptr);
  EXPECT_TRUE(uitest::PumpUntil([&] { return shelf->FindRow(L"utf", L"1") != nullptr; }));

  // Asked again, the reader is told the book is there already; no dialog.
  uitest::TakeModalLog();
  uitest::AnswerNextModal(kIdOk);
  reader_->RequestAddToShelf();
  const std::vector<uitest::ModalRecord> shown = uitest::TakeModalLog();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].className, L"LumvelMessageDialog");
}

}  // namespace
}  // namespace lumvel::test
