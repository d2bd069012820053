/*
 * Checks the shared dialogs without a person at the screen. A test queues an answer, calls the
 * dialog function, compares what it returns, and then takes the modal log to see what was shown.
 * Calls with no queued answer show what cancelling or closing gives.
 */
#include <gtest/gtest.h>

#include "ui/kit/CommonDialogs.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {
namespace {

// Answers and the modal log live outside the fixture, so the reset runs on both sides of each
// test.
class CommonDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { uitest::Reset(); }
  void TearDown() override { uitest::Reset(); }
};

TEST_F(CommonDialogsTest, PickersReturnTheirAnswerAndACancelGivesNothing) {
  UiWindow owner;
  ASSERT_NE(owner.Create(0, L"owner", kMainWindowStyle, 0), 0u);
  uitest::AnswerNextPicker({L"/home/reader/书库"});
  EXPECT_EQ(ShowFolderPicker(owner.GetHandle(), L"/tmp", L"选择文件夹"), L"/home/reader/书库");
  uitest::AnswerNextPicker({});
  EXPECT_EQ(ShowFolderPicker(owner.GetHandle()), L"");
  EXPECT_EQ(ShowFolderPicker(owner.GetHandle()), L"");  // unanswered: cancelled

  uitest::AnswerNextPicker({L"/a/1.txt", L"/a/2.epub"});
  EXPECT_EQ(ShowOpenFilePicker(owner.GetHandle(), L"导入", L"书|*.txt;*.epub", L"", true),
            (std::vector<std::wstring>{L"/a/1.txt", L"/a/2.epub"}));
  // Two paths are queued but multiple choice is off, so one path must come back.
  uitest::AnswerNextPicker({L"/a/1.png", L"/a/2.png"});
  EXPECT_EQ(ShowOpenFilePicker(owner.GetHandle(), L"背景", L"", L"", false).size(), 1u);

  const auto log = uitest::TakeModalLog();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].kind, L"picker");
  EXPECT_EQ(log[0].title, L"选择文件夹");
  // Index 2 is the third picker call, the one with nothing queued.
  EXPECT_FALSE(log[2].answered);
  EXPECT_TRUE(owner.IsEnabled());
}

TEST_F(CommonDialogsTest, FilterTextsBecomeNamedPatternLists) {
  // Names and patterns alternate between bars, so five parts give two filters and the last name,
  // having no patterns, is dropped.
  const auto filters = ParseFileFilter(L"电子书|*.txt;*.epub;*.pdf|全部|*.*|dangling");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].name, L"电子书");
  EXPECT_EQ(filters[0].patterns, (std::vector<std::wstring>{L"*.txt", L"*.epub", L"*.pdf"}));
  EXPECT_EQ(filters[1].patterns, (std::vector<std::wstring>{L"*.*"}));
  EXPECT_TRUE(ParseFileFilter(L"").empty());
  EXPECT_TRUE(ParseFileFilter(L"name only|").empty());
}

TEST_F(CommonDialogsTest, MessageBoxesAreAnsweredOrCancelledByTheirButtons) {
  uitest::AnswerNextModal(kIdOk);
  EXPECT_EQ(UiMessageBox(0, L"打开下载页面？", L"lumvel", kMbOkCancel | kMbIconHand), kIdOk);
  // Unanswered: what closing the box gives.
  EXPECT_EQ(UiMessageBox(0, L"a", L"c", kMbOkCancel), kIdCancel);
  // With OK as the sole button, closing counts as OK.
  EXPECT_EQ(UiMessageBox(0, L"b", L"c", kMbOk), kIdOk);
  EXPECT_EQ(UiMessageBox(0, L"d", L"c", kMbYesNo), kIdNo);
  const auto log = uitest::TakeModalLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].text, L"打开下载页面？");
  EXPECT_EQ(log[0].title, L"lumvel");
  EXPECT_TRUE(log[0].answered);
}

}  // namespace
}  // namespace lumvel
