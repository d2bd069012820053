#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "http/BodyDecoder.h"
#include "http/HttpTask.h"
#include "tests/http/HttpTestUtil.h"

namespace lumvel {
namespace {

using test::Gzip;
using test::RawDeflate;
using test::Zlib;

std::string SampleText(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i)
    text += "line " + std::to_string(i) + " of the page\n";
  text.resize(size);
  return text;
}

void SetBody(HttpTask& task, const std::string& bytes, const std::wstring& encoding) {
  task.Body.Resize(static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(task.Body.Data, bytes.data(), bytes.size());
  task.ContentEncoding = encoding;
  task.BodyDecoded = 0;
}

std::string BodyBytes(const ByteBuffer& body) {
  return std::string(reinterpret_cast<const char*>(body.Data), body.Size);
}

bool Inflate(const std::string& data, bool raw, std::string& out,
             uint32_t maxSize = MaxInflatedSize) {
  ByteBuffer output(16);
  uint32_t size = 16;
  if (!InflateBody(reinterpret_cast<const uint8_t*>(data.data()), data.size(), output, size, raw,
                   maxSize)) {
    return false;
  }
  EXPECT_GE(output.Size, size);
  out.assign(reinterpret_cast<const char*>(output.Data), size);
  return true;
}

TEST(InflateBodyTest, DecodesEachFormatWholeFromASmallStartingBuffer) {
  const std::string text = SampleText(1024 * 1024);  // far beyond the starting size
  struct Case {
    const char* name;
    std::string data;
    bool raw;
  } cases[] = {
      {"gzip", Gzip(text), false}, {"zlib", Zlib(text), false}, {"raw", RawDeflate(text), true}};
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(Inflate(c.data, c.raw, out)) << c.name;
    EXPECT_EQ(out, text) << c.name;
  }
}

TEST(InflateBodyTest, FailsOnBadInput) {
  const std::string text = SampleText(200000);
  const std::string gzip = Gzip(text);
  std::string damaged = gzip;
  for (size_t i = 20; i < 60; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  struct Case {
    const char* name;
    std::string data;
    bool raw;
  } cases[] = {
      {"empty", "", false},
      {"cut short", gzip.substr(0, gzip.size() / 2), false},
      {"cut before the trailer", gzip.substr(0, gzip.size() - 4), false},
      {"damaged", damaged, false},
      {"not compressed", "plain text body", false},
      {"zlib data read as raw", Zlib(text), true},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_FALSE(Inflate(c.data, c.raw, out)) << c.name;
  }
}

TEST(InflateBodyTest, RefusesOutputBeyondTheLimit) {
  const std::string zeros(4 * 1024 * 1024, '\0');
  std::string out;
  EXPECT_FALSE(Inflate(Gzip(zeros), false, out, 1024 * 1024));
  EXPECT_TRUE(Inflate(Gzip(zeros), false, out, 4 * 1024 * 1024));
  EXPECT_EQ(out.size(), zeros.size());
}

TEST(InflateBodyTest, DecompressionBombFailsUnderTheDefaultLimit) {
  // About 300 kB of gzip that would inflate to 257 MB.
  const std::string zeros(257u * 1024 * 1024, '\0');
  const std::string bomb = Gzip(zeros);
  ASSERT_LT(bomb.size(), 1024u * 1024);
  std::string out;
  EXPECT_FALSE(Inflate(bomb, false, out));
}

TEST(GetDecodedBodyTest, DecodesByContentEncoding) {
  const std::string text = SampleText(500000);
  struct Case {
    const char* name;
    std::string data;
    std::wstring encoding;
    bool decodes;
  } cases[] = {
      {"gzip", Gzip(text), L"gzip", true},
      {"gzip in capitals", Gzip(text), L"GZIP", true},
      {"zlib under gzip", Zlib(text), L"gzip", true},
      {"raw deflate", RawDeflate(text), L"deflate", true},
      {"zlib deflate", Zlib(text), L"deflate", true},
      {"unknown encoding", Gzip(text), L"br", false},
      {"no encoding", Gzip(text), L"", false},
      {"damaged gzip", "\x1f\x8b garbage that is no stream", L"gzip", false},
      {"cut-short gzip", Gzip(text).substr(0, 1000), L"gzip", false},
  };
  for (const Case& c : cases) {
    HttpTask task;
    SetBody(task, c.data, c.encoding);
    ByteBuffer& body = task.GetDecodedBody();
    EXPECT_EQ(&body, &task.Body) << c.name;
    EXPECT_EQ(task.BodyDecoded, 1) << c.name;
    EXPECT_EQ(BodyBytes(body), c.decodes ? text : c.data) << c.name;
  }
}

TEST(GetDecodedBodyTest, DecodesOnlyOncePerResponse) {
  // gzip of gzip: a second decoding would unwrap the inner layer too.
  const std::string inner = Gzip("the page");
  HttpTask task;
  SetBody(task, Gzip(inner), L"gzip");
  EXPECT_EQ(BodyBytes(task.GetDecodedBody()), inner);
  EXPECT_EQ(BodyBytes(task.GetDecodedBody()), inner);
  EXPECT_EQ(task.GetBodyString(), inner.substr(0, inner.find('\0')));
}

TEST(GetDecodedBodyTest, EmptyBodyIsMarkedDecoded) {
  HttpTask task;
  task.ContentEncoding = L"gzip";
  EXPECT_EQ(task.GetDecodedBody().Size, 0u);
  EXPECT_EQ(task.BodyDecoded, 1);
  EXPECT_EQ(task.GetBodyString(), "");
}

// What the request task does before the owner sees a response: a body that
// claims gzip or deflate and does not decode fails the exchange and is
// emptied, so that nobody takes the compressed bytes for the page.
TEST(DecodeReceivedBodyTest, ABodyThatDoesNotDecodeIsAFailure) {
  const std::string text = SampleText(200000);
  struct Case {
    const char* name;
    std::string data;
    std::wstring encoding;
    BodyDecoding result;
    std::string body;
  } cases[] = {
      {"gzip", Gzip(text), L"gzip", BodyDecoding::Done, text},
      {"deflate", RawDeflate(text), L"deflate", BodyDecoding::Done, text},
      {"plain", text, L"", BodyDecoding::Done, text},
      {"identity", text, L"identity", BodyDecoding::Done, text},
      {"not ours to decode", Gzip(text), L"br", BodyDecoding::Done, Gzip(text)},
      {"damaged gzip", " garbage that is no stream", L"gzip", BodyDecoding::Damaged, ""},
      {"cut-short gzip", Gzip(text).substr(0, 1000), L"gzip", BodyDecoding::Damaged, ""},
      {"damaged deflate", "ÿþý not deflate", L"deflate", BodyDecoding::Damaged, ""},
      {"plain text sent as gzip", text, L"gzip", BodyDecoding::Damaged, ""},
  };
  for (const Case& c : cases) {
    HttpTask task;
    SetBody(task, c.data, c.encoding);
    EXPECT_EQ(DecodeReceivedBody(task), c.result) << c.name;
    EXPECT_EQ(task.BodyDecoded, 1) << c.name;
    EXPECT_EQ(BodyBytes(task.Body), c.body) << c.name;
    EXPECT_EQ(DecodeReceivedBody(task), BodyDecoding::Done) << c.name;  // once per response
  }
}

TEST(DecodeReceivedBodyTest, ABombPastTheCapIsAFailure) {
  const std::string bomb = Gzip(std::string(257u * 1024 * 1024, '\0'));
  HttpTask task;
  SetBody(task, bomb, L"gzip");
  EXPECT_EQ(DecodeReceivedBody(task), BodyDecoding::TooLarge);
  EXPECT_EQ(task.Body.Size, 0u);
}

// A body inflates no further than its task's MaxBodySize, in both formats
// and in the zlib form that servers also send under "deflate".
TEST(DecodeReceivedBodyTest, InflatesUpToTheTasksCap) {
  constexpr uint32_t kCap = 1u << 20;
  const std::string atCap = SampleText(kCap);
  const std::string pastCap = SampleText(kCap + 1);
  struct Case {
    const char* name;
    std::string data;
    std::wstring encoding;
    BodyDecoding result;
  } cases[] = {
      {"gzip at the cap", Gzip(atCap), L"gzip", BodyDecoding::Done},
      {"gzip a byte past it", Gzip(pastCap), L"gzip", BodyDecoding::TooLarge},
      {"raw deflate at the cap", RawDeflate(atCap), L"deflate", BodyDecoding::Done},
      {"raw deflate past it", RawDeflate(pastCap), L"deflate", BodyDecoding::TooLarge},
      {"zlib deflate past it", Zlib(pastCap), L"deflate", BodyDecoding::TooLarge},
  };
  for (const Case& c : cases) {
    HttpTask task;
    task.MaxBodySize = kCap;
    SetBody(task, c.data, c.encoding);
    EXPECT_EQ(DecodeReceivedBody(task), c.result) << c.name;
    EXPECT_EQ(task.Body.Size, c.result == BodyDecoding::Done ? kCap : 0u) << c.name;
  }
  // GetDecodedBody keeps to the same cap and leaves such a body as received.
  HttpTask task;
  task.MaxBodySize = kCap;
  SetBody(task, Gzip(pastCap), L"gzip");
  EXPECT_EQ(BodyBytes(task.GetDecodedBody()), Gzip(pastCap));
}

TEST(GetBodyStringTest, EndsAtTheFirstZeroByte) {
  HttpTask task;
  SetBody(task, std::string("abc\0def", 7), L"");
  EXPECT_EQ(task.GetBodyString(), "abc");
  HttpTask whole;
  SetBody(whole, Gzip("no zero bytes here"), L"gzip");
  EXPECT_EQ(whole.GetBodyString(), "no zero bytes here");
}

std::string Repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(LooksLikeUtf8Test, JudgesByTheShareOfWellFormedSequences) {
  const std::string han = "\xe4\xb8\xad";  // one 3-byte sequence
  struct Case {
    const char* name;
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"empty", "", false},
      {"pure ASCII", "plain ascii text", false},
      {"UTF-8 text", "chapter " + Repeat(han, 5) + " two \xc3\xa9", true},
      {"four-byte form", "\xf0\x9f\x98\x80", true},
      {"five- and six-byte forms", "\xf8\x88\x80\x80\x80\xfc\x84\x80\x80\x80\x80", true},
      {"ten good, one stray (90 percent)", Repeat(han, 10) + "\x80", false},
      {"eleven good, one stray (91 percent)", Repeat(han, 11) + "\x80", true},
      {"GBK text", "\xd6\xd0\xce\xc4\xd5\xc2\xbd\xda", false},
      {"FE and FF", "\xfe\xff", false},
      {"sequence past the end", "ab\xe4\xb8", false},
      {"overlong form is not checked", "\xc0\xaf", true},
      // Long inputs, judged before their end only when the rest cannot
      // change the answer.
      {"a megabyte of GBK", Repeat("\xd6\xd0\xce\xc4", 256 * 1024), false},
      {"a damaged start, then UTF-8",  // 2 M good, 0.2 M bad: 90.9 percent
       Repeat("\x80", 200 * 1024) + Repeat(han, 2048 * 1024), true},
      {"UTF-8, then a damaged end", Repeat(han, 300 * 1024) + Repeat("\x80", 25 * 1024), true},
      {"UTF-8, then too much damage",
       Repeat(han, 300 * 1024) + Repeat("\x80", 40 * 1024) + Repeat("\xd6\xd0", 40 * 1024), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LooksLikeUtf8(c.bytes), c.utf8) << c.name;
    EXPECT_EQ(DetectUtf8Charset(c.bytes), c.utf8 ? std::wstring(L"utf-8") : std::wstring())
        << c.name;
  }
}

}  // namespace
}  // namespace lumvel
