// The bookshelf window's private messages: the task-event queue filled from
// several threads and drained in order, and payloads that always go.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "foundation/TextConvert.h"
#include "tests/support/ShelfWindowFixture.h"

namespace lumvel::test {
namespace {

using ShelfWindowMessagesTest = ShelfWindowTest;

// This thread does not pump while the producers run, so the records pile up in the queue. They can
// then be compared one by one with what the observer receives.
TEST_F(ShelfWindowMessagesTest, TaskEventsFromSeveralThreadsAreDrainedInQueueOrder) {
  OpenWindow();
  std::vector<TaskEventRecord> drained;
  window_->SetTaskEventObserverForTesting(
      [&](const TaskEventRecord& record) { drained.push_back(record); });
  constexpr int kThreads = 4;
  constexpr int kPerThread = 100;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The listener calls of the download jobs and the shelf checker.
        if (i % 3 == 0) {
          // The count i must arrive as the record's a, just as in the two direct calls below,
          // because the order check at the end reads a.
          window_->OnJobProgress(L"site", std::to_wstring(t), i, kPerThread);
        } else if (i % 3 == 1) {
          window_->QueueTaskEvent({L"site", std::to_wstring(t), i, 0, TaskEventRecord::Progress});
        } else {
          window_->QueueTaskEvent({L"site", std::to_wstring(t), i, 0, TaskEventRecord::Failed});
        }
      }
    });
  }
  for (std::thread& producer : producers) producer.join();
  // A copy taken after the join and before the first pump: it holds the full queue, and draining
  // does not change it.
  const std::vector<TaskEventRecord> queued = window_->PendingTaskEvents();
  ASSERT_TRUE(uitest::PumpUntil([&] { return drained.size() == queued.size(); }));
  uitest::Pump(50);  // the later posts find an empty queue
  // 4 threads with 100 records each make 400. The wait above only compares with the copy, so this
  // is the check that no record was lost or merged on its way into the queue.
  ASSERT_EQ(drained.size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_TRUE(window_->PendingTaskEvents().empty());
  // Exactly the queue's order, which keeps each producer's own order.
  std::map<std::wstring, int> last;
  for (size_t i = 0; i < drained.size(); ++i) {
    EXPECT_EQ(drained[i].key, queued[i].key);
    EXPECT_EQ(drained[i].a, queued[i].a);
    EXPECT_EQ(drained[i].type, queued[i].type);
    // The key is the thread's number, and a runs from 0 to 99 within a thread. The first record of
    // a key has nothing to be compared with; after that a must rise strictly, so a record
    // delivered twice fails as well.
    auto found = last.find(drained[i].key);
    if (found != last.end()) {
      EXPECT_LT(found->second, drained[i].a);
    }
    last[drained[i].key] = drained[i].a;
  }
}

TEST_F(ShelfWindowMessagesTest, TwoRecordsOfOneBookApplyInQueueOrderAndTheQueueEmpties) {
  OpenWindow();
  std::vector<int32_t> types;
  window_->SetTaskEventObserverForTesting(
      [&](const TaskEventRecord& record) { types.push_back(record.type); });
  window_->OnJobProgress(L"site", L"7", 3, 9);
  window_->OnJobFinished(nullptr, L"site", L"7");
  window_->OnBookUpdated(nullptr, L"site", L"7");
  // Three calls about the same book must give three records. If later events replaced earlier
  // ones, the count would stay below 3 and this wait would fail.
  ASSERT_TRUE(uitest::PumpUntil([&] { return types.size() == 3; }));
  EXPECT_EQ(types, (std::vector<int32_t>{TaskEventRecord::Progress, TaskEventRecord::Finished,
                                         TaskEventRecord::FetchAgain}));
  EXPECT_TRUE(window_->PendingTaskEvents().empty());
}

