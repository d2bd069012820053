// UTF-8 <-> wide and CP936 round trips of 50 MB of novel text, beside glibc
// iconv doing the same work in the same run.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

#include "foundation/TextConvert.h"

namespace {

// The generator compares this with the size of the UTF-8 output, so it counts encoded bytes and
// not characters.
constexpr size_t kTextBytes = 50u * 1024 * 1024;

// Mixed Chinese and ASCII text shaped like a serialised novel: chapter
// headings, paragraphs of CJK characters and punctuation with some Latin
// words and numbers, line breaks.
const std::string& NovelUtf8() {
  // A static local built by a lambda makes the text once, on the first call. The benchmarks take
  // their reference before the timed loop, so building it is not measured.
  static const std::string text = [] {
    // The fixed seed gives the same text in every run, which keeps results comparable between
    // runs.
    std::mt19937 rng(20261221);
    const std::wstring punctuation = L"\uFF0C\u3002\u201C\u201D\uFF01\uFF1F\u3001\uFF1A";
    const wchar_t* words[] = {L"OK", L"Email", L"iPhone", L"VIP", L"QQ", L"2026", L"CEO", L"app"};
    std::wstring chunk;
    std::string out;
    out.reserve(kTextBytes + 4096);
    int chapter = 1;
    while (out.size() < kTextBytes) {
      chunk.clear();
      chunk += L"\u7B2C" + std::to_wstring(chapter++) + L"\u7AE0 Chapter title\r\n\r\n";
      for (int paragraph = 0; paragraph < 30; ++paragraph) {
        chunk += L"\u3000\u3000";
        // Each paragraph gets 40 to 159 items. Of 100 draws about 80 are CJK characters, 10
        // punctuation, 7 Latin words and 3 numbers.
        for (int i = 0, n = 40 + static_cast<int>(rng() % 120); i < n; ++i) {
          uint32_t r = rng() % 100;
          if (r < 80) {
            // The range is U+4E00 to U+9FA4, all of which CP936 can encode. A character outside
            // that code page would make IconvConvert abort in the round trip.
            chunk.push_back(static_cast<wchar_t>(0x4E00 + rng() % 0x51A5));
          } else if (r < 90) {
            chunk.push_back(punctuation[rng() % punctuation.size()]);
          } else if (r < 97) {
            chunk += L" ";
            chunk += words[rng() % 8];
            chunk += L" ";
          } else {
            chunk += std::to_wstring(rng() % 10000);
          }
        }
        chunk += L"\r\n";
      }
      // Whole chapters are converted and appended, so the text never ends inside a character and
      // runs slightly past kTextBytes.
      out += lumvel::WideToUtf8(chunk);
    }
    return out;
  }();
  return text;
}

const std::wstring& NovelWide() {
  static const std::wstring text = lumvel::Utf8ToWide(NovelUtf8());
  return text;
}

// One iconv conversion of a whole buffer into an output string sized
// `unitsPerInput` output units per input unit up front (the upper bound for
// these texts, so iconv never has to grow it).
template <typename In, typename Out>
void IconvConvert(iconv_t cd, const In& in, Out& out, size_t unitsPerInput) {
  using OutChar = typename Out::value_type;
  size_t inBytes = in.size() * sizeof(typename In::value_type);
  // The extra 16 units leave room even for empty input. The resize also fills the buffer, and that
  // cost is part of the iconv timings.
  out.resize(in.size() * unitsPerInput + 16);
  char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
  char* dst = reinterpret_cast<char*>(out.data());
  size_t dstLeft = out.size() * sizeof(OutChar);
  // Returns the descriptor to its initial state, because callers reuse one descriptor for many
  // buffers.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (inBytes > 0) {
    // On success all input is consumed and the loop ends. On failure iconv has already advanced
    // the pointers and counts, so the next call resumes where this one stopped.
    if (iconv(cd, &src, &inBytes, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
    // Only a full output buffer can be retried; invalid or incomplete input ends the process.
    if (errno != E2BIG) std::abort();
    // The offset is taken before the resize, which may move the buffer and leave dst dangling.
    size_t used = static_cast<size_t>(dst - reinterpret_cast<char*>(out.data()));
    out.resize(out.size() * 2);
    dst = reinterpret_cast<char*>(out.data()) + used;
    dstLeft = out.size() * sizeof(OutChar) - used;
  }
  // Trims to what was written, from bytes to units: 12 bytes are 3 characters where wchar_t has 4
  // bytes.
  out.resize(static_cast<size_t>(dst - reinterpret_cast<char*>(out.data())) / sizeof(OutChar));
}

void SetBytes(benchmark::State& state, size_t bytes) {
  // Every caller passes the UTF-8 size, whatever the direction, so all the rates share one scale.
  // A round trip counts the text once.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Both sides must produce the same text, or the timings compare nothing.
bool SameAsIconv(const std::string& utf8, const std::wstring& wide) {
  // iconv_open takes the target encoding first, then the source.
  iconv_t cd = iconv_open("WCHAR_T", "UTF-8");
  std::wstring viaIconv;
  IconvConvert(cd, utf8, viaIconv, 1);
  iconv_close(cd);
  return viaIconv == wide;
}

void BM_Utf8ToWide_Ours(benchmark::State& state) {
  const std::string& text = NovelUtf8();
  // Checked once, outside the timing. An error set before the loop keeps it from running any
  // iterations.
  if (!SameAsIconv(text, lumvel::Utf8ToWide(text))) state.SkipWithError("differs from iconv");
  for (auto _ : state) {
    std::wstring wide = lumvel::Utf8ToWide(text);
    benchmark::DoNotOptimize(wide.data());
  }
  SetBytes(state, text.size());
}

void BM_Utf8ToWide_Iconv(benchmark::State& state) {
  const std::string& text = NovelUtf8();
  iconv_t cd = iconv_open("WCHAR_T", "UTF-8");
  for (auto _ : state) {
    // A new string each iteration makes iconv pay for allocation too, as the function returning a
    // string does.
    std::wstring wide;
    IconvConvert(cd, text, wide, 1);
    benchmark::DoNotOptimize(wide.data());
  }
  iconv_close(cd);
  SetBytes(state, text.size());
}

void BM_WideToUtf8_Ours(benchmark::State& state) {
  const std::wstring& wide = NovelWide();
  if (lumvel::WideToUtf8(wide) != NovelUtf8()) state.SkipWithError("round trip differs");
  for (auto _ : state) {
    std::string utf8 = lumvel::WideToUtf8(wide);
    benchmark::DoNotOptimize(utf8.data());
  }
  SetBytes(state, NovelUtf8().size());
}

void BM_WideToUtf8_Iconv(benchmark::State& state) {
  const std::wstring& wide = NovelWide();
  iconv_t cd = iconv_open("UTF-8", "WCHAR_T");
  for (auto _ : state) {
    std::string utf8;
    // Four bytes is the longest UTF-8 sequence for one wide character.
    IconvConvert(cd, wide, utf8, 4);
    benchmark::DoNotOptimize(utf8.data());
  }
  iconv_close(cd);
  SetBytes(state, NovelUtf8().size());
}

void BM_Cp936RoundTrip_Ours(benchmark::State& state) {
  const std::wstring& wide = NovelWide();
  // Must come before the conversions below, which take no code page argument.
  lumvel::SetAnsiCodePage(936);
  iconv_t to = iconv_open("CP936", "WCHAR_T");
  std::string viaIconv;
  // CP936 uses at most two bytes per character.
  IconvConvert(to, wide, viaIconv, 2);
  iconv_close(to);
  if (lumvel::WideToAnsi(wide) != viaIconv) state.SkipWithError("differs from iconv");
  for (auto _ : state) {
    std::string ansi = lumvel::WideToAnsi(wide);
    std::wstring back = lumvel::NarrowToWide(ansi);
    benchmark::DoNotOptimize(back.data());
  }
  SetBytes(state, NovelUtf8().size());
}

void BM_Cp936RoundTrip_Iconv(benchmark::State& state) {
  const std::wstring& wide = NovelWide();
  iconv_t to = iconv_open("CP936", "WCHAR_T");
  iconv_t from = iconv_open("WCHAR_T", "CP936");
  for (auto _ : state) {
    std::string ansi;
    IconvConvert(to, wide, ansi, 2);
    std::wstring back;
    // Each CP936 character takes at least one byte, so one wide unit per input byte is enough.
    IconvConvert(from, ansi, back, 1);
    benchmark::DoNotOptimize(back.data());
  }
  iconv_close(to);
  iconv_close(from);
  SetBytes(state, NovelUtf8().size());
}

// Each pair is registered side by side, so a conversion and its iconv peer run one after the other
// by default, each for at least a second.
BENCHMARK(BM_Utf8ToWide_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Utf8ToWide_Iconv)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WideToUtf8_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WideToUtf8_Iconv)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Cp936RoundTrip_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Cp936RoundTrip_Iconv)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
