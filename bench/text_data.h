// Generated texts shared by the text benchmarks.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace bench_data {

// The text buffer's 100 MB text: 1,000,000 code-like lines of 100 bytes with their line feeds.
inline constexpr size_t kCodeLines = 1'000'000;
inline constexpr size_t kCodeLineBytes = 100; // with its line feed: 100 MB in all

// About 5 % non-ASCII characters, in code-like tokens.
inline std::string code_text_100mb() {
  static const char* const ascii[] = {
      "let",   "fn",      "return", "if",   "else", "match", "self",  "value", "buffer", "index",
      "count", "result",  "=",      "+",    "(",    ")",     "{",     "}",     ";",      ",",
      "->",    "::",      "//",     "0x1f", "42",   "&mut",  "impl",  "for",   "while",  "Vec<u8>",
      "None",  "Some(x)", "..",     "<=",   "==",   "&&",    "len()", "i += 1"};
  static const char* const other[] = {"données", "größe", "名前", "値",   "ラベル",
                                      "текст",   "😀",     "π",    "café", "→"};
  std::mt19937_64 rng(2024);
  std::string out;
  out.reserve(kCodeLines * kCodeLineBytes);
  std::string line;
  for (size_t i = 0; i < kCodeLines; ++i) {
    line.assign((rng() % 4) * 4, ' ');
    while (true) {
      // One token in nine is non-ASCII: about 5 % of the characters.
      const char* token =
          rng() % 9 == 0 ? other[rng() % std::size(other)] : ascii[rng() % std::size(ascii)];
      if (line.size() + 1 + std::char_traits<char>::length(token) > kCodeLineBytes - 1)
        break;
      if (!line.empty() && line.back() != ' ')
        line += ' ';
      line += token;
    }
    line.resize(kCodeLineBytes - 1, ' ');
    out += line;
    out += '\n';
  }
  return out;
}

// About 10 MB in 200,000 lines: indented code (seven lines in ten), prose paragraphs of one line
// (some of them thousands of bytes long), and Chinese and Japanese lines.
inline std::string mixed_text_10mb() {
  static const char* const code[] = {
      "let",   "fn",      "return", "if",      "else",  "match",  "self", "value", "buffer",
      "index", "count",   "result", "=",       "+",     "(",      ")",    "{",     "}",
      ";",     ",",       "->",     "::",      "0x1f",  "42",     "&mut", "impl",  "for",
      "while", "Vec<u8>", "None",   "Some(x)", "len()", "i += 1", "//",   "<=",    "=="};
  static const char* const prose[] = {
      "the",    "quick", "brown",  "fox",    "jumps", "over",  "a",      "lazy",
      "dog",    "while", "every",  "window", "keeps", "its",   "rows",   "inside",
      "width",  "of",    "text",   "which",  "wraps", "at",    "spaces", "and",
      "breaks", "long",  "words,", "naïve",  "café",  "Größe", "déjà",   "vu."};
  static const char* const cjk[] = {"中文", "文本",     "换行", "测试", "日本語", "の",   "文章",
                                    "は",   "折り返し", "ます", "。",   "、",     "表示", "幅"};
  std::mt19937_64 rng(38);
  std::string out;
  out.reserve(10'500'000);
  for (size_t i = 0; i < 200'000; ++i) {
    size_t kind = rng() % 100;
    if (kind < 70) {
      out.append((rng() % 5) * 4, ' ');
      size_t n = 2 + rng() % 10;
      for (size_t w = 0; w < n; ++w) {
        if (w > 0)
          out += ' ';
        out += code[rng() % std::size(code)];
      }
    } else if (kind < 95) {
      // Mostly a sentence or two; one paragraph in fifty is one to two thousand bytes.
      size_t n = rng() % 50 == 0 ? 150 + rng() % 250 : 3 + rng() % 16;
      for (size_t w = 0; w < n; ++w) {
        if (w > 0)
          out += ' ';
        out += prose[rng() % std::size(prose)];
      }
    } else {
      size_t n = 5 + rng() % 30;
      for (size_t w = 0; w < n; ++w)
        out += cjk[rng() % std::size(cjk)];
    }
    out += '\n';
  }
  return out;
}

// A 5 MB JSON document without line breaks.
inline std::string json_line_5mb() {
  std::string out = "[";
  for (size_t i = 0; out.size() < 5'000'000; ++i) {
    if (i > 0)
      out += ',';
    out += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
           "\",\"tags\":[\"alpha\",\"beta\"],\"price\":" + std::to_string(i % 1000) +
           ".5,\"active\":" + (i % 3 ? "true" : "false") + "}";
  }
  out += "]";
  return out;
}

} // namespace bench_data
