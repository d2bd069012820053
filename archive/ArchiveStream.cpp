/*
 * Turns an unsigned offset and a direction into one signed Seek, negated when it counts back from
 * the end.
 */
#include "archive/ArchiveStream.h"

namespace lumvel {

uint64_t ArchiveStream::SeekAbsolute(uint64_t offset, bool fromBeginning) {
  if (offset & (uint64_t{1} << 63)) {
    offset = Size() - offset;
    fromBeginning = !fromBeginning;
  }
  if (fromBeginning) return Seek(static_cast<int64_t>(offset), kSeekBegin);
  return Seek(-static_cast<int64_t>(offset), kSeekEnd);
}

}  // namespace lumvel
