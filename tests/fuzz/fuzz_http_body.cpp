// Feeds arbitrary bytes to the response-body decoder and the charset test.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "http/BodyDecoder.h"
#include "http/HttpTask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the Content-Encoding; the rest is the body.
  static const wchar_t* const kEncodings[] = {L"gzip", L"deflate", L"x-gzip, chunked", L"", L"br"};
  const wchar_t* encoding = kEncodings[data[0] % 5];
  const uint8_t* body = data + 1;
  size_t length = size - 1;

  lumvel::HttpTask task;
  task.Body.Resize(static_cast<uint32_t>(length));
  if (length != 0) std::memcpy(task.Body.Data, body, length);
  task.ContentEncoding = encoding;
  std::string text = task.GetBodyString();
  if (text.size() > task.Body.Size) __builtin_trap();
  lumvel::DetectUtf8Charset(text);

  // Both inflater modes with a small limit, from a tiny starting buffer.
  for (bool raw : {false, true}) {
    lumvel::ByteBuffer output(1);
    uint32_t produced = 1;
    if (lumvel::InflateBody(body, length, output, produced, raw, 1u << 22)) {
      if (produced > output.Size || produced > (1u << 22)) __builtin_trap();
    }
  }
  lumvel::LooksLikeUtf8(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
