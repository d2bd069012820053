/*
 * Checks that ListFontFamilies gives a filled, sorted list without repeats, and that a worker
 * thread gets the same list as the test's own thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "ui/kit/FontFamilies.h"

namespace lumvel {
namespace {

TEST(FontFamiliesTest, TheInstalledFamiliesOnceEachAlsoFromAWorkerThread) {
  const std::vector<std::wstring> names = ListFontFamilies();
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Finds equal neighbours only, which is enough because the list is sorted.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // The CJK font the reading pages need is among them.
  EXPECT_NE(std::find(names.begin(), names.end(), L"WenQuanYi Micro Hei"), names.end());
  std::vector<std::wstring> fromWorker;
  std::thread worker([&] { fromWorker = ListFontFamilies(); });
  worker.join();
  EXPECT_EQ(fromWorker, names);
}

}  // namespace
}  // namespace lumvel
