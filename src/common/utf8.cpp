#include "common/utf8.h"

namespace kormal {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Whether `b` may follow `lead` as the second byte (excludes overlong forms, surrogates and code
// points above U+10FFFF).
bool valid_second(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return b >= 0x80 && b <= 0xBF;
  }
}

// Decodes `bytes` into `out`. When `at_end` is false, a valid but unfinished character at the end
// is not decoded; the number of bytes consumed is returned.
std::size_t decode(std::string_view bytes, bool at_end, std::string& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int length = utf8_sequence_length(lead);
    if (length == 1) {
      // Copy a run of ASCII in one piece.
      std::size_t end = i + 1;
      while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
      out.append(bytes.substr(i, end - i));
      i = end;
      continue;
    }
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // How many bytes after the lead continue the character correctly.
    int good = 1;
    while (good < length && i + good < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i + good]);
      if (good == 1 ? !valid_second(lead, b) : (b < 0x80 || b > 0xBF)) break;
      ++good;
    }
    if (good == length) {
      out.append(bytes.substr(i, length));
      i += length;
    } else if (i + good == bytes.size() && !at_end) {
      return i;  // the rest arrives with the next read
    } else {
      out += kReplacement;
      i += good;
    }
  }
  return i;
}

}  // namespace

int utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::string Utf8StreamDecoder::feed(std::string_view bytes) {
  std::string out;
  if (!pending_.empty()) {
    // Complete the held character with at most the bytes it still needs.
    const std::size_t take = std::min<std::size_t>(bytes.size(), 4 - pending_.size());
    std::string joined = pending_ + std::string(bytes.substr(0, take));
    const std::size_t used = decode(joined, false, out);
    if (used < pending_.size()) {
      // Still unfinished (a read of fewer bytes than the character needs).
      pending_ = joined.substr(used);
      return out;
    }
    bytes.remove_prefix(used - pending_.size());
    pending_.clear();
  }
  const std::size_t used = decode(bytes, false, out);
  pending_.assign(bytes.substr(used));
  return out;
}

std::string Utf8StreamDecoder::finish() {
  std::string out;
  decode(pending_, true, out);
  pending_.clear();
  return out;
}

std::string decode_utf8(std::string_view bytes) {
  std::string out;
  decode(bytes, true, out);
  return out;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int length = utf8_sequence_length(lead);
    if (length == 0 || i + length > bytes.size()) return i;
    for (int k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if (k == 1 ? !valid_second(lead, b) : (b < 0x80 || b > 0xBF)) return i;
    }
    i += length;
  }
  return std::nullopt;
}

std::optional<CodePoint> first_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  const auto length = static_cast<std::size_t>(utf8_sequence_length(lead));
  if (length == 0 || length > text.size() || first_invalid_utf8(text.substr(0, length)))
    return std::nullopt;
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return CodePoint{c, length};
}

std::optional<CodePoint> last_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Back over at most three continuation bytes to the lead byte.
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 &&
         (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  const auto last = first_code_point(text.substr(start));
  if (!last || last->length != text.size() - start) return std::nullopt;
  return last;
}

std::optional<std::u32string> code_points(std::string_view text) {
  std::u32string characters;
  while (!text.empty()) {
    const auto next = first_code_point(text);
    if (!next) return std::nullopt;
    characters += next->value;
    text.remove_prefix(next->length);
  }
  return characters;
}

}  // namespace kormal
