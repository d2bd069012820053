/*
 * Turns a command line into a map of switches and bare words, by one of two routes. Parse scans a
 * single text and handles blanks and quotes itself, while ParseArguments takes arguments that are
 * already split and looks at each alone. Both empty the map first and store through Add, which
 * settles letter case and duplicates. Find applies the same case rule to the name it is given, so
 * case sensitivity has to be chosen before parsing.
 */
#include "foundation/CommandLine.h"

#include "foundation/StringUtil.h"

namespace lumvel {

namespace {

constexpr wchar_t kSwitchChars[] = L"-/";
constexpr wchar_t kNameEnds[] = L" :=";
constexpr wchar_t kQuotes[] = L"\"'";

std::wstring TrimSpaces(std::wstring text) {
  TrimLeft(text, L" ");
  TrimRight(text, L" ");
  return text;
}

bool IsSwitchChar(wchar_t c) { return c == L'-' || c == L'/'; }

// The first switch character at or after `from` that starts an argument (at
// the start of the text or after a blank); npos when none.
size_t FindSwitchStart(const std::wstring& text, size_t from) {
  // In "a-b -c" the dash at 1 follows a letter and is passed over; the one at 4 follows a blank
  // and starts a switch.
  for (size_t i = text.find_first_of(kSwitchChars, from); i != std::wstring::npos;
       i = text.find_first_of(kSwitchChars, i + 1)) {
    if (i == 0 || text[i - 1] == L' ') return i;
  }
  return std::wstring::npos;
}

}  // namespace

CommandLine::CommandLine(const wchar_t* text) {
  if (text != nullptr) Parse(text);
}

CommandLine::~CommandLine() {
  switches_.clear();
  text_.clear();
}

void CommandLine::Add(std::wstring name, int32_t nameKind, std::wstring value, int32_t valueKind) {
  // Callers pass the text between switches without checking it; a gap of blanks is trimmed to
  // nothing and dropped here.
  if (name.empty()) return;
  if (nameKind != 0 && !caseSensitive_) MakeLower(name);
  // emplace leaves an existing entry alone, so the first occurrence wins. Only the text is
  // compared, so a bare word "x" and a switch "-x" compete for one entry.
  switches_.emplace(SwitchName{std::move(name), nameKind},
                    SwitchValue{std::move(value), valueKind});
}

bool CommandLine::Parse(const wchar_t* text) {
  if (text == nullptr) return false;
  text_ = text;
  switches_.clear();
  ParseInto(text_);
  return true;
}

void CommandLine::ParseInto(const std::wstring& text) {
  size_t p = 0;
  while (p < text.size()) {
    const size_t switchAt = FindSwitchStart(text, p);
    if (switchAt == std::wstring::npos) {
      Add(TrimSpaces(text.substr(p)), 0, L"", 0);
      return;
    }
    // All text before the switch becomes one bare word, inner blanks included: "open file -x"
    // gives "open file".
    Add(TrimSpaces(text.substr(p, switchAt - p)), 0, L"", 0);
    const int32_t nameKind = text[switchAt] == L'-' ? 1 : 2;
    const size_t nameStart = switchAt + 1;
    if (nameStart >= text.size()) return;
    const size_t nameEnd = text.find_first_of(kNameEnds, nameStart);
    if (nameEnd == std::wstring::npos) {
      Add(text.substr(nameStart), nameKind, L"", 0);
      return;
    }
    std::wstring name = text.substr(nameStart, nameEnd - nameStart);
    // A separator at the very end counts as no value; this test also keeps the read of the value's
    // first character below inside the text.
    if (text[nameEnd] == L' ' || nameEnd + 1 == text.size()) {
      Add(std::move(name), nameKind, L"", 0);
      p = nameEnd + 1;
      continue;
    }
    const int32_t valueKind = text[nameEnd] == L':' ? 1 : 2;
    size_t valueStart = nameEnd + 1;
    size_t valueEnd;
    if (std::wstring(kQuotes).find(text[valueStart]) != std::wstring::npos) {
      const wchar_t quote = text[valueStart];
      ++valueStart;
      valueEnd = text.find(quote, valueStart);
    } else {
      // A blank right after the separator ends the value at once: "-a: b" stores an empty value of
      // kind 1, then "b" as a bare word.
      valueEnd = text.find(L' ', valueStart);
    }
    // Either the value is the last thing in the text or its closing quote is missing; both take
    // everything that is left.
    if (valueEnd == std::wstring::npos) {
      Add(std::move(name), nameKind, text.substr(valueStart), valueKind);
      return;
    }
    Add(std::move(name), nameKind, text.substr(valueStart, valueEnd - valueStart), valueKind);
    // Steps over the closing quote or the blank. After -o="a b" c has stored "a b", the scan goes
    // on at " c".
    p = valueEnd + 1;
  }
}

void CommandLine::ParseArguments(const std::vector<std::wstring>& arguments) {
  switches_.clear();
  text_.clear();
  for (size_t i = 0; i < arguments.size(); ++i) {
    // The joined text only serves Text(); parsing it again would split arguments that contain
    // blanks.
    if (i > 0) text_ += L' ';
    text_ += arguments[i];
  }
  if (arguments.empty()) return;
  // The program path is a bare word however many "/" it holds.
  Add(arguments[0], 0, L"", 0);
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    if (argument.empty() || !IsSwitchChar(argument[0])) {
      Add(TrimSpaces(argument), 0, L"", 0);
      continue;
    }
    // The shell has already split and unquoted: the value is the whole rest.
    const int32_t nameKind = argument[0] == L'-' ? 1 : 2;
    // A blank does not end the name here, unlike in ParseInto. The search starts at 1, so "-=x"
    // has an empty name, which Add drops.
    const size_t nameEnd = argument.find_first_of(L":=", 1);
    if (nameEnd == std::wstring::npos) {
      Add(argument.substr(1), nameKind, L"", 0);
    } else if (nameEnd + 1 == argument.size()) {
      Add(argument.substr(1, nameEnd - 1), nameKind, L"", 0);
    } else {
      Add(argument.substr(1, nameEnd - 1), nameKind, argument.substr(nameEnd + 1),
          argument[nameEnd] == L':' ? 1 : 2);
    }
  }
}

const CommandLine::Entry* CommandLine::Find(const std::wstring& name) const {
  if (name.empty()) return nullptr;
  std::wstring key = name;
  if (!caseSensitive_) MakeLower(key);
  // Callers may write the name as on the command line: "-Out=" is looked up as "out" when case is
  // ignored.
  if (!key.empty() && IsSwitchChar(key[0])) key.erase(0, 1);
  if (!key.empty() && std::wstring(kNameEnds).find(key.back()) != std::wstring::npos)
    key.pop_back();
  // The 0 is only a filler, since the map's order ignores the kind; switches of either kind are
  // found too.
  auto it = switches_.find(SwitchName{key, 0});
  return it == switches_.end() ? nullptr : &*it;
}

std::wstring CommandLine::GetValue(const std::wstring& name) const {
  const Entry* entry = Find(name);
  return entry == nullptr ? std::wstring() : entry->second.text;
}

}  // namespace lumvel
