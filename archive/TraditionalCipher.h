#pragma once

// Entry ciphers; TraditionalCipher is APPNOTE's traditional PKWARE
// encryption.

#include <cstdint>

#include "archive/ZipRecords.h"

namespace lumvel {

struct ZipEntryHeader;
class ZipVolumeStore;

constexpr uint32_t kZipEncryptionHeaderSize = 12;

class ZipCipher {
 public:
  virtual ~ZipCipher() = default;
  // Sets up the keys and reads the encryption header from the store; false
  // for a wrong password.
  virtual bool BeginDecrypt(const ByteBlock& password, ZipEntryHeader& header,
                            ZipVolumeStore& store) = 0;
  // Sets up the keys and writes an encryption header to the store.
  virtual void BeginEncrypt(const ByteBlock& password, ZipEntryHeader& header,
                            ZipVolumeStore& store) = 0;
  // Deciphers / enciphers in place.
  virtual void Decrypt(uint8_t* buffer, uint32_t count) = 0;
  virtual void Encrypt(uint8_t* buffer, uint32_t count) = 0;
  virtual void EndDecrypt(ZipEntryHeader&, ZipVolumeStore&) {}
  virtual void EndEncrypt(ZipEntryHeader&, ZipVolumeStore&) {}
  virtual bool Supports(int encryptionMethod) const {
    (void)encryptionMethod;
    return false;
  }
};

class TraditionalCipher : public ZipCipher {
 public:
  bool BeginDecrypt(const ByteBlock& password, ZipEntryHeader& header,
                    ZipVolumeStore& store) override;
  void BeginEncrypt(const ByteBlock& password, ZipEntryHeader& header,
                    ZipVolumeStore& store) override;
  void Decrypt(uint8_t* buffer, uint32_t count) override;
  void Encrypt(uint8_t* buffer, uint32_t count) override;
  bool Supports(int encryptionMethod) const override { return encryptionMethod == 0; }

  // Starts the keys from a password (exposed for tests).
  void InitKeys(const ByteBlock& password);

 private:
  uint8_t StreamByte() const;
  void UpdateKeys(uint8_t plain);
  // The byte the last header byte must equal.
  static uint8_t CheckByte(const ZipEntryHeader& header);

  uint32_t keys_[3] = {0, 0, 0};
};

}  // namespace lumvel