TEST_F(ShelfWindowMessagesTest, ASearchWhoseEverySiteFailedEndsWithTheCountZero) {
  OpenWindow();
  // No search was started through the window, so the test sets the poll timer itself. Its
  // disappearance is later taken as the sign that the end of the search was handled.
  window_->SetTimer(TIMER_RESULTS_POLL, 700);
  UiControl* caption = Control(ShelfControl::SearchingCaption);
  ASSERT_NE(caption, nullptr);
  std::thread search([&] {
    window_->SiteFinished(L"站点甲");
    window_->SiteFinished(L"站点乙");
    window_->AllFinished();
  });
  search.join();
  ASSERT_TRUE(uitest::PumpUntil([&] { return !window_->HasTimer(TIMER_RESULTS_POLL); }));
  const std::wstring text = caption->GetText();
  EXPECT_NE(text.find(L"0"), std::wstring::npos) << WideToUtf8(text);
  // 站点 is the part that both reported site names share, so one search rules out either of them.
  EXPECT_EQ(text.find(L"站点"), std::wstring::npos);  // the final caption, not a progress one
  EXPECT_FALSE(Control(ShelfControl::ResultList)->IsVisible());
}

TEST_F(ShelfWindowMessagesTest, AChosenNewsItemShowsTheWindowOnTheShelfPage) {
  OpenWindow();
  // Hidden first, so that being visible afterwards can only come from the chosen news item.
  window_->ShowWindow(false, false);
  window_->OnNewsChosen(window_->GetNewsPopup(), L"site", L"1");
  EXPECT_TRUE(window_->IsVisible());
  auto* tabs = Control(ShelfControl::TabList)->As<UiTabLayout>();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetCurSel(), 1);
}

// Counts the payloads that are alive.
struct CountedPayload : UiValuePayload<std::wstring> {
  // The caller's counter must outlive the payloads, which keep a reference to it. It is atomic
  // because a payload is made on the sender's thread and may be destroyed on another.
  explicit CountedPayload(std::atomic<int>& alive)
      : UiValuePayload<std::wstring>(L"no-such-book"), alive_(alive) {
    ++alive_;
  }
  // Overrides the base's virtual destructor, so the count also falls when the payload is deleted
  // through a base pointer.
  ~CountedPayload() override { --alive_; }
  std::atomic<int>& alive_;
};

TEST_F(ShelfWindowMessagesTest, ARowStatusOfABookNotOnTheShelfOnlyFreesItsId) {
  OpenWindow();
  std::atomic<int> alive{0};
  std::thread sender([&] {
    for (int status : {kRowStatusBusy, kRowStatusFailed, kRowStatusUploaded}) {
      // Each of the three statuses is sent on two ways, which makes six messages, but only the
      // payloads of this call are counted.
      window_->PostMessage(WM_BOOK_ROW_STATUS, status, 0, std::make_unique<CountedPayload>(alive));
      // The sync client's own road (the sanitizer sees a lost id).
      window_->PostToShelf(WM_BOOK_ROW_STATUS, status, L"no-such-book");
    }
  });
  sender.join();
  // The count is read only once no message is pending; before that a living payload would be
  // normal.
  EXPECT_TRUE(uitest::PumpUntil([&] { return PendingMessageCount() == 0; }));
  EXPECT_EQ(alive.load(), 0);
  EXPECT_TRUE(window_->IsWindow());
}

TEST_F(ShelfWindowMessagesTest, TheProfileAndStartupRepliesReachTheWindowFromAWorker) {
  OpenWindow();
  std::thread worker([&] {
    window_->OnProfileChanged();
    auto reply = std::make_unique<StartupReplyPayload>();
    reply->body = L"http://static.example.org/";  // not https: never taken
    window_->PostMessage(WM_STARTUP_REPLY, 0, 0, std::move(reply));
  });
  // The worker has ended before the first pump, so both messages are handled after their sender is
  // gone. The reply was moved into PostMessage and does not depend on the worker's stack.
  worker.join();
  EXPECT_TRUE(uitest::PumpUntil([&] { return PendingMessageCount() == 0; }));
  EXPECT_TRUE(Control(ShelfControl::SignInButton)->IsVisible());
}

}  // namespace
}  // namespace lumvel::test
