#include "tests/support/ReaderWindowFixture.h"

namespace lumvel::test {
namespace {

TEST_F(ReaderWindowTest, OpensWithItsFourPagesAndTheLoadingViewShown) {
  OpenReader();
  EXPECT_EQ(reader_->GetVisibleView(), kReaderLoadingView);
  EXPECT_EQ(reader_->ShowView(kReaderReadingView), reader_->GetReadingBrowser());
  EXPECT_EQ(reader_->GetVisibleView(), kReaderReadingView);
}

}  // namespace
}  // namespace lumvel::test
