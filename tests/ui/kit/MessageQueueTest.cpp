/*
 * Tests the queue that carries messages, with optional payloads, from other threads to a window on
 * the user interface thread. RecordingWindow notes the sender, sequence and payload value of each
 * kWmRecord, and CountedPayload keeps a live count that shows when payloads are freed. Posted
 * messages wait until the main loop runs, through the pump helpers or RunMessageLoop, while
 * SendMessage calls the window straight away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ui/kit/MessageQueue.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {
namespace {

constexpr uint32_t kWmRecord = kWmUser + 1;

// Counts payloads alive, so a dropped one shows as freed.
std::atomic<int> gLivePayloads{0};

struct CountedPayload : UiPayload {
  // The count is atomic because payloads are made on the posting threads and freed elsewhere.
  explicit CountedPayload(int v) : value(v) { ++gLivePayloads; }
  ~CountedPayload() override { --gLivePayloads; }
  int value;
};

// Records every kWmRecord with the thread it arrived on.
class RecordingWindow : public UiWindow {
 public:
  std::vector<std::pair<intptr_t, intptr_t>> received;  // (sender, sequence)
  std::vector<int> payloads;
  // Set by each test before messages arrive; left at its default it equals no running thread, and
  // each delivery would count as wrong.
  std::thread::id deliveredOn;
  bool sawWrongThread = false;

 protected:
  intptr_t HandleCustomMessage(UiMessage& message, bool& handled) override {
    if (message.id != kWmRecord) {
      handled = false;
      return 0;
    }
    if (std::this_thread::get_id() != deliveredOn) sawWrongThread = true;
    received.emplace_back(message.wParam, message.lParam);
    // Null for a message without a payload, as in the send and quit tests; the value is copied
    // because the payload is freed after delivery.
    if (auto* payload = message.PayloadAs<CountedPayload>()) payloads.push_back(payload->value);
    handled = true;
    // A non-zero result, so that SendMessage's answer can be told from the 0 it gives for an
    // unknown window.
    return 7;
  }
};

class MessageQueueTest : public ::testing::Test {
 protected:
  void TearDown() override { uitest::Pump(20); }
};

TEST_F(MessageQueueTest, PostsFromEightThreadsArriveInOrderOnTheUserInterfaceThread) {
  RecordingWindow window;
  window.deliveredOn = std::this_thread::get_id();
  ASSERT_NE(window.Create(0, L"queue", kMainWindowStyle, 0), 0u);
  const UiWindowHandle handle = window.GetHandle();
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([handle, t] {
      for (int i = 0; i < kPerThread; ++i) {
        PostMessage(handle, kWmRecord, t, i, std::make_unique<CountedPayload>(i));
      }
    });
  }
  ASSERT_TRUE(uitest::PumpUntil(
      [&] { return window.received.size() == static_cast<size_t>(kThreads * kPerThread); }, 20000));
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(window.sawWrongThread);
  // Holds the sequence number due next from each sender. Order is kept per thread, and threads may
  // interleave: (0,0), (1,0), (0,1) passes, but (0,1) arriving first fails because next[0] is
  // still 0.
  std::vector<intptr_t> next(kThreads, 0);
  for (const auto& [sender, sequence] : window.received) {
    ASSERT_EQ(sequence, next[static_cast<size_t>(sender)])
        << "thread " << sender << " out of order";
    ++next[static_cast<size_t>(sender)];
  }
  EXPECT_EQ(gLivePayloads.load(), 0);  // every payload freed after its delivery
}

TEST_F(MessageQueueTest, PostsToAClosedWindowAreDroppedAndFreed) {
  auto* window = new RecordingWindow();
  window->deliveredOn = std::this_thread::get_id();
  ASSERT_NE(window->Create(0, L"closing", kMainWindowStyle, 0), 0u);
  // Kept as a plain value, because it is used again after the window is deleted.
  const UiWindowHandle handle = window->GetHandle();
  // Waiting in the queue when the window goes: dropped with it.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(PostMessage(handle, kWmRecord, 0, i, std::make_unique<CountedPayload>(i)));
  }
  // Nothing has pumped the loop yet, so all five are still waiting.
  EXPECT_EQ(gLivePayloads.load(), 5);
  window->DestroyWindow();
  EXPECT_EQ(gLivePayloads.load(), 0);
  delete window;
  // Posted after the window went: refused, payload freed at once.
  EXPECT_FALSE(PostMessage(handle, kWmRecord, 0, 0, std::make_unique<CountedPayload>(9)));
  EXPECT_FALSE(PostMessage(0, kWmRecord, 0, 0, std::make_unique<CountedPayload>(9)));
  EXPECT_EQ(gLivePayloads.load(), 0);
  uitest::Pump(30);
  EXPECT_EQ(PendingMessageCount(), 0u);
}

TEST_F(MessageQueueTest, SendMessageIsADirectCallWithItsResult) {
  RecordingWindow window;
  window.deliveredOn = std::this_thread::get_id();
  ASSERT_NE(window.Create(0, L"send", kMainWindowStyle, 0), 0u);
  EXPECT_EQ(SendMessage(window.GetHandle(), kWmRecord, 3, 4), 7);
  ASSERT_EQ(window.received.size(), 1u);  // no loop needed
  EXPECT_EQ(window.received[0], (std::pair<intptr_t, intptr_t>{3, 4}));
  EXPECT_EQ(SendMessage(window.GetHandle() + 1000, kWmRecord), 0);
}

TEST_F(MessageQueueTest, TheLoopEndsAfterTheMessagesPostedBeforeTheQuit) {
  RecordingWindow window;
  window.deliveredOn = std::this_thread::get_id();
  ASSERT_NE(window.Create(0, L"loop", kMainWindowStyle, 0), 0u);
  std::thread worker([handle = window.GetHandle()] {
    for (int i = 0; i < 100; ++i) PostMessage(handle, kWmRecord, 1, i);
    // Posted by the same thread after its 100 messages, so the loop has to deliver those before it
    // returns 42.
    PostQuitMessage(42);
  });
  EXPECT_EQ(RunMessageLoop(), 42);
  worker.join();
  EXPECT_EQ(window.received.size(), 100u);
}

}  // namespace
}  // namespace lumvel
