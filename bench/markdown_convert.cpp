// The release-notes converter beside md4c's bare parser (empty callbacks) on the same text, A B A
// B, and the converter on texts of growing size. Prints ratios: the converter's cost over parsing
// alone, and how its time grows with the text (2.0 per doubling is linear).
//
//   build/release/bench/kormal_markdown_bench [README.md] [--runs N]
#include <md4c.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "api/markdown.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_of(auto&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int nothing_block(MD_BLOCKTYPE, void*, void*) {
  return 0;
}
int nothing_span(MD_SPANTYPE, void*, void*) {
  return 0;
}
int nothing_text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) {
  return 0;
}

void parse_only(std::string_view text) {
  MD_PARSER parser{};
  parser.flags = MD_FLAG_NOHTML;
  parser.enter_block = parser.leave_block = nothing_block;
  parser.enter_span = parser.leave_span = nothing_span;
  parser.text = nothing_text;
  md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, nullptr);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// About `bytes` of release notes: the given notes repeated, with a long line and deep lists.
std::string document(const std::string& notes, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    text += notes;
    text += "\n" + std::string(4096, 'w') + "\n\n";
    for (int i = 0; i < 50; ++i)
      text += std::string(2 * static_cast<std::size_t>(i), ' ') + "a. x\n";
    text += "\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string notes = "# Notes\n\n- one\n- two\n\ni. first\nii. second\n\n```\ncode\n```\n";
  int runs = 9;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::ifstream file(argv[i], std::ios::binary);
      if (!file) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 2;
      }
      std::ostringstream content;
      content << file.rdbuf();
      notes = content.str();
    }
  }

  const std::string text = document(notes, 1 << 20);
  std::vector<double> ratios;
  for (int run = 0; run <= runs; ++run) {
    const double ours = seconds_of([&] { (void)kormal::api::markdown_to_html(text); });
    const double peer = seconds_of([&] { parse_only(text); });
    if (run > 0) ratios.push_back(ours / peer);  // the first round warms up
  }
  std::printf("converter / md4c parse alone, %zu bytes: %.2f (median of %d)\n", text.size(),
              median(ratios), runs);

  const std::string big = document(notes, 4 << 20);
  const std::string bigger = big + big;
  std::vector<double> growth;
  for (int run = 0; run <= runs; ++run) {
    const double one = seconds_of([&] { (void)kormal::api::markdown_to_html(big); });
    const double two = seconds_of([&] { (void)kormal::api::markdown_to_html(bigger); });
    if (run > 0) growth.push_back(two / one);
  }
  std::printf("time for twice the text, %zu -> %zu bytes: %.2f x (median of %d)\n", big.size(),
              bigger.size(), median(growth), runs);
  return 0;
}
