/*
 * Checks the text form of NewUuidString and that its results differ from each other. One test
 * examines 200 ids character by character. The other gathers ids from four threads in one set,
 * where a duplicate would leave the set short.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/Uuid.h"

namespace lumvel {
namespace {

TEST(UuidTest, VersionFourTextForm) {
  for (int i = 0; i < 200; ++i) {
    const std::wstring id = NewUuidString();
    ASSERT_EQ(id.size(), 36u);
    for (size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[at], L'-');
    EXPECT_EQ(id[14], L'4');
    // The digit at index 19 carries the variant bits 10xx, which leaves 8, 9, a or b.
    EXPECT_NE(std::wstring(L"89ab").find(id[19]), std::wstring::npos) << id;
    for (size_t at = 0; at < id.size(); ++at) {
      if (id[at] == L'-') continue;
      EXPECT_TRUE((id[at] >= L'0' && id[at] <= L'9') || (id[at] >= L'a' && id[at] <= L'f')) << id;
    }
  }
}

TEST(UuidTest, UniqueAcrossThreads) {
  std::set<std::wstring> seen;
  std::mutex seenLock;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        const std::wstring id = NewUuidString();
        // Taken after the id is made, so only the insertion is serialised and the generator itself
        // runs concurrently.
        std::lock_guard<std::mutex> hold(seenLock);
        seen.insert(id);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
}  // namespace lumvel
