#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumvel {

// One book of the bookshelf, identified by (Source, BookId). Plain value type.
struct BookRecord {
  std::wstring Uuid;
  std::wstring Source;
  std::wstring SiteTitle;
  std::wstring BookId;
  std::wstring PageUrl;
  std::wstring ChapterListUrl;
  std::wstring OwnerUserId;
  std::wstring Title;
  std::wstring Author;
  std::wstring Intro;
  std::wstring CoverUrl;
  std::wstring LatestChapterTitle;
  std::wstring ExtraInfo;
  int32_t Serialising = 1;  // 1 while still being serialised, 0 when complete
  uint8_t HasUpdate = 0;
  int32_t DownloadState = 0;  // 1 downloaded, 2 last download failed, 0 neither
  uint8_t OnShelf = 0;
  uint8_t ReadFlag = 0;
  int64_t UpdateTime = 0;    // seconds since 1970-01-01 UTC
  int64_t LastOpenTime = 0;  // orders the shelf list, newest first
  int64_t AddedTime = 0;
  std::wstring GroupId;
  std::wstring ReadChapterId;
  std::wstring ReadChapterTitle;
  int32_t ExtraFlag = 0;
};

// One chapter of a book.
struct ChapterRecord {
  std::wstring Source;
  std::wstring BookId;
  std::wstring ExtraText;
  std::wstring ChapterId;
  std::wstring ChapterName;
  std::wstring ChapterContent;
  std::wstring ChapterUrl;
  std::wstring ContentSource;
  uint8_t ContentReady = 0;
  uint8_t ReadFlag = 0;
};

// One book found on one site by a search.
struct SearchHitRecord {
  std::wstring Source;
  std::wstring BookId;
  std::wstring PageUrl;
  std::wstring SiteTitle;
  std::wstring Title;
  std::wstring Author;
  std::wstring LatestChapterTitle;
  std::wstring Keyword;
  uint8_t Tried = 0;
};

// One bookshelf group; groups are listed in descending Order.
struct ShelfGroup {
  std::wstring Id;
  std::wstring Name;
  int32_t Order = 0;
};

// One queued change of a book waiting to be sent to the cloud service.
struct PendingChange {
  int32_t RowId = 0;
  std::wstring KindName;
  std::wstring UserId;
  std::wstring ChangeText;
  BookRecord Book;
};

// One queued change of a group.
struct GroupChangeRecord {
  int32_t RowId = 0;
  std::wstring KindName;
  std::wstring UserId;
  std::wstring ChangeText;
  std::wstring GroupName;
  int32_t GroupOrder = 0;
};

// Three texts whose meaning each user gives.
struct StringTriple {
  std::wstring First;
  std::wstring Second;
  std::wstring Third;
};

// One entry of the reading window's list of other sources for the open book.
struct SourceEntry {
  std::wstring Source;
  std::wstring ChapterTitle;
  std::wstring ChapterId;
  std::wstring BookId;
  std::wstring ChapterUrl;
  std::wstring BookUrl;
};

// An owned block of bytes (HTTP bodies, file contents). Data is null when
// Size is 0. Not copyable; movable.
class ByteBuffer {
 public:
  // A block of `size` uninitialised bytes (none for 0). Throws std::bad_alloc
  // when the block cannot be allocated.
  explicit ByteBuffer(uint32_t size = 0);
  virtual ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;

  // Changes the size keeping the first min(old, new) bytes; bytes beyond them
  // are uninitialised. Nothing happens when the size is unchanged.
  void Resize(uint32_t newSize);

  uint32_t Size = 0;
  uint8_t* Data = nullptr;
};

// True when the leading decimal integer of a.ChapterId is less than that of
// b.ChapterId (signed 32-bit; an id that does not start with a number reads 0).
bool ChapterIdLess(const ChapterRecord& a, const ChapterRecord& b);

// Sorts the chapters by ChapterIdLess (stable) when every ChapterId is a
// non-empty run of decimal digits; returns whether it sorted. Other lists are
// left in their order.
bool SortChaptersByNumericId(std::vector<ChapterRecord>& chapters);

// Shelf order: true when a was opened more recently than b.
bool LastOpenTimeGreater(const BookRecord& a, const BookRecord& b);

}  // namespace lumvel
