// The raw DEFLATE compressor beside zlib's raw deflate at level 8 and
// `gzip -8`, on 10 MB of generated novel text (Chinese with ASCII) and on the
// resource library's pages, scripts and style sheets. Targets: output within
// 1 percent of zlib's size, time within 1.5 times zlib's. Our output is
// checked to inflate (with zlib) back to the input, outside the timing.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archive/DeflateCompressor.h"
#include "tests/support/ZlibData.h"

namespace {

namespace fs = std::filesystem;

// UTF-8 of a code point in the Basic Multilingual Plane.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Novel-like text: words of common Chinese characters drawn with a skewed
// distribution, Chinese punctuation, paragraphs, now and then ASCII names,
// numbers and chapter headings.
std::string MakeNovelText(size_t size) {
  std::mt19937 rng(20261221);
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    int len = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < len; ++k) AppendUtf8(w, 0x4E00 + rng() % 2500);
    words.push_back(w);
  }
  const char* const ascii[] = {"Lin Feng", "Xiao Yu", "OK", "2026", "NPC", "Boss", "VIP", "QQ"};
  const uint32_t punctuation[] = {0xFF0C, 0x3002, 0xFF01, 0xFF1F, 0x3001, 0x201C, 0x201D};
  std::string text;
  text.reserve(size + 64);
  int chapter = 1;
  while (text.size() < size) {
    if (rng() % 400 == 0) {
      text += "\n\xe7\xac\xac" + std::to_string(chapter++) + "\xe7\xab\xa0 Chapter\n\n";
    }
    // Skewed choice: small indices much more often.
    double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    size_t index = static_cast<size_t>(words.size() * u * u * u);
    text += words[index];
    uint32_t r = rng() % 100;
    if (r < 12) {
      AppendUtf8(text, punctuation[rng() % 7]);
    } else if (r < 14) {
      text += ascii[rng() % 8];
    } else if (r < 16) {
      text += "\n\xe3\x80\x80\xe3\x80\x80";  // new paragraph, two ideographic spaces
    }
  }
  text.resize(size);
  return text;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const std::string& NovelText() {
  static const std::string text = MakeNovelText(10 * 1024 * 1024);
  return text;
}

// The resource library's pages, scripts, style sheets and templates.
const std::vector<fs::path>& PageFiles() {
  static const std::vector<fs::path> files = [] {
    std::vector<fs::path> out;
    const fs::path root = fs::path(LUMVEL_SOURCE_DIR) / "leafpack";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      const std::string ext = it->path().extension().string();
      if (it->is_regular_file() && (ext == ".html" || ext == ".css" || ext == ".js")) {
        out.push_back(it->path());
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  return files;
}

const std::vector<std::string>& Pages() {
  static const std::vector<std::string> pages = [] {
    std::vector<std::string> out;
    for (const fs::path& p : PageFiles()) out.push_back(ReadAll(p));
    return out;
  }();
  return pages;
}

// Temporary copies for gzip: the novel text as one file.
const fs::path& NovelFile() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("lumvel-deflate-bench-" + std::to_string(getpid()));
    std::ofstream(p, std::ios::binary) << NovelText();
    std::atexit([] {
      std::error_code ec;
      fs::remove(NovelFile(), ec);
    });
    return p;
  }();
  return path;
}

std::string Ours(const std::string& input) {
  std::string out;
  if (!lumvel::RawDeflate(input, out)) return {};
  return out;
}

// zlib's raw inflate of `packed`; false when it is not one whole stream that
// gives exactly `expected`.
bool InflatesTo(const std::string& packed, const std::string& expected) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  std::string out(expected.size() + 1, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return whole && out == expected;
}

// Our output of the last iteration inflated again; a mismatch fails the run.
bool CheckRoundTrip(benchmark::State& state, const std::string& packed,
                    const std::string& input) {
  if (InflatesTo(packed, input)) return true;
  state.SkipWithError("the output does not inflate to the input");
  return false;
}

size_t ZlibSize(const std::string& input) {
  return lumvel::test::ZlibCompress(input, -15, 8).size();
}

// Bytes that `gzip -8 -c` writes for the file (header and trailer included).
size_t GzipSize(const fs::path& file) {
  std::string command = "gzip -8 -c '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  size_t total = 0;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) total += n;
  return pclose(pipe) == 0 ? total : 0;
}

size_t TotalBytes(const std::vector<std::string>& inputs) {
  size_t total = 0;
  for (const std::string& s : inputs) total += s.size();
  return total;
}

void Report(benchmark::State& state, size_t inputBytes, size_t outputBytes, size_t zlibBytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inputBytes));
  state.counters["in_bytes"] = static_cast<double>(inputBytes);
  state.counters["out_bytes"] = static_cast<double>(outputBytes);
  state.counters["size_vs_zlib"] =
      zlibBytes == 0 ? 0.0 : static_cast<double>(outputBytes) / static_cast<double>(zlibBytes);
}

void BM_NovelOurs(benchmark::State& state) {
  const std::string& text = NovelText();
  std::string packed;
  for (auto _ : state) {
    packed = Ours(text);
    benchmark::DoNotOptimize(packed);
  }
  CheckRoundTrip(state, packed, text);
  Report(state, text.size(), packed.size(), ZlibSize(text));
}

void BM_NovelZlib(benchmark::State& state) {
  const std::string& text = NovelText();
  size_t size = 0;
  for (auto _ : state) benchmark::DoNotOptimize(size = ZlibSize(text));
  Report(state, text.size(), size, size);
}

void BM_NovelGzip(benchmark::State& state) {
  const std::string& text = NovelText();
  const fs::path& file = NovelFile();
  size_t size = 0;
  for (auto _ : state) benchmark::DoNotOptimize(size = GzipSize(file));
  Report(state, text.size(), size, ZlibSize(text));
}

void BM_PagesOurs(benchmark::State& state) {
  const auto& pages = Pages();
  size_t size = 0;
  std::vector<std::string> packed(pages.size());
  for (auto _ : state) {
    size = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
      packed[i] = Ours(pages[i]);
      size += packed[i].size();
    }
    benchmark::DoNotOptimize(size);
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    if (!CheckRoundTrip(state, packed[i], pages[i])) break;
  }
  size_t zlib = 0;
  for (const std::string& page : pages) zlib += ZlibSize(page);
  Report(state, TotalBytes(pages), size, zlib);
  state.counters["files"] = static_cast<double>(pages.size());
}

void BM_PagesZlib(benchmark::State& state) {
  const auto& pages = Pages();
  size_t size = 0;
  for (auto _ : state) {
    size = 0;
    for (const std::string& page : pages) size += ZlibSize(page);
    benchmark::DoNotOptimize(size);
  }
  Report(state, TotalBytes(pages), size, size);
  state.counters["files"] = static_cast<double>(pages.size());
}

void BM_PagesGzip(benchmark::State& state) {
  const auto& pages = Pages();
  size_t size = 0;
  for (auto _ : state) {
    size = 0;
    for (const fs::path& file : PageFiles()) size += GzipSize(file);
    benchmark::DoNotOptimize(size);
  }
  size_t zlib = 0;
  for (const std::string& page : pages) zlib += ZlibSize(page);
  Report(state, TotalBytes(pages), size, zlib);
  state.counters["files"] = static_cast<double>(pages.size());
}

// Wall time throughout, so that the gzip runs count their process too.
BENCHMARK(BM_NovelOurs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_NovelZlib)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_NovelGzip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PagesOurs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PagesZlib)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PagesGzip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
