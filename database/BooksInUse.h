#pragma once

// Books that something is using right now: open in the reading window,
// held by a downloader, being exported. The clean-ups ask before they touch
// a book's files and skip one in use; while a clean-up works on a book, a
// new hold on it waits until that book is done (a book's clean-up is short).
//
// Books are named by their source name and book id as the database stores
// them (exact comparison). Thread-safe.

#include <string>

namespace lumvel {

// One use of one book, for as long as the object lives. Movable; an empty
// hold (default, or moved from) holds nothing.
class BookUseHold {
 public:
  BookUseHold() = default;
  // Takes the book into use; waits while a clean-up works on it. Empty
  // texts hold nothing.
  BookUseHold(const std::wstring& source, const std::wstring& bookId);
  ~BookUseHold();
  BookUseHold(BookUseHold&& other) noexcept;
  BookUseHold& operator=(BookUseHold&& other) noexcept;
  BookUseHold(const BookUseHold&) = delete;
  BookUseHold& operator=(const BookUseHold&) = delete;

  // Gives up the use now.
  void Release();
  bool IsHeld() const { return held_; }
  const std::wstring& Source() const { return source_; }
  const std::wstring& BookId() const { return bookId_; }

 private:
  std::wstring source_;
  std::wstring bookId_;
  bool held_ = false;
};

// True while at least one hold on the book exists.
bool IsBookInUse(const std::wstring& source, const std::wstring& bookId);

// A clean-up's claim on one book: taken only when nobody uses the book and
// no other clean-up has it. While it is taken, new holds on the book wait.
class BookCleaningClaim {
 public:
  BookCleaningClaim(const std::wstring& source, const std::wstring& bookId);
  ~BookCleaningClaim();
  BookCleaningClaim(const BookCleaningClaim&) = delete;
  BookCleaningClaim& operator=(const BookCleaningClaim&) = delete;

  // False when the book was in use or claimed: the clean-up must skip it.
  bool Taken() const { return taken_; }

 private:
  std::wstring source_;
  std::wstring bookId_;
  bool taken_ = false;
};

}  // namespace lumvel
