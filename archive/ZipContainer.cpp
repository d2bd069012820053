/*
 * Drives one archive from open to close, joining a volume store, its directory, a codec and an
 * optional cipher. Open reads the directory in read-only and update modes. OpenEntry reads the
 * local header, prepares the cipher and then the codec that is handed it, and sets entryState_ to
 * -1, without which ReadEntry and CloseEntry do nothing. ExtractEntry runs this sequence for a
 * whole entry, and Close ends an open entry before it releases the directory and the store.
 */
#include "archive/ZipContainer.h"

#include <vector>

#include "archive/ZipError.h"

namespace lumvel {

namespace {
constexpr uint32_t kExtractBufferSize = 65536;
}

ZipContainer::ZipContainer() = default;

ZipContainer::~ZipContainer() {
  // Writes nothing: callers close first. The store's file closes with it.
  codec_.reset();
  // Freed after the codec, which received a bare pointer to it in BeginRead.
  cipher_.reset();
}

std::wstring ZipContainer::ArchivePath() const {
  return store_.IsClosed() ? std::wstring() : store_.ArchivePath();
}

// Has to run before ReadDirectory, since it connects the directory to the store it reads from.
void ZipContainer::Reset(int archiveSystem) {
  password_.clear();
  entryState_ = 0;
  directory_.Wire(&store_, &callbacks_, &stringSettings_);
  archiveSystem_ = archiveSystem;
}

void ZipContainer::ReadDirectory() {
  directory_.Read(exhaustiveRead_);
  if (directory_.Count() > 0) {
    // The first entry stands for the whole archive; a host outside this list leaves the value set
    // by Reset.
    const int host = directory_.Header(0).HostSystem();
    if (host == kZipHostFat || host == kZipHostUnix || host == kZipHostHpfs ||
        host == kZipHostMacintosh || host == kZipHostNtfs) {
      archiveSystem_ = host;
    }
  }
}

void ZipContainer::Open(const std::wstring& path, StoreMode mode) {
  // A container that is already open stays as it is, and the call returns without an error.
  if (!store_.IsClosed()) return;
  store_.Open(mode, path);
  Reset(0);
  if (mode == StoreMode::kReadOnly || mode == StoreMode::kUpdate) ReadDirectory();
}

void ZipContainer::Open(ArchiveStream& stream, StoreMode mode) {
  if (!store_.IsClosed()) return;
  store_.OpenInMemory(mode, stream);
  Reset(0);
  if (mode == StoreMode::kReadOnly || mode == StoreMode::kUpdate) ReadDirectory();
}

uint16_t ZipContainer::FindEntry(const std::wstring& name) {
  if (store_.IsClosed()) return ZipDirectory::kNotFound;
  return directory_.FindEntry(name, caseSensitive_, false);
}

ZipEntryHeader* ZipContainer::EntryAt(uint16_t index) {
  if (index >= directory_.Count()) return nullptr;
  return &directory_.Header(index);
}

void ZipContainer::SetPassword(const std::string& password) {
  password_.assign(password.begin(), password.end());
}

void ZipContainer::SetCaseSensitive(bool caseSensitive) {
  caseSensitive_ = caseSensitive;
  defaultComparison_ = caseSensitive ? CompareNamesCase : CompareNamesNoCase;
}

void ZipContainer::SetProgressCallback(int kind, ProgressCallback* callback) {
  if (callback) {
    callbacks_[kind] = callback;
  } else {
    callbacks_.erase(kind);
  }
}

void ZipContainer::SetCodecOptions(int kind, std::unique_ptr<CodecOptions> options) {
  codecOptions_[kind] = std::move(options);
}

void ZipContainer::AttachCipher(uint8_t encryptionMethod) {
  if (cipher_ && cipher_->Supports(encryptionMethod)) return;
  cipher_.reset();
  if (encryptionMethod != kZipNoEncryption) cipher_ = std::make_unique<TraditionalCipher>();
}

// Keeps the present codec when it handles the method. Options are applied on each call, so a
// change made between two entries reaches a reused codec too.
void ZipContainer::AttachCodec(uint16_t method) {
  if (!codec_ || !codec_->Handles(method)) {
    codec_.reset();
    if (method == kZipMethodStored || method == kZipMethodDeflated) {
      codec_ = std::make_unique<StoredDeflateCodec>(store_);
    }
  }
  if (codec_) {
    auto it = codecOptions_.find(codec_->OptionsKind());
    if (codec_->OptionsKind() != 0 && it != codecOptions_.end() && it->second) {
      codec_->SetOptions(*it->second);
    }
  }
}

bool ZipContainer::OpenEntry(uint16_t index) {
  if (store_.IsClosed() || index == ZipDirectory::kNotFound || index >= directory_.Count() ||
      store_.SegmentState() == 1 || entryState_ != 0) {
    return false;
  }
  directory_.OpenLocal(index);
  ZipEntryHeader& header = directory_.Header(index);
  if (header.method != kZipMethodStored && header.method != kZipMethodDeflated) {
    // OpenLocal has made this the current entry, so a refused method must undo that.
    directory_.ClearCurrentEntry();
    return false;
  }
  if (header.IsEncrypted()) {
    if (password_.empty()) ThrowZipError(kZipErrorBadPassword, store_.ArchivePath());
    AttachCipher(header.encryptionMethod);
    if (!cipher_->BeginDecrypt(password_, header, store_)) {
      ThrowZipError(kZipErrorBadPassword, store_.ArchivePath());
    }
  } else {
    cipher_.reset();
  }
  AttachCodec(header.method);
  codec_->BeginRead(header, cipher_.get());
  // Set only after the calls above have returned; if one of them throws, ReadEntry and CloseEntry
  // still see no open entry.
  entryState_ = -1;
  return true;
}

uint32_t ZipContainer::ReadEntry(void* buffer, uint32_t size) {
  if (entryState_ != -1 || !codec_) return 0;
  return codec_->Read(buffer, size);
}

int ZipContainer::CloseEntry(bool afterError) {
  if (entryState_ != -1) return 0;
  int result = 1;
  ZipEntryHeader* current = directory_.CurrentEntry();
  if (afterError) {
    if (codec_) codec_->EndRead(true);
  } else {
    // Data left over means an early close: the result is -1 and neither the CRC nor the data
    // descriptor is checked, as both describe the complete entry.
    if (codec_ && codec_->Unprocessed() > 0) {
      result = -1;
    } else if (codec_ && current && !(directory_.checkMask & kCheckCrc) && !current->crcNotKept &&
               codec_->Crc() != current->crc32) {
      ThrowZipError(kZipErrorBadCrc, store_.ArchivePath());
    }
    if (codec_) codec_->EndRead(false);
    if (cipher_ && current) cipher_->EndDecrypt(*current, store_);
  }
  if (current) {
    if (!afterError && !(directory_.checkMask & kCheckDataDescriptor) && result == 1) {
      directory_.CheckDataDescriptor();
    }
    directory_.ClearCurrentEntry();
  }
  entryState_ = 0;
  cipher_.reset();
  return result;
}

bool ZipContainer::CloseNewEntry(bool afterError) {
  // Adding entries is not part of these classes; nothing can be open for
  // writing.
  (void)afterError;
  if (entryState_ != 1) return false;
  if (codec_) codec_->EndWrite(afterError);
  directory_.ClearCurrentEntry();
  entryState_ = 0;
  cipher_.reset();
  return true;
}

bool ZipContainer::ExtractEntry(uint16_t index, ArchiveStream& target) {
  if (store_.IsClosed() || index >= directory_.Count()) return false;
  ZipEntryHeader& header = directory_.Header(index);
  ProgressCallback* progress = nullptr;
  auto it = callbacks_.find(kProgressExtract);
  if (it != callbacks_.end()) progress = it->second;
  if (progress) {
    progress->kind = kProgressExtract;
    progress->Begin(header.name, 0);
  }
  if (header.IsDirectory()) return false;
  if (!OpenEntry(index)) return false;
  if (progress) progress->ExpectTotal(header.uncompressedSize);

  std::vector<uint8_t> buffer(kExtractBufferSize);
  const uint64_t start = target.Tell();
  uint32_t chunks = 0;
  uint64_t sum = 0;
  for (;;) {
    const uint32_t n = codec_->Read(buffer.data(), kExtractBufferSize);
    if (n == 0) break;
    target.Write(buffer.data(), n);
    if (!progress) continue;
    bool goOn = true;
    if (progress->stepCount <= 1) {
      goOn = progress->Step(n);
    } else {
      ++chunks;
      sum += n;
      // Groups the reports: with a stepCount of 4 and full buffers, Step is called once per 262144
      // bytes. A remainder is reported after the loop.
      if (chunks >= progress->stepCount) {
        goOn = progress->Step(sum);
        chunks = 0;
        sum = 0;
      }
    }
    if (goOn) continue;
    int code = kZipErrorStoppedAtEnd;
    // The callback asked to stop. If data remains, the entry is closed without checks; otherwise a
    // normal close runs, and only when its checks pass does the code stay kZipErrorStoppedAtEnd.
    if (n == kExtractBufferSize && codec_->Unprocessed() > 0) {
      CloseEntry(true);
      code = kZipErrorStoppedEarly;
    } else {
      try {
        if (CloseEntry(false) != 1) code = kZipErrorStoppedEarly;
      } catch (const ZipError&) {
        CloseEntry(true);
        code = kZipErrorStoppedEarly;
      }
    }
    progress->End();
    target.Seek(static_cast<int64_t>(start), kSeekBegin);
    ThrowZipError(code);
  }
  if (progress && sum != 0) progress->Step(sum);
  const bool result = CloseEntry(false) == 1;
  if (progress) progress->End();
  target.Seek(static_cast<int64_t>(start), kSeekBegin);
  return result;
}

void ZipContainer::Close(int mode) {
  if (store_.IsClosed()) {
    ArchiveStream* stream = nullptr;
    try {
      stream = &store_.Stream();
    } catch (const ZipError&) {
      stream = nullptr;
    }
    // An open that failed can leave a stream behind although the store counts as closed; just the
    // error modes go on to close it.
    if (mode == kCloseNormal || !stream || (!stream->IsOpen() && !store_.InMemory())) return;
  }
  const bool afterError = mode != kCloseNormal;
  if (entryState_ == -1) {
    // In normal mode this may throw on a CRC mismatch before anything is written or closed; a
    // later Close with an error mode skips the check.
    CloseEntry(afterError);
  } else if (entryState_ == 1) {
    CloseNewEntry(afterError);
  }
  // Modes 0 and 2 write the directory unless the store is read-only. This must come before Release
  // and before the store closes.
  if (mode != kCloseAfterError && !store_.IsReadOnly()) directory_.Write();
  directory_.Release();
  store_.Close(afterError);
}

}  // namespace lumvel
