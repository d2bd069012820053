// Opens arbitrary bytes as a ZIP archive and extracts every entry.

#include <cstddef>
#include <cstdint>

#include "archive/MemoryStream.h"
#include "archive/ZipContainer.h"
#include "archive/ZipError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumvel;
  // Inputs above 16 MiB are skipped, which also keeps the narrowing of size to uint32_t below
  // lossless.
  if (size > (1u << 24)) return 0;
  MemoryStream archive(4096, true);
  archive.Write(data, static_cast<uint32_t>(size));
  ZipContainer zip;
  try {
    zip.Open(archive, StoreMode::kReadOnly);
  } catch (const ZipError&) {
    zip.Close(kCloseAfterError);
    return 0;
  }
  zip.SetPassword("password");
  for (uint16_t i = 0; i < zip.EntryCount(); ++i) {
    try {
      zip.FindEntry(zip.EntryAt(i)->name);
      MemoryStream out(1024, true);
      zip.ExtractEntry(i, out);
    } catch (const ZipError&) {
      // Only ZipError counts as a refusal; another exception type escapes and ends the run as a
      // finding. After a ZipError the entry is closed and the loop goes on with the next index.
      zip.CloseEntry(true);
    }
  }
  try {
    zip.Close(kCloseNormal);
  } catch (const ZipError&) {
    zip.Close(kCloseAfterError);
  }
  return 0;
}
