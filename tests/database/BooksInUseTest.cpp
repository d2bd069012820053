#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "database/BooksInUse.h"

namespace lumvel::test {
namespace {

using namespace std::chrono_literals;

TEST(BooksInUseTest, HoldsOfOneBookCountAndNameTheBookExactly) {
  EXPECT_FALSE(IsBookInUse(L"site", L"1"));
  {
    BookUseHold first(L"site", L"1");
    EXPECT_TRUE(first.IsHeld());
    EXPECT_EQ(first.Source(), L"site");
    EXPECT_EQ(first.BookId(), L"1");
    {
      BookUseHold second(L"site", L"1");
      first.Release();
      EXPECT_FALSE(first.IsHeld());
      // The second hold still has it.
      EXPECT_TRUE(IsBookInUse(L"site", L"1"));
      first.Release();  // a second release gives nothing up
      EXPECT_TRUE(IsBookInUse(L"site", L"1"));
    }
    EXPECT_FALSE(IsBookInUse(L"site", L"1"));
  }
  BookUseHold held(L"site", L"1");
  struct Case {
    const wchar_t* source;
    const wchar_t* bookId;
  };
  // Other books, by case, by a split of the same characters, by a prefix.
  for (const Case& other : {Case{L"Site", L"1"}, Case{L"site", L"10"}, Case{L"sit", L"e1"},
                            Case{L"site1", L""}, Case{L"", L"1"}, Case{L"other", L"1"}}) {
    EXPECT_FALSE(IsBookInUse(other.source, other.bookId))
        << other.source << "/" << other.bookId;
  }
  EXPECT_TRUE(IsBookInUse(L"site", L"1"));
}

TEST(BooksInUseTest, EmptyTextsHoldNothing) {
  for (auto [source, bookId] : {std::pair{L"", L""}, std::pair{L"site", L""}, std::pair{L"", L"1"}}) {
    BookUseHold hold(source, bookId);
    EXPECT_FALSE(hold.IsHeld()) << source << "/" << bookId;
    EXPECT_FALSE(IsBookInUse(source, bookId));
  }
  BookUseHold empty;
  EXPECT_FALSE(empty.IsHeld());
  empty.Release();
}

TEST(BooksInUseTest, MovedFromHoldsHoldNothing) {
  BookUseHold a(L"site", L"1");
  BookUseHold b(std::move(a));
  EXPECT_FALSE(a.IsHeld());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(b.IsHeld());
  a.Release();  // gives up nothing of b's
  a = BookUseHold();
  EXPECT_TRUE(IsBookInUse(L"site", L"1"));

  // Assigning over a hold gives up its old book and takes the new one.
  BookUseHold c(L"site", L"2");
  c = std::move(b);
  EXPECT_FALSE(b.IsHeld());  // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(IsBookInUse(L"site", L"2"));
  EXPECT_TRUE(IsBookInUse(L"site", L"1"));
  EXPECT_EQ(c.BookId(), L"1");

  // Moved-from holds in a vector that grows hold nothing twice.
  std::vector<BookUseHold> holds;
  for (int i = 0; i < 20; ++i) holds.emplace_back(L"site", L"3");
  holds.erase(holds.begin(), holds.begin() + 19);
  EXPECT_TRUE(IsBookInUse(L"site", L"3"));
  holds.clear();
  EXPECT_FALSE(IsBookInUse(L"site", L"3"));

  c.Release();
  EXPECT_FALSE(IsBookInUse(L"site", L"1"));
  // Nothing is left over for a claim.
  BookCleaningClaim claim(L"site", L"1");
  EXPECT_TRUE(claim.Taken());
}

TEST(BooksInUseTest, AClaimFailsWhileTheBookIsHeldOrClaimed) {
  {
    BookUseHold hold(L"site", L"1");
    BookCleaningClaim claim(L"site", L"1");
    EXPECT_FALSE(claim.Taken());
    // Another book is free.
    BookCleaningClaim other(L"site", L"2");
    EXPECT_TRUE(other.Taken());
  }
  {
    BookCleaningClaim first(L"site", L"1");
    ASSERT_TRUE(first.Taken());
    BookCleaningClaim second(L"site", L"1");
    EXPECT_FALSE(second.Taken());
    EXPECT_FALSE(IsBookInUse(L"site", L"1"));
  }
  // A failed claim leaves nothing behind: the book is free again.
  {
    BookUseHold hold(L"site", L"1");
    { BookCleaningClaim failed(L"site", L"1"); }
  }
  BookCleaningClaim again(L"site", L"1");
  EXPECT_TRUE(again.Taken());
}

TEST(BooksInUseTest, AHoldTakenDuringAClaimWaitsUntilTheClaimEnds) {
  auto claim = std::make_unique<BookCleaningClaim>(L"site", L"1");
  ASSERT_TRUE(claim->Taken());
  std::atomic<bool> otherHeld{false};
  std::atomic<bool> sameHeld{false};
  std::optional<BookUseHold> sameHold;
  // A hold on another book does not wait.
  std::thread other([&] {
    BookUseHold hold(L"site", L"2");
    otherHeld = hold.IsHeld();
  });
  std::thread same([&] {
    sameHold.emplace(L"site", L"1");
    sameHeld = true;
  });
  other.join();
  EXPECT_TRUE(otherHeld);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(sameHeld);
  EXPECT_FALSE(IsBookInUse(L"site", L"1"));
  claim.reset();
  same.join();
  EXPECT_TRUE(sameHeld);
  ASSERT_TRUE(sameHold.has_value());
  EXPECT_TRUE(sameHold->IsHeld());
  EXPECT_TRUE(IsBookInUse(L"site", L"1"));
  BookCleaningClaim late(L"site", L"1");
  EXPECT_FALSE(late.Taken());
}

// Holders and clean-ups on one book from many threads: a taken claim never
// sees a hold, and every hold ends up given back.
TEST(BooksInUseTest, ClaimsAndHoldsOnManyThreadsNeverOverlap) {
  std::atomic<int> holding{0};
  std::atomic<int> claimed{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        BookUseHold hold(L"busy", L"1");
        ++holding;
        if (claimed.load() != 0) ++overlaps;
        --holding;
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        BookCleaningClaim claim(L"busy", L"1");
        if (!claim.Taken()) continue;
        ++claimed;
        if (holding.load() != 0) ++overlaps;
        std::this_thread::yield();
        if (holding.load() != 0) ++overlaps;
        --claimed;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_FALSE(IsBookInUse(L"busy", L"1"));
  BookCleaningClaim last(L"busy", L"1");
  EXPECT_TRUE(last.Taken());
}

}  // namespace
}  // namespace lumvel::test
