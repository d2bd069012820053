#pragma once

// Delivers an open entry's uncompressed bytes: stored entries are copied,
// deflated ones inflated with zlib's raw inflate, after decryption when the
// entry is encrypted. Damaged data throws ZipError(101).

#include <cstdint>
#include <memory>

#include "archive/ZipRecords.h"

namespace lumvel {

struct ZipEntryHeader;
class ZipCipher;
class ZipVolumeStore;

constexpr int kCodecOptionsDeflate = 1;

struct CodecOptions {
  virtual ~CodecOptions() = default;
  uint32_t bufferSize = 131072;
};

class EntryCodec {
 public:
  virtual ~EntryCodec() = default;
  virtual bool Handles(uint16_t method) const = 0;
  // Starts reading the entry whose data begins at the store's position.
  virtual void BeginRead(ZipEntryHeader& header, ZipCipher* cipher) = 0;
  // Up to `size` bytes of uncompressed data; 0 at the end of the entry.
  virtual uint32_t Read(void* buffer, uint32_t size) = 0;
  virtual void EndWrite(bool afterError) = 0;
  virtual void EndRead(bool afterError) = 0;
  // The options kind this codec takes (0 none).
  virtual int OptionsKind() const { return 0; }
  virtual void SetOptions(const CodecOptions& options) { (void)options; }

  // CRC-32 of the bytes delivered so far.
  uint32_t Crc() const { return crc_; }
  // Entry bytes not yet processed; 0 once the entry is complete.
  virtual uint64_t Unprocessed() const = 0;

 protected:
  uint32_t crc_ = 0;
};

class StoredDeflateCodec : public EntryCodec {
 public:
  explicit StoredDeflateCodec(ZipVolumeStore& store);
  ~StoredDeflateCodec() override;
  StoredDeflateCodec(const StoredDeflateCodec&) = delete;
  StoredDeflateCodec& operator=(const StoredDeflateCodec&) = delete;

  bool Handles(uint16_t method) const override {
    return method == kZipMethodStored || method == kZipMethodDeflated;
  }
  // Throws ZipError(101) when the sizes cannot belong to the entry.
  void BeginRead(ZipEntryHeader& header, ZipCipher* cipher) override;
  // Throws ZipError(101) for damaged or truncated data and for data longer
  // or shorter than the header's uncompressed size.
  uint32_t Read(void* buffer, uint32_t size) override;
  void EndWrite(bool) override {}
  void EndRead(bool afterError) override;
  int OptionsKind() const override { return kCodecOptionsDeflate; }
  void SetOptions(const CodecOptions& options) override;
  uint64_t Unprocessed() const override;

 private:
  struct Inflater;
  [[noreturn]] void Damaged() const;
  uint32_t Fill();

  ZipVolumeStore& store_;
  ZipCipher* cipher_ = nullptr;
  uint16_t method_ = 0;
  uint32_t bufferSize_ = 131072;
  ZipBytes input_;
  uint64_t compressedLeft_ = 0;
  uint64_t uncompressedLeft_ = 0;
  bool finished_ = true;
  std::unique_ptr<Inflater> inflater_;
};

}  // namespace lumvel
