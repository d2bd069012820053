#include "http/BodyDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "foundation/StringUtil.h"
#include "http/HttpTask.h"

namespace lumvel {

namespace {

const wchar_t kGzipName[] = L"gzip";
const wchar_t kDeflateName[] = L"deflate";

// zlib takes at most uInt bytes per call; bodies fit in 32 bits anyway.
constexpr size_t kMaxInflateInput = 0xFFFFFFFFu;

enum class Inflated { Ok, Damaged, PastLimit };

Inflated InflateWithin(const uint8_t* data, size_t length, ByteBuffer& output, uint32_t& size,
                       bool raw, uint32_t maxSize) {
  if (data == nullptr || length == 0 || length > kMaxInflateInput) return Inflated::Damaged;
  if (maxSize == 0) return Inflated::PastLimit;
  z_stream stream{};
  if (inflateInit2(&stream, raw ? -MAX_WBITS : MAX_WBITS + 32) != Z_OK) return Inflated::Damaged;

  uint32_t capacity = std::min(size == 0 ? InflateStartSize : size, maxSize);
  if (output.Size < capacity) output.Resize(capacity);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(length);

  // One pass into a buffer that doubles; the end of the stream must be seen,
  // so a cut-short body is a failure rather than a silently short result.
  uint32_t produced = 0;
  bool ended = false;
  bool failed = false;
  bool pastLimit = false;
  for (;;) {
    if (produced == capacity) {
      if (capacity >= maxSize) {
        pastLimit = true;  // more output than allowed
        break;
      }
      capacity = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{capacity} * 2, maxSize));
      output.Resize(capacity);
    }
    uint32_t room = capacity - produced;
    stream.next_out = output.Data + produced;
    stream.avail_out = room;
    int rc = inflate(&stream, Z_NO_FLUSH);
    produced += room - stream.avail_out;
    if (rc == Z_STREAM_END) {
      ended = true;
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      failed = true;  // damaged data, a dictionary we do not have, memory
      break;
    }
    // Output room left over means the inflater wants more input than there is.
    if (stream.avail_out != 0) break;
  }
  inflateEnd(&stream);
  if (pastLimit) return Inflated::PastLimit;
  if (failed || !ended) return Inflated::Damaged;
  size = produced;
  if (output.Size < size) output.Resize(size);
  return Inflated::Ok;
}

// Whether the encoding is one the inflater undoes, and whether it is raw.
bool InflatedEncoding(const std::wstring& contentEncoding, bool& raw) {
  if (FindNoCase(contentEncoding, kGzipName) >= 0) {
    raw = false;
    return true;
  }
  if (FindNoCase(contentEncoding, kDeflateName) >= 0) {
    raw = true;
    return true;
  }
  return false;
}

// DecodeBody for an encoding that InflatedEncoding accepts.
Inflated DecodeWithin(ByteBuffer& body, bool raw, uint32_t maxSize) {
  if (body.Size == 0) return Inflated::Damaged;
  ByteBuffer output(std::min(InflateStartSize, std::max<uint32_t>(maxSize, 1)));
  uint32_t size = output.Size;
  Inflated result = InflateWithin(body.Data, body.Size, output, size, raw, maxSize);
  if (result == Inflated::Damaged && raw) {
    // "deflate" is the zlib format by the HTTP standard; many servers send
    // raw deflate data instead, so both are taken.
    size = output.Size;
    result = InflateWithin(body.Data, body.Size, output, size, false, maxSize);
  }
  if (result != Inflated::Ok) return result;
  output.Resize(size);
  body = std::move(output);
  return Inflated::Ok;
}

}  // namespace

bool InflateBody(const uint8_t* data, size_t length, ByteBuffer& output, uint32_t& size, bool raw,
                 uint32_t maxSize) {
  return InflateWithin(data, length, output, size, raw, maxSize) == Inflated::Ok;
}

bool DecodeBody(ByteBuffer& body, const std::wstring& contentEncoding, uint32_t maxSize) {
  bool raw = false;
  if (!InflatedEncoding(contentEncoding, raw)) return false;
  return DecodeWithin(body, raw, maxSize) == Inflated::Ok;
}

BodyDecoding DecodeReceivedBody(HttpTask& task) {
  if (task.BodyDecoded) return BodyDecoding::Done;
  task.BodyDecoded = 1;
  bool raw = false;
  if (task.Body.Size == 0 || !InflatedEncoding(task.ContentEncoding, raw))
    return BodyDecoding::Done;
  const Inflated result = DecodeWithin(task.Body, raw, task.MaxBodySize);
  if (result == Inflated::Ok) return BodyDecoding::Done;
  task.Body = ByteBuffer();
  return result == Inflated::PastLimit ? BodyDecoding::TooLarge : BodyDecoding::Damaged;
}

ByteBuffer& GetDecodedBody(HttpTask& task) {
  if (task.BodyDecoded) return task.Body;
  if (task.Body.Size != 0) DecodeBody(task.Body, task.ContentEncoding, task.MaxBodySize);
  task.BodyDecoded = 1;  // also after a failure: never decoded twice
  return task.Body;
}

std::string GetBodyString(HttpTask& task) {
  const ByteBuffer& body = GetDecodedBody(task);
  if (body.Size == 0) return std::string();
  const char* bytes = reinterpret_cast<const char*>(body.Data);
  const void* zero = std::memchr(bytes, 0, body.Size);
  size_t length = zero ? static_cast<const char*>(zero) - bytes : body.Size;
  return std::string(bytes, length);
}

std::wstring DetectUtf8Charset(const std::string& bytes) {
  if (!bytes.empty() && LooksLikeUtf8(bytes)) return Utf8CharsetName;
  return std::wstring();
}

}  // namespace lumvel
