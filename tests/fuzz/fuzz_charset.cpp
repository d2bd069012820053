// Charset decoding and byte-order-mark detection of untrusted bodies and files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/TextConvert.h"

using namespace lumvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the ANSI code page, the rest is the body.
  static const uint32_t codePages[] = {936, 1252, 932, 950};
  SetAnsiCodePage(codePages[data[0] % 4]);
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

  DetectBom(reinterpret_cast<const unsigned char*>(body.data()), body.size());
  std::wstring file = DecodeTextFileBytes(body);
  std::wstring utf8 = DecodeWithCharset(body, L"text/html; charset=UTF-8");
  std::wstring ansi = DecodeWithCharset(body, L"gbk");
  if (utf8.size() > body.size() || ansi.size() > body.size() || file.size() > body.size()) abort();

  // Text decoded from the ANSI code page converts back to it.
  std::string narrow = WideToAnsi(ansi);
  if (NarrowToWide(narrow).size() > narrow.size()) abort();
  WideToAnsi(file);
  WideToAnsi(utf8);
  bool usedDefault = false;
  bool complete = false;
  WideToMultiByteString(utf8, 0, 0, usedDefault, complete);
  MultiByteToWideString(body.c_str(), 0, complete);
  return 0;
}
