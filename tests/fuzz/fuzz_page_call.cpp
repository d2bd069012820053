// What pages hand the program through window.external, and what the program
// hands pages: any message text is refused or read as arguments without a
// crash, and every text becomes a script literal that reads back unchanged
// and holds nothing that could end a script.

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Json.h"
#include "foundation/TextConvert.h"
#include "ui/kit/BrowserControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // A page's message: an object with an id, a nonce and the arguments.
  Json::Value root;
  if (lumvel::ParseJson(bytes, root) && root.isObject()) {
    lumvel::PageArguments args(root["args"]);
    for (size_t i = 0; i <= args.Count() + 1; ++i) {
      args.Text(i);
      args.Int(i);
      args.Number(i);
    }
  }

  // The bytes as a text that the program passes to a page function.
  const std::wstring text = lumvel::Utf8ToWide(bytes);
  const std::string literal = lumvel::JsonStringLiteral(text);
  if (literal.find("</") != std::string::npos) __builtin_trap();
  if (literal.find("\xE2\x80\xA8") != std::string::npos ||
      literal.find("\xE2\x80\xA9") != std::string::npos) {
    __builtin_trap();
  }
  for (unsigned char c : literal) {
    if (c < 0x20) __builtin_trap();
  }
  // The text's UTF-8 form, zero characters included; a text with a lone
  // surrogate has none to compare with.
  std::string utf8;
  for (wchar_t c : text) {
    if (c >= 0xD800 && c <= 0xDFFF) return 0;
    unsigned char unit[4];
    const int32_t n = lumvel::EncodeUtf8CodePoint(static_cast<uint32_t>(c), unit);
    if (n < 0) return 0;
    utf8.append(reinterpret_cast<const char*>(unit), static_cast<size_t>(n));
  }
  Json::CharReaderBuilder builder;
  builder["strictRoot"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value back;
  std::string errors;
  if (!reader->parse(literal.data(), literal.data() + literal.size(), &back, &errors) ||
      !back.isString() || back.asString() != utf8) {
    __builtin_trap();
  }
  lumvel::IsScriptIdentifier(text);
  return 0;
}
