/*
 * Parses service replies with JsonCpp and writes JSON back as compact ANSI text. ParseLenient is
 * the one route into the parser, so both ParseJson overloads accept the same input.
 * ParseServiceReply adds the status test, after which ReplyData returns a reference into the
 * caller's tree. Nothing is kept between calls.
 */
#include "foundation/Json.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>

#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

bool ParseLenient(const std::string& text, Json::Value& root) {
  try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::Reader reader;  // default mode: comments and scalar roots accepted
#pragma GCC diagnostic pop
    // The false keeps comments out of the tree, so they never reach the re-serialised text.
    return reader.parse(text, root, false);
  } catch (const std::exception&) {
    // Too deep nesting is reported by an exception.
    return false;
  }
}

// Compact form: no indentation, no blanks, a line feed at the end. Strings
// keep their UTF-8 characters (the library's fast writer would escape them).
std::string CompactAnsi(const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  std::string utf8 = Json::writeString(builder, root);
  utf8.push_back('\n');
  return WideToAnsi(DecodeWithCharset(utf8, L"utf-8"));
}

}  // namespace

bool ParseJson(const std::string& text, Json::Value& root, std::string& out) {
  if (!ParseLenient(text, root)) return false;
  out = CompactAnsi(root);
  return true;
}

bool ParseJson(const std::string& text, Json::Value& root) { return ParseLenient(text, root); }

std::string ReserializeJson(const std::string& text) {
  Json::Value root;
  std::string out;
  // The result can be ignored, because a failed parse leaves out empty.
  ParseJson(text, root, out);
  return out;
}

std::string EscapeUtf16Units(const std::wstring& text) {
  std::wstring escaped;
  escaped.reserve(text.size() * 6);
  std::wstring piece;
  auto append = [&](uint32_t unit) {
    FormatString(piece, L"\\u%04x", unit);
    escaped += piece;
  };
  for (wchar_t c : text) {
    uint32_t cp = static_cast<uint32_t>(c);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give D83D, its lower ten bits 0x200
      // give DE00.
      append(0xD800 + ((cp - 0x10000) >> 10));
      append(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      // Values beyond U+10FFFF become U+FFFD; a lone surrogate passes through unchanged.
      append(cp > 0xFFFF ? 0xFFFD : cp);
    }
  }
  return WideToAnsi(escaped);
}

bool IsReplySuccess(const Json::Value& root) {
  // JsonCpp raises an error when a scalar or array is indexed by name.
  if (!root.isObject()) return false;
  const Json::Value& status = root[ReplyStatusMember];
  std::string value = status.isString() ? status.asString() : std::string();
  return CompareNoCase(Utf8ToWide(value), ReplySuccessValue) == 0;
}

bool ParseServiceReply(const std::string& body, Json::Value& root) {
  return ParseJson(body, root) && IsReplySuccess(root);
}

const Json::Value& ReplyData(const Json::Value& root) {
  if (!root.isObject()) return Json::Value::nullSingleton();
  // find takes an end pointer, so the array's terminating zero is left out.
  const Json::Value* data =
      root.find(ReplyDataMember, ReplyDataMember + sizeof(ReplyDataMember) - 1);
  return data ? *data : Json::Value::nullSingleton();
}

}  // namespace lumvel
