#pragma once

// The opaque handle shared by the zip writer and the unzip interface. Every
// function of either side checks the kind before it touches the state.

#include <cstdint>

namespace lumvel {

inline constexpr int32_t kUnzipHandleKind = 1;
inline constexpr int32_t kZipHandleKind = 2;

// Result codes of the handle functions (0 is success).
inline constexpr uint32_t kZipOk = 0;
inline constexpr uint32_t kZipErrorOpen = 0x200;   // a file cannot be created, opened or read
inline constexpr uint32_t kZipErrorWrite = 0x400;  // a write or a data read failed
inline constexpr uint32_t kZipErrorHeaderMismatch = 0x700;  // local header differs from central
inline constexpr uint32_t kZipErrorLocalExtra = 0x800;      // local extra field unreadable
inline constexpr uint32_t kZipErrorArgument = 0x10000;      // null handle, bad name or index
inline constexpr uint32_t kZipErrorKind = 0x80000;          // the handle is of the other kind

struct ZipHandle {
  int32_t kind = 0;       // kZipHandleKind or kUnzipHandleKind
  void* state = nullptr;  // ZipFileWriter or UnzipState, owned by the handle
};

}  // namespace lumvel
