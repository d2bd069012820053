#include "archive/EntryReaders.h"

#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "archive/ZipContainer.h"
#include "archive/ZipError.h"
#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

// Archives kept open between calls.
constexpr size_t kCachedArchives = 4;

struct OpenArchive {
  std::mutex lock;  // one call at a time uses the container
  ZipContainer container;
  bool broken = false;
};

class ArchiveCache {
 public:
  // The open archive for `path`, opened now when not kept; null when the
  // file is missing or does not open as an archive.
  std::shared_ptr<OpenArchive> Acquire(const std::wstring& path) {
    const FileStamp identity = StampOfFile(PathToNative(path));
    if (!identity.exists) return nullptr;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        if (it->path != path) continue;
        if (it->identity == identity && !it->archive->broken) {
          slots_.splice(slots_.begin(), slots_, it);  // most recent first
          return slots_.front().archive;
        }
        slots_.erase(it);
        break;
      }
    }
    auto archive = std::make_shared<OpenArchive>();
    try {
      archive->container.Open(path, StoreMode::kReadOnly);
    } catch (...) {
      try {
        archive->container.Close(kCloseAfterError);
      } catch (...) {
      }
      return nullptr;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
      if (it->path == path) {
        slots_.erase(it);
        break;
      }
    }
    slots_.push_front({path, identity, archive});
    if (slots_.size() > kCachedArchives) slots_.pop_back();
    return archive;
  }

  void Forget(const std::shared_ptr<OpenArchive>& archive) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
      if (it->archive == archive) {
        slots_.erase(it);
        break;
      }
    }
  }

  void Clear() {
    std::list<Slot> old;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      old.swap(slots_);
    }
  }

 private:
  struct Slot {
    std::wstring path;
    FileStamp identity;
    std::shared_ptr<OpenArchive> archive;
  };

  std::mutex mutex_;
  std::list<Slot> slots_;
};

ArchiveCache& Cache() {
  static ArchiveCache* cache = new ArchiveCache;  // lives to the end of the process
  return *cache;
}

// Runs `step` on the open archive; kMissing when it cannot be opened,
// kFailed when the step raised anything (the archive is then closed after
// the error and not kept).
template <typename Step>
ZipReadResult WithArchive(const std::wstring& path, Step step) {
  std::shared_ptr<OpenArchive> archive = Cache().Acquire(path);
  if (!archive) return ZipReadResult::kMissing;
  std::lock_guard<std::mutex> guard(archive->lock);
  if (archive->broken) return ZipReadResult::kFailed;
  try {
    return step(archive->container);
  } catch (...) {
    archive->broken = true;
    try {
      archive->container.Close(kCloseAfterError);
    } catch (...) {
    }
    Cache().Forget(archive);
    return ZipReadResult::kFailed;
  }
}

constexpr uint32_t kReadChunk = 65536;

// Reads the named entry into `out`, never holding more than `maxBytes` of
// it. The declared size is checked first, so a bomb is refused unread; the
// count is checked again while reading, since the codec only guarantees the
// declared size.
ZipReadResult ReadCapped(ZipContainer& container, const std::wstring& entryName, uint64_t maxBytes,
                         std::string& out) {
  const uint16_t index = container.FindEntry(entryName);
  if (index >= container.EntryCount()) return ZipReadResult::kMissing;
  const ZipEntryHeader& header = *container.EntryAt(index);
  if (header.IsDirectory()) return ZipReadResult::kFailed;
  if (header.uncompressedSize > maxBytes) return ZipReadResult::kTooLarge;
  if (!container.OpenEntry(index)) return ZipReadResult::kFailed;
  std::string data;
  data.reserve(header.uncompressedSize);
  std::vector<char> chunk(kReadChunk);
  for (;;) {
    const uint32_t n = container.ReadEntry(chunk.data(), kReadChunk);
    if (n == 0) break;
    if (data.size() + n > maxBytes) {
      container.CloseEntry(true);
      return ZipReadResult::kTooLarge;
    }
    data.append(chunk.data(), n);
  }
  // Throws on a CRC mismatch; -1 when the data ended early.
  if (container.CloseEntry(false) != 1) return ZipReadResult::kFailed;
  out = std::move(data);
  return ZipReadResult::kOk;
}

}  // namespace

bool ZipIsReadable(const std::wstring& archivePath) {
  return WithArchive(archivePath, [](ZipContainer&) { return ZipReadResult::kOk; }) ==
         ZipReadResult::kOk;
}

bool ZipHasEntry(const std::wstring& archivePath, const std::wstring& entryName) {
  return WithArchive(archivePath, [&](ZipContainer& container) {
           return container.FindEntry(entryName) < container.EntryCount() ? ZipReadResult::kOk
                                                                          : ZipReadResult::kMissing;
         }) == ZipReadResult::kOk;
}

ZipReadResult ZipReadEntryText(const std::wstring& archivePath, const std::wstring& entryName,
                               std::wstring& text, uint64_t maxBytes) {
  return WithArchive(archivePath, [&](ZipContainer& container) {
    std::string bytes;
    const ZipReadResult result = ReadCapped(container, entryName, maxBytes, bytes);
    if (result == ZipReadResult::kOk) text = Utf8ToWide(bytes);
    return result;
  });
}

ZipReadResult ZipReadEntryBytes(const std::wstring& archivePath, const std::wstring& entryName,
                                uint64_t& size, std::string& bytes, uint64_t maxBytes) {
  return WithArchive(archivePath, [&](ZipContainer& container) {
    std::string data;
    const ZipReadResult result = ReadCapped(container, entryName, maxBytes, data);
    if (result == ZipReadResult::kOk) {
      size = data.size();
      bytes = std::move(data);
    }
    return result;
  });
}

void ZipCloseCachedArchives() { Cache().Clear(); }

}  // namespace lumvel
