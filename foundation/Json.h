#pragma once

#include <json/value.h>

#include <string>

namespace lumvel {

// Envelope of every service reply: {"status": "ok", "data": ...}; the status
// is compared with the success value ignoring case.
inline constexpr char ReplyStatusMember[] = "status";
inline constexpr char ReplyDataMember[] = "data";
inline constexpr wchar_t ReplySuccessValue[] = L"ok";

// Parses UTF-8 JSON text (lenient: comments and scalar roots accepted) into
// `root`. On success `out` receives the compact re-serialisation (ending in a
// line feed) in the ANSI code page, '_' for characters it cannot hold, and
// the result is true. On failure false, `out` unchanged, `root` possibly partial.
bool ParseJson(const std::string& text, Json::Value& root, std::string& out);
// The same without the re-serialisation.
bool ParseJson(const std::string& text, Json::Value& root);

// The compact ANSI re-serialisation of the parsed text; empty when it does
// not parse.
std::string ReserializeJson(const std::string& text);

// Every UTF-16 unit of the text as "\uxxxx" (four lower-case hex digits),
// concatenated; code points above U+FFFF become their surrogate pair. ASCII.
std::string EscapeUtf16Units(const std::wstring& text);

// True when `root` is an object whose status member is a string equal to the
// success value ignoring case (missing or non-string members fail).
bool IsReplySuccess(const Json::Value& root);
// Parses a reply body and tests its status: true only when both succeed.
bool ParseServiceReply(const std::string& body, Json::Value& root);
// The data member of a successful reply; a null value when it is missing or
// `root` is not an object.
const Json::Value& ReplyData(const Json::Value& root);

}  // namespace lumvel
