/*
 * Manages the single heap block behind ByteBuffer and supplies the orderings for chapters and
 * books. Moving a buffer empties its source, so one object at a time frees the block.
 * SortChaptersByNumericId checks all ids before it sorts with ChapterIdLess.
 */
#include "foundation/Records.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/StringUtil.h"

namespace lumvel {

ByteBuffer::ByteBuffer(uint32_t size) {
  if (size != 0) {
    Data = new uint8_t[size];
    Size = size;
  }
}

ByteBuffer::~ByteBuffer() { delete[] Data; }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : Size(std::exchange(other.Size, 0)), Data(std::exchange(other.Data, nullptr)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    delete[] Data;
    Size = std::exchange(other.Size, 0);
    Data = std::exchange(other.Data, nullptr);
  }
  return *this;
}

void ByteBuffer::Resize(uint32_t newSize) {
  if (newSize == Size) return;
  // Allocated before the old block is released, so a throwing new leaves the buffer as it was.
  uint8_t* block = newSize ? new uint8_t[newSize] : nullptr;
  if (block && Data) std::memcpy(block, Data, std::min(Size, newSize));
  delete[] Data;
  Data = block;
  Size = newSize;
}

bool ChapterIdLess(const ChapterRecord& a, const ChapterRecord& b) {
  return StringToInt(a.ChapterId) < StringToInt(b.ChapterId);
}

bool SortChaptersByNumericId(std::vector<ChapterRecord>& chapters) {
  // One id such as "12a" keeps the whole list in its given order.
  for (const ChapterRecord& chapter : chapters) {
    const std::wstring& id = chapter.ChapterId;
    if (id.empty() || id.find_first_not_of(L"0123456789") != std::wstring::npos) return false;
  }
  std::stable_sort(chapters.begin(), chapters.end(), ChapterIdLess);
  return true;
}

// Strict comparison, as std::sort requires: equal times order neither way.
bool LastOpenTimeGreater(const BookRecord& a, const BookRecord& b) {
  return a.LastOpenTime > b.LastOpenTime;
}

}  // namespace lumvel
