#pragma once

// Decoding of response bodies: gzip and deflate Content-Encodings undone
// with zlib's inflater, and the charset judgement of pages (LooksLikeUtf8).

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/Records.h"
#include "foundation/TextConvert.h"

namespace lumvel {

class HttpTask;

// Starting size of the inflater's output buffer.
inline constexpr uint32_t InflateStartSize = 0x50000;
// Largest body InflateBody and DecodeBody produce unless told a limit; a
// stream that inflates to more fails. A task's bodies have its MaxBodySize.
inline constexpr uint32_t MaxInflatedSize = 256u * 1024 * 1024;
// The charset name that DecodeWithCharset decodes as UTF-8.
inline constexpr const wchar_t* Utf8CharsetName = L"utf-8";

// Decodes the task's Body in place once per response by its ContentEncoding
// (gzip: zlib or gzip stream; deflate: raw deflate data, or a zlib stream)
// to at most the task's MaxBodySize and returns it; later calls return it
// unchanged. A body that does not decode stays as received.
ByteBuffer& GetDecodedBody(HttpTask& task);

// What DecodeReceivedBody made of a body.
enum class BodyDecoding {
  Done,      // decoded, or not encoded by gzip or deflate
  Damaged,   // damaged data or a stream cut short
  TooLarge,  // it inflates to more than the task's MaxBodySize
};

// Decodes a received response's Body by its ContentEncoding, once, as the
// request task does before it hands the response to its owner, inflating
// no further than the task's MaxBodySize. Damaged or TooLarge when the
// encoding names gzip or deflate and the body does not decode: the body is
// then emptied, so that no caller takes the compressed bytes for the page,
// and the exchange counts as failed. Done for every other body, and for
// every call after the first of a response.
BodyDecoding DecodeReceivedBody(HttpTask& task);

// The decoded body as bytes, ending before its first zero byte.
std::string GetBodyString(HttpTask& task);

// Undoes `contentEncoding` on `body` in place; false (body unchanged) when
// the encoding names neither gzip nor deflate or the data does not decode
// into at most `maxSize` bytes.
bool DecodeBody(ByteBuffer& body, const std::wstring& contentEncoding,
                uint32_t maxSize = MaxInflatedSize);

// Inflates `length` bytes into `output`, which on entry has room for `size`
// bytes (the starting capacity; 0 picks InflateStartSize). `raw` means raw
// deflate data; otherwise a zlib or gzip stream, told apart by its header.
// On success `size` is the number of decoded bytes and `output` holds them
// (its Size is at least that). False for empty input, damaged data, a stream
// cut short before its end, or more than `maxSize` decoded bytes; `output`
// and `size` are then unspecified.
bool InflateBody(const uint8_t* data, size_t length, ByteBuffer& output, uint32_t& size, bool raw,
                 uint32_t maxSize = MaxInflatedSize);

// Utf8CharsetName when `bytes` is non-empty and LooksLikeUtf8, else "".
std::wstring DetectUtf8Charset(const std::string& bytes);

}  // namespace lumvel
