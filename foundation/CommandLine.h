#pragma once

// Splits a command line into switches ("-name", "/name"), each with an
// optional value after ":" or "=", and bare words.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumvel {

// Kind 0: bare word; 1: introduced by "-"; 2: introduced by "/".
struct SwitchName {
  std::wstring text;
  int32_t kind = 0;
};

// Kind 0: no value; 1: value after ":"; 2: value after "=".
struct SwitchValue {
  std::wstring text;
  int32_t kind = 0;
};

// Orders switch names by their text alone.
struct SwitchNameLess {
  bool operator()(const SwitchName& a, const SwitchName& b) const { return a.text < b.text; }
};

class CommandLine {
 public:
  using Map = std::map<SwitchName, SwitchValue, SwitchNameLess>;
  using Entry = Map::value_type;

  // Empty, case-insensitive; then Parse(text) when `text` is not null.
  explicit CommandLine(const wchar_t* text = nullptr);
  ~CommandLine();

  // Parses a text of arguments. A "-" or "/" starts a switch only at the start
  // of an argument (start of the text or after a blank); the name ends at a
  // blank, ":" or "="; a value after ":" or "=" runs to the next blank, or,
  // when it starts with a double or single quote, to the next quote of that
  // kind. Other text becomes bare words (trimmed, case kept). Switch names are
  // lower-cased unless case-sensitive. The first occurrence of a name wins.
  // False for a null text; otherwise the map is replaced and true.
  bool Parse(const wchar_t* text);

  // Parses a process's arguments: the first is the program path and always a
  // bare word; each further argument is parsed on its own as by Parse. The
  // text becomes the arguments joined by blanks.
  void ParseArguments(const std::vector<std::wstring>& arguments);

  // The entry of `name` (lower-cased unless case-sensitive, one leading "-"
  // or "/" and one trailing blank, ":" or "=" dropped); null when absent or
  // `name` is empty. The pointer lives until the next Parse.
  const Entry* Find(const std::wstring& name) const;
  // The value text of Find(name); "" when absent.
  std::wstring GetValue(const std::wstring& name) const;

  void SetCaseSensitive(bool on) { caseSensitive_ = on; }
  const std::wstring& Text() const { return text_; }
  const Map& Switches() const { return switches_; }

 private:
  void Add(std::wstring name, int32_t nameKind, std::wstring value, int32_t valueKind);
  void ParseInto(const std::wstring& text);

  std::wstring text_;
  bool caseSensitive_ = false;
  Map switches_;
};

}  // namespace lumvel
