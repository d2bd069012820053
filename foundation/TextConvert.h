#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumvel {

// Program text is std::wstring; one wchar_t holds one Unicode code point.
// Narrow strings are bytes whose encoding the producing function fixes.

// Code page numbers understood by the converters.
inline constexpr uint32_t CodePageAnsi = 0;  // the process-wide ANSI code page
inline constexpr uint32_t CodePageUtf8 = 65001;
inline constexpr uint32_t DefaultAnsiCodePage = 936;

// The ANSI code page (936 unless changed). Setting it affects every thread;
// meant for start-up and tests. Code pages are named for iconv as "CP<n>".
uint32_t AnsiCodePage();
void SetAnsiCodePage(uint32_t codePage);

// Statuses of DecodeUtf8CodePoint; distinct from every code point.
inline constexpr uint32_t Utf8Invalid = 0xFFFFFFFFu;
inline constexpr uint32_t Utf8Incomplete = 0xFFFFFFFEu;
inline constexpr wchar_t ReplacementChar = 0xFFFD;

// Encodes `count` wide characters as UTF-8 into `out` (cleared first). A
// surrogate pair forms one code point; a lone surrogate is written as its
// 3-byte form; a value above U+10FFFF as U+FFFD. False only for null `units`
// (then `out` is untouched). A count <= 0 gives an empty `out`.
bool Utf16ToUtf8(const wchar_t* units, int32_t count, std::string& out);
bool Utf16ToUtf8(const std::wstring& text, std::string& out);

// Writes the 1 to 4 byte UTF-8 form of a code point to `out` and returns its
// length; -1 for a value above U+10FFFF (nothing written).
int32_t EncodeUtf8CodePoint(uint32_t codePoint, unsigned char out[4]);

// Decodes one UTF-8 sequence at `cursor`, advancing cursor and remaining by
// the bytes consumed. Returns the code point, Utf8Invalid (one byte consumed;
// also for encoded surrogates) or Utf8Incomplete (a valid but cut sequence at
// the end; nothing consumed).
uint32_t DecodeUtf8CodePoint(const unsigned char*& cursor, size_t& remaining);

// Appends the decoded text of `count` UTF-8 bytes to `out`. Every invalid
// sequence becomes U+FFFD and decoding goes on; the result is false when any
// was met. A cut sequence at the end is dropped (true). Null `bytes`: false.
bool Utf8ToUtf16(const unsigned char* bytes, size_t count, std::wstring& out);
// The same for a zero-terminated byte string; false for null.
bool Utf8ToUtf16(const char* text, std::wstring& out);

// A null pointer gives an empty string.
std::wstring WideStringOrEmpty(const wchar_t* text);

// Converts zero-terminated bytes of a code page (0 = ANSI) to wide text.
// Null text: empty, complete = true. Bytes the code page cannot decode become
// U+FFFD. An unknown code page gives empty with complete = false. The result
// ends at the first zero character.
std::wstring MultiByteToWideString(const char* text, uint32_t codePage, bool& complete);

// Converts wide text to a code page (0 = ANSI). With a non-zero default
// character, every character the code page cannot hold becomes it and
// usedDefault reports whether that happened; without one (0) they become '?'
// and usedDefault is false. UTF-8 takes no default character (lone
// surrogates become U+FFFD). Empty input or an unknown code page gives empty
// with complete = false. The result ends at the first zero character.
std::string WideToMultiByteString(const std::wstring& text, uint32_t codePage, char defaultChar,
                                  bool& usedDefault, bool& complete);

// WideToMultiByteString with no default character for UTF-8 and '_' for every
// other code page; the flags are dropped.
std::string WideToCodePage(const std::wstring& text, uint32_t codePage);

// Zero-terminated ANSI bytes to wide text; null gives an empty string.
std::wstring NarrowToWide(const char* text);
std::wstring NarrowToWide(const std::string& text);  // stops at the first zero byte
// Wide text to the ANSI code page, '_' for characters it cannot hold.
std::string WideToAnsi(const std::wstring& text);
// Wide text to UTF-8 (a lone surrogate becomes U+FFFD).
std::string WideToUtf8(const std::wstring& text);
// WideToUtf8 of the first `length` characters of `units`; always true.
bool WideBufferToUtf8(int32_t length, const wchar_t* units, std::string& out);

// UTF-8 bytes to wide text: a leading byte-order mark is dropped, invalid
// sequences become U+FFFD, a cut tail is dropped.
std::wstring Utf8ToWide(const std::string& bytes);
// The bytes from index 3 on when they start with EF BB BF, else all of them.
std::string SkipUtf8Bom(const std::string& bytes);
// A copy of the text.
std::wstring CopyWideString(const std::wstring& text);

// Decodes a body by its announced charset: UTF-8 (zero bytes kept as U+0000,
// invalid sequences U+FFFD) when `charset` contains "utf-8" in any letter
// case, else the ANSI code page up to the first zero byte.
std::wstring DecodeWithCharset(const std::string& body, const std::wstring& charset);

// UTF-8 look-alike test: true when the data holds at least one byte >= 0x80
// and every lead byte is followed by its continuation bytes.
bool IsUtf8Encoded(const unsigned char* data, uint64_t length);

// The encoding a byte-order mark at the start of `data` announces.
enum class TextBom { None, Utf8, Utf16Le, Utf16Be };
TextBom DetectBom(const unsigned char* data, size_t length);

// Decodes the bytes of a text file: UTF-8 mark, UTF-16 LE/BE marks (surrogate
// pairs combined, up to the first zero unit), else UTF-8 when IsUtf8Encoded
// holds, else the ANSI code page. UTF-8 paths stop at the first zero byte;
// invalid sequences become U+FFFD.
std::wstring DecodeTextFileBytes(const std::string& bytes);

// Largest file ReadTextFile reads; bigger files give an empty string.
inline constexpr uint64_t MaxTextFileSize = 256ull * 1024 * 1024;

// Reads and decodes a whole text file (DecodeTextFileBytes). Empty for an
// empty path, a path that is not an existing file, a file that cannot be
// opened, one that is not a regular file (a FIFO or device is never waited
// for) or one larger than MaxTextFileSize. The path is taken as UTF-8.
std::wstring ReadTextFile(const std::wstring& path);

// True when more than 90 percent of the multi-byte sequences of `bytes` are
// well formed UTF-8 (lead byte with its continuation bytes); false when the
// bytes hold no byte of 0x80 or above.
bool LooksLikeUtf8(const std::string& bytes);

// True when the bytes are well-formed UTF-8 (no invalid, overlong, cut or
// surrogate sequence); true for pure ASCII and for no bytes.
bool IsWellFormedUtf8(const unsigned char* bytes, size_t count);
inline bool IsWellFormedUtf8(const std::string& bytes) {
  return IsWellFormedUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace lumvel
