/*
 * Turns the stored bytes of one entry at a time into plain data, by copying or by inflating, and
 * decrypts them first when a cipher is given. BeginRead sets up the counters and the CRC, Read
 * continues from the store's current position until finished_ is set, and EndRead drops the
 * entry's state. The store must therefore not be moved between reads. compressedLeft_ bounds what
 * is taken from the store, uncompressedLeft_ what may be delivered.
 */
#include "archive/EntryCodec.h"

#include <zlib.h>

#include "archive/TraditionalCipher.h"
#include "archive/ZipEntryHeader.h"
#include "archive/ZipError.h"
#include "archive/ZipVolumeStore.h"

namespace lumvel {

struct StoredDeflateCodec::Inflater {
  z_stream stream{};
  // Set once inflateInit2 has succeeded, so the destructor ends only a stream that was set up.
  bool started = false;
  ~Inflater() {
    if (started) inflateEnd(&stream);
  }
};

StoredDeflateCodec::StoredDeflateCodec(ZipVolumeStore& store) : store_(store) {}

StoredDeflateCodec::~StoredDeflateCodec() = default;

void StoredDeflateCodec::Damaged() const { ThrowZipError(kZipErrorDamaged, store_.CurrentPath()); }

void StoredDeflateCodec::SetOptions(const CodecOptions& options) {
  // Zero is ignored, since Fill could then supply no input. A new size takes effect at the next
  // Fill, which reallocates input_.
  if (options.bufferSize > 0) bufferSize_ = options.bufferSize;
}

void StoredDeflateCodec::BeginRead(ZipEntryHeader& header, ZipCipher* cipher) {
  inflater_.reset();
  cipher_ = cipher;
  method_ = header.method;
  crc_ = 0;
  compressedLeft_ = header.compressedSize;
  if (cipher) {
    // The encryption header was consumed by the cipher.
    if (compressedLeft_ < kZipEncryptionHeaderSize) Damaged();
    // An encrypted stored entry of 5 bytes has a compressed size of 17; without the 12 header
    // bytes it matches the uncompressed size again, as the check below requires.
    compressedLeft_ -= kZipEncryptionHeaderSize;
  }
  uncompressedLeft_ = header.uncompressedSize;
  if (method_ == kZipMethodStored) {
    if (compressedLeft_ != uncompressedLeft_) Damaged();
    finished_ = compressedLeft_ == 0;
    return;
  }
  inflater_ = std::make_unique<Inflater>();
  // Negative window bits select raw deflate data, without a zlib header or checksum.
  if (inflateInit2(&inflater_->stream, -MAX_WBITS) != Z_OK) {
    inflater_.reset();
    ThrowZipError(kZipErrorMemory, store_.CurrentPath());
  }
  inflater_->started = true;
  // Even empty data has an end mark in deflate form, so only inflate can tell that the entry is
  // complete.
  finished_ = false;
}

// Overwrites input_ from its start, so it may run only when inflate has used up the previous
// input.
uint32_t StoredDeflateCodec::Fill() {
  if (input_.size() != bufferSize_) input_.assign(bufferSize_, 0);
  const uint32_t n =
      compressedLeft_ < bufferSize_ ? static_cast<uint32_t>(compressedLeft_) : bufferSize_;
  store_.Read(input_.data(), n, false);
  if (cipher_) cipher_->Decrypt(input_.data(), n);
  compressedLeft_ -= n;
  return n;
}

uint32_t StoredDeflateCodec::Read(void* buffer, uint32_t size) {
  if (finished_ || size == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  if (method_ == kZipMethodStored) {
    const uint32_t n = compressedLeft_ < size ? static_cast<uint32_t>(compressedLeft_) : size;
    store_.Read(out, n, false);
    if (cipher_) cipher_->Decrypt(out, n);
    compressedLeft_ -= n;
    uncompressedLeft_ -= n;
    crc_ = static_cast<uint32_t>(crc32(crc_, out, n));
    finished_ = compressedLeft_ == 0;
    return n;
  }
  if (!inflater_) Damaged();
  z_stream& z = inflater_->stream;
  // One byte of room beyond the declared size shows data that is too long
  // without ever producing much of it.
  const uint64_t room = uncompressedLeft_ + 1;
  z.next_out = out;
  // With 100 bytes left and a size of 4096, inflate gets room for 101, and filling the last one
  // fails the check after the loop. With 0 left, the room of 1 still lets inflate run and reach
  // the end mark.
  z.avail_out = room < size ? static_cast<uInt>(room) : size;
  const uInt asked = z.avail_out;
  while (z.avail_out > 0) {
    if (z.avail_in == 0 && compressedLeft_ > 0) {
      z.avail_in = Fill();
      z.next_in = input_.data();
    }
    const int ret = inflate(&z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
      finished_ = true;
      break;
    }
    if (ret == Z_MEM_ERROR) ThrowZipError(kZipErrorMemory, store_.CurrentPath());
    if (ret != Z_OK) Damaged();  // data error, or input ended before the stream
  }
  const uint32_t produced = asked - z.avail_out;
  if (produced > uncompressedLeft_) Damaged();
  uncompressedLeft_ -= produced;
  if (finished_ && uncompressedLeft_ != 0) Damaged();
  crc_ = static_cast<uint32_t>(crc32(crc_, out, produced));
  if (finished_) inflater_.reset();
  return produced;
}

void StoredDeflateCodec::EndRead(bool afterError) {
  (void)afterError;
  // crc_ is left alone, so Crc() still answers for this entry until the next BeginRead.
  inflater_.reset();
  cipher_ = nullptr;
  finished_ = true;
  compressedLeft_ = 0;
  uncompressedLeft_ = 0;
}

uint64_t StoredDeflateCodec::Unprocessed() const {
  if (finished_) return 0;
  uint64_t left = compressedLeft_;
  if (inflater_) left += inflater_->stream.avail_in;
  // An unfinished entry must not report 0, even when its input is used up and only inflate's end
  // mark or pending output remains.
  return left > 0 ? left : 1;
}

}  // namespace lumvel
