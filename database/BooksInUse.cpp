/*
 * Keeps readers and clean-ups of the same book apart with one process-wide table guarded by a
 * mutex. A hold waits for a claim to end and then raises the book's count, while a claim does not
 * wait: it fails if the book is held or already claimed. Since both check and enter under the same
 * lock, a book is not in holds and claims at once.
 */
#include "database/BooksInUse.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace lumvel {

namespace {

using BookName = std::pair<std::wstring, std::wstring>;

struct UseTable {
  std::mutex mutex;
  std::condition_variable cleaned;  // a claim ended
  std::map<BookName, int> holds;    // books in use and their hold counts
  std::set<BookName> claims;        // books a clean-up works on
};

UseTable& Table() {
  static UseTable* table = new UseTable();  // lives to the end of the process
  return *table;
}

}  // namespace

BookUseHold::BookUseHold(const std::wstring& source, const std::wstring& bookId)
    : source_(source), bookId_(bookId) {
  if (source.empty() || bookId.empty()) return;
  UseTable& table = Table();
  const BookName name{source, bookId};
  std::unique_lock<std::mutex> lock(table.mutex);
  // The wait gives up the mutex while it sleeps, which lets the claim's destructor erase its
  // entry.
  table.cleaned.wait(lock, [&] { return table.claims.count(name) == 0; });
  ++table.holds[name];
  held_ = true;
}

BookUseHold::~BookUseHold() { Release(); }

BookUseHold::BookUseHold(BookUseHold&& other) noexcept
    : source_(std::move(other.source_)),
      bookId_(std::move(other.bookId_)),
      held_(std::exchange(other.held_, false)) {}

BookUseHold& BookUseHold::operator=(BookUseHold&& other) noexcept {
  if (this != &other) {
    // The old book's count must drop before its name is overwritten, or it would stay in use.
    Release();
    source_ = std::move(other.source_);
    bookId_ = std::move(other.bookId_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void BookUseHold::Release() {
  if (!held_) return;
  held_ = false;
  UseTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.holds.find({source_, bookId_});
  // The entry goes at zero because the other functions test only whether the name is present. With
  // two holds, the first release leaves 1 and the second erases it.
  if (it != table.holds.end() && --it->second <= 0) table.holds.erase(it);
}

bool IsBookInUse(const std::wstring& source, const std::wstring& bookId) {
  UseTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.holds.count({source, bookId}) > 0;
}

BookCleaningClaim::BookCleaningClaim(const std::wstring& source, const std::wstring& bookId)
    : source_(source), bookId_(bookId) {
  UseTable& table = Table();
  const BookName name{source, bookId};
  std::lock_guard<std::mutex> lock(table.mutex);
  if (table.holds.count(name) > 0 || table.claims.count(name) > 0) return;
  table.claims.insert(name);
  taken_ = true;
}

BookCleaningClaim::~BookCleaningClaim() {
  if (!taken_) return;
  UseTable& table = Table();
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    table.claims.erase({source_, bookId_});
  }
  // Waiters for different books share this condition, so all are woken and each checks its own
  // book.
  table.cleaned.notify_all();
}

}  // namespace lumvel
