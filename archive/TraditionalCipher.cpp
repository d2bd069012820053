/*
 * Implements the traditional PKWARE stream cipher, whose state is three 32-bit keys that advance
 * with each plain byte. BeginDecrypt or BeginEncrypt seeds them from the password and runs the
 * encryption header through them. The entry's data must then follow through the same object, in
 * order and without gaps, because each key stream byte depends on all the plain bytes before it.
 */
#include "archive/TraditionalCipher.h"

#include <zlib.h>

#include <random>

#include "archive/ZipEntryHeader.h"
#include "archive/ZipVolumeStore.h"

namespace lumvel {

namespace {

// One table step of CRC-32 without the inversions that zlib's crc32 adds before and after.
uint32_t Crc32Byte(uint32_t crc, uint8_t b) {
  static const z_crc_t* table = get_crc_table();
  return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

}  // namespace

void TraditionalCipher::InitKeys(const ByteBlock& password) {
  keys_[0] = 0x12345678;
  keys_[1] = 0x23456789;
  keys_[2] = 0x34567890;
  for (uint8_t b : password) UpdateKeys(b);
}

uint8_t TraditionalCipher::StreamByte() const {
  const uint16_t temp = static_cast<uint16_t>(keys_[2] | 2);
  // The product can reach 65535 * 65534, too much for a signed int, hence the cast before
  // multiplying.
  return static_cast<uint8_t>((static_cast<uint32_t>(temp) * (temp ^ 1)) >> 8);
}

void TraditionalCipher::UpdateKeys(uint8_t plain) {
  // Each key feeds the next, so these three updates must keep their order.
  keys_[0] = Crc32Byte(keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = Crc32Byte(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

void TraditionalCipher::Decrypt(uint8_t* buffer, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    buffer[i] ^= StreamByte();
    // The keys take the plain byte, so they advance after the XOR here but before it in Encrypt.
    UpdateKeys(buffer[i]);
  }
}

void TraditionalCipher::Encrypt(uint8_t* buffer, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t k = StreamByte();
    UpdateKeys(buffer[i]);
    buffer[i] ^= k;
  }
}

uint8_t TraditionalCipher::CheckByte(const ZipEntryHeader& header) {
  // A CRC of 0xA1B2C3D4 gives 0xA1. With a data descriptor the CRC follows the data, so the time
  // is used: 0x6C20 gives 0x6C.
  const bool descriptor = ((header.flags | header.localFlags) & kZipFlagDataDescriptor) != 0;
  return descriptor ? static_cast<uint8_t>(header.modTime >> 8)
                    : static_cast<uint8_t>(header.crc32 >> 24);
}

bool TraditionalCipher::BeginDecrypt(const ByteBlock& password, ZipEntryHeader& header,
                                     ZipVolumeStore& store) {
  InitKeys(password);
  uint8_t head[kZipEncryptionHeaderSize];
  store.Read(head, sizeof(head), false);
  Decrypt(head, sizeof(head));
  return head[kZipEncryptionHeaderSize - 1] == CheckByte(header);
}

void TraditionalCipher::BeginEncrypt(const ByteBlock& password, ZipEntryHeader& header,
                                     ZipVolumeStore& store) {
  InitKeys(password);
  std::random_device random;
  uint8_t head[kZipEncryptionHeaderSize];
  for (uint32_t i = 0; i + 1 < kZipEncryptionHeaderSize; ++i) {
    head[i] = static_cast<uint8_t>(random());
  }
  // The flags and the CRC or time must already be final, since BeginDecrypt compares this byte
  // with them.
  head[kZipEncryptionHeaderSize - 1] = CheckByte(header);
  Encrypt(head, sizeof(head));
  store.Write(head, sizeof(head), false);
}

}  // namespace lumvel
