#include "api/markdown.h"

#include <md4c.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kormal::api {
namespace {

// ---------------------------------------------------------------------------------------------
// Letter and roman list markers.
//
// md4c only knows decimal list markers, so before parsing, "b." becomes "2." and "iv." becomes
// "4.", and each ordered marker's kind is noted. The renderer later gives each <ol> the kind of
// its first marker. Rewritten characters that md4c does not take as a list marker (inside code,
// or a line that cannot start a list there) reach the renderer as text; it then writes the
// original letters, so the rewrite never changes what the reader sees.

struct Marker {
  std::size_t position;  // in the rewritten text
  char type;             // 'a', 'A', 'i', 'I', or 0 for a decimal marker
};

struct Edit {
  std::size_t begin, end;  // the digits in the rewritten text
  std::string_view original;
};

struct Prepared {
  std::string text;
  std::vector<Marker> markers;  // in text order
  std::vector<Edit> edits;      // in text order
};

bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char to_lower(char c) {
  return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// Value of a roman numeral in its usual form ("iv", not "iiii"), either case; nothing otherwise.
std::optional<int> roman_value(std::string_view token) {
  static constexpr std::pair<int, std::string_view> kParts[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  if (token.empty() || token.size() > 15) return std::nullopt;
  std::string lower;
  for (const char c : token) lower += to_lower(c);
  int value = 0;
  std::string_view rest = lower;
  for (const auto& [part_value, part] : kParts) {
    // At most three of a one-letter part, at most one of the others.
    const int limit = part.size() == 1 ? 3 : 1;
    for (int n = 0; n < limit && rest.starts_with(part); ++n) {
      value += part_value;
      rest.remove_prefix(part.size());
    }
  }
  if (!rest.empty() || value > 3999) return std::nullopt;
  // "vv" or "ivi" slip through the loop above; only the usual form round-trips.
  std::string canonical;
  for (int left = value; const auto& [part_value, part] : kParts)
    while (left >= part_value) {
      canonical += part;
      left -= part_value;
    }
  if (canonical != lower) return std::nullopt;
  return value;
}

// An ordered list the pre-pass is inside, keyed by quote depth and marker column.
struct OpenList {
  std::size_t depth;
  std::size_t column;
  char type;
  int last;  // value of its latest marker
};

struct Kind {
  char type;
  int value;
};

// What a marker of letters means, given the list at the same place (if any). A single "i" or "I"
// is a letter only right after "h"/"H"; otherwise it is roman, as in a list already roman.
std::optional<Kind> marker_kind(std::string_view token, const OpenList* same) {
  const bool lower = is_lower(token[0]);
  const char letter_type = lower ? 'a' : 'A';
  const char roman_type = lower ? 'i' : 'I';
  if (token.size() == 1) {
    const char letter = to_lower(token[0]);
    const int letter_value = letter - 'a' + 1;
    if (same && same->type == letter_type && (letter != 'i' || same->last == 8))
      return Kind{letter_type, letter_value};
    if (same && same->type == roman_type)
      if (const auto value = roman_value(token)) return Kind{roman_type, *value};
    if (letter == 'i') return Kind{roman_type, 1};
    return Kind{letter_type, letter_value};
  }
  if (const auto value = roman_value(token)) return Kind{roman_type, *value};
  return std::nullopt;
}

class PrePass {
 public:
  explicit PrePass(std::string_view source) : source_(source) {
    result_.text.reserve(source.size());
  }

  Prepared run() && {
    std::size_t start = 0;
    while (start < source_.size()) {
      std::size_t end = source_.find('\n', start);
      end = end == std::string_view::npos ? source_.size() : end + 1;
      line(start, end);
      start = end;
    }
    copy_to(source_.size());
    return std::move(result_);
  }

 private:
  bool at_line_end(std::size_t i) const {
    return i >= line_end_ || source_[i] == '\n' || source_[i] == '\r';
  }
  bool at_blank(std::size_t i) const {
    return at_line_end(i) || source_[i] == ' ' || source_[i] == '\t';
  }
  void skip_spaces(std::size_t& i, std::size_t& column) const {
    for (; i < line_end_ && (source_[i] == ' ' || source_[i] == '\t'); ++i)
      column = source_[i] == '\t' ? (column / 4 + 1) * 4 : column + 1;
  }
  void copy_to(std::size_t i) {
    result_.text.append(source_.substr(copied_, i - copied_));
    copied_ = i;
  }
  // Ends the lists at or beyond (depth, column): a line that starts there belongs to none of them.
  void close_lists_from(std::size_t depth, std::size_t column) {
    while (!open_.empty() && (open_.back().depth > depth ||
                              (open_.back().depth == depth && open_.back().column >= column)))
      open_.pop_back();
  }
  void close_lists_after(std::size_t depth, std::size_t column) {
    while (!open_.empty() && (open_.back().depth > depth ||
                              (open_.back().depth == depth && open_.back().column > column)))
      open_.pop_back();
  }
  OpenList* list_at(std::size_t depth, std::size_t column) {
    close_lists_after(depth, column);
    if (!open_.empty() && open_.back().depth == depth && open_.back().column == column)
      return &open_.back();
    return nullptr;
  }
  void note_list(OpenList* same, std::size_t depth, std::size_t column, Kind kind) {
    if (same && same->type == kind.type) {
      same->last = kind.value;
      return;
    }
    if (same) open_.pop_back();
    open_.push_back({depth, column, kind.type, kind.value});
  }

  // A fence line: three or more backticks or tildes; a backtick fence's info has no backtick.
  std::optional<std::pair<char, std::size_t>> fence_at(std::size_t i) const {
    if (i >= line_end_ || (source_[i] != '`' && source_[i] != '~')) return std::nullopt;
    const char c = source_[i];
    std::size_t n = 0;
    while (i + n < line_end_ && source_[i + n] == c) ++n;
    if (n < 3) return std::nullopt;
    if (c == '`' && source_.substr(i + n, line_end_ - i - n).find('`') != std::string_view::npos)
      return std::nullopt;
    return std::pair{c, n};
  }

  void line(std::size_t start, std::size_t end) {
    line_end_ = end;
    std::size_t i = start;
    std::size_t column = 0;
    std::size_t depth = 0;
    const auto quotes = [&] {
      for (;;) {
        skip_spaces(i, column);
        if (i < end && source_[i] == '>') {
          ++depth;
          ++i;
          ++column;
          continue;
        }
        return;
      }
    };
    if (fence_) {
      quotes();
      if (depth >= fence_depth_) {
        const auto closing = fence_at(i);
        std::size_t after = i;
        while (after < end && source_[after] == fence_char_) ++after;
        skip_spaces(after, column);
        if (closing && closing->first == fence_char_ && closing->second >= fence_length_ &&
            at_line_end(after))
          fence_ = false;
        return;
      }
      // The container that held the fence has ended, and the fence with it.
      fence_ = false;
      i = start;
      column = 0;
      depth = 0;
    }
    bool container = false;
    for (;;) {
      quotes();
      if (at_line_end(i)) return;  // a blank line keeps every list open
      const char c = source_[i];
      if ((c == '-' || c == '+' || c == '*') && at_blank(i + 1)) {
        close_lists_from(depth, column);
        container = true;
        ++i;
        ++column;
        continue;
      }
      std::size_t j = i;
      if (is_digit(c)) {
        while (j < end && j - i < 10 && is_digit(source_[j])) ++j;
        if (j - i <= 9 && j < end && (source_[j] == '.' || source_[j] == ')') && at_blank(j + 1)) {
          OpenList* same = list_at(depth, column);
          copy_to(i);
          result_.markers.push_back({result_.text.size(), 0});
          note_list(same, depth, column, {0, 0});
          container = true;
          column += j + 1 - i;
          i = j + 1;
          continue;
        }
        break;
      }
      if (is_lower(c) || is_upper(c)) {
        const bool lower = is_lower(c);
        while (j < end && j - i < 16 && (lower ? is_lower(source_[j]) : is_upper(source_[j]))) ++j;
        if (j < end && source_[j] == '.' && at_blank(j + 1)) {
          const std::string_view token = source_.substr(i, j - i);
          OpenList* same = list_at(depth, column);
          if (const auto kind = marker_kind(token, same)) {
            copy_to(i);
            const std::size_t begin = result_.text.size();
            result_.text += std::to_string(kind->value);
            result_.markers.push_back({begin, kind->type});
            result_.edits.push_back({begin, result_.text.size(), token});
            copied_ = j;
            note_list(same, depth, column, *kind);
            container = true;
            column += j + 1 - i;
            i = j + 1;
            continue;
          }
        }
      }
      break;
    }
    if (!container) close_lists_from(depth, column);
    if (const auto fence = fence_at(i)) {
      fence_ = true;
      fence_char_ = fence->first;
      fence_length_ = fence->second;
      fence_depth_ = depth;
    }
  }

  std::string_view source_;
  Prepared result_;
  std::size_t copied_ = 0;
  std::size_t line_end_ = 0;
  std::vector<OpenList> open_;
  bool fence_ = false;
  char fence_char_ = 0;
  std::size_t fence_length_ = 0;
  std::size_t fence_depth_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Escaping.

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

enum class Escape {
  text,       // element content: the apostrophe becomes a typographic one
  code,       // code keeps its apostrophes as typed
  attribute,  // a value between double quotes
  url,        // href and src: percent-encoded where a URL may not hold the byte, then as attribute
};

void append_escaped(std::string& out, std::string_view text, Escape mode) {
  if (mode == Escape::url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      const bool plain =
          (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
          (byte >= '0' && byte <= '9') ||
          std::string_view("-_.~:/?#[]@!$()*+,;=%").find(c) != std::string_view::npos;
      if (c == '&') {
        out += "&amp;";
      } else if (c == '\'') {
        out += "&#39;";
      } else if (plain) {
        out += c;
      } else {
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
      }
    }
    return;
  }
  // Runs without a special character go out whole.
  for (;;) {
    const std::size_t special = text.find_first_of("&<>\"'");
    out.append(text.substr(0, special));
    if (special == std::string_view::npos) return;
    switch (text[special]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:  // the apostrophe
        out += mode == Escape::text ? "&#8217;" : mode == Escape::code ? "'" : "&#39;";
    }
    text.remove_prefix(special + 1);
  }
}

// md4c hands entities over as written ("&amp;", "&#1234;"); the browser decodes them. Anything
// else is escaped, so that nothing but an entity passes unescaped.
void append_entity(std::string& out, std::string_view entity, Escape mode) {
  const bool plain = entity.size() >= 3 && entity.front() == '&' && entity.back() == ';' &&
                     std::all_of(entity.begin() + 1, entity.end() - 1, [](char c) {
                       return is_lower(c) || is_upper(c) || is_digit(c) || c == '#';
                     });
  if (plain)
    out += entity;
  else
    append_escaped(out, entity, mode == Escape::url ? Escape::url : Escape::attribute);
}

// ---------------------------------------------------------------------------------------------
// Heading ids.

// A slug of a heading's text: ASCII letters lowered, digits, '_' and non-ASCII characters kept,
// runs of blanks and hyphens as one '-', other punctuation dropped.
class Slug {
 public:
  void add(std::string_view text) {
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == ' ' || c == '\t' || c == '\n' || c == '-') {
        separate_ = !slug_.empty();
      } else if (is_lower(c) || is_upper(c) || is_digit(c) || c == '_' || byte >= 0x80) {
        if (separate_) slug_ += '-';
        separate_ = false;
        slug_ += to_lower(c);
      }
    }
  }
  void separate() { separate_ = !slug_.empty(); }
  std::string take() {
    separate_ = false;
    return std::exchange(slug_, {});
  }

 private:
  std::string slug_;
  bool separate_ = false;
};

// Ids unique within one document: "intro", then "intro-1", "intro-2", skipping any already taken.
class UniqueIds {
 public:
  std::string make(std::string base) {
    if (base.empty()) base = "section";  // a heading without letters still needs an id
    if (used_.insert(base).second) return base;
    unsigned& suffix = next_suffix_[base];
    for (;;) {
      std::string candidate = base + "-" + std::to_string(++suffix);
      if (used_.insert(candidate).second) return candidate;
    }
  }

 private:
  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, unsigned> next_suffix_;
};

// ---------------------------------------------------------------------------------------------
// The renderer.

class Renderer {
 public:
  explicit Renderer(const Prepared& doc) : doc_(doc) {}

  std::string finish() {
    std::size_t size = out_.size();
    for (const auto& patch : patches_) size += patch.text.size();
    std::string html;
    html.reserve(size);
    std::size_t copied = 0;
    for (const auto& patch : patches_) {
      html.append(out_, copied, patch.offset - copied);
      html += patch.text;
      copied = patch.offset;
    }
    html.append(out_, copied);
    return html;
  }

  static int enter_block(MD_BLOCKTYPE type, void* detail, void* self) {
    static_cast<Renderer*>(self)->enter(type, detail);
    return 0;
  }
  static int leave_block(MD_BLOCKTYPE type, void* detail, void* self) {
    static_cast<Renderer*>(self)->leave(type, detail);
    return 0;
  }
  static int enter_span(MD_SPANTYPE type, void* detail, void* self) {
    static_cast<Renderer*>(self)->enter(type, detail);
    return 0;
  }
  static int leave_span(MD_SPANTYPE type, void* detail, void* self) {
    static_cast<Renderer*>(self)->leave(type, detail);
    return 0;
  }
  static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
    static_cast<Renderer*>(self)->text(type, text, size);
    return 0;
  }

 private:
  // Text inserted into the output at `offset` when the document is done: attributes that depend
  // on what follows the opening tag (a heading's id, a list's type).
  struct Patch {
    std::size_t offset;
    std::string text;
  };

  std::size_t add_patch() {
    patches_.push_back({out_.size(), {}});
    return patches_.size() - 1;
  }

  bool in_document(const char* text) const {
    return text >= doc_.text.data() && text < doc_.text.data() + doc_.text.size();
  }

  // Calls `piece` with the source text of md4c's chunk, with rewritten list markers given back
  // as they were written. A marker cut across chunks is written once, with its first chunk.
  template <typename Piece>
  void source_pieces(const char* text, std::size_t size, Piece piece) const {
    if (!in_document(text) || doc_.edits.empty()) {
      piece(std::string_view(text, size));
      return;
    }
    const std::string_view all = doc_.text;
    const std::size_t begin = static_cast<std::size_t>(text - all.data());
    const std::size_t end = begin + size;
    auto edit = std::upper_bound(doc_.edits.begin(), doc_.edits.end(), begin,
                                 [](std::size_t at, const Edit& e) { return at < e.end; });
    std::size_t at = begin;
    for (; edit != doc_.edits.end() && edit->begin < end; ++edit) {
      if (edit->begin > at) piece(all.substr(at, edit->begin - at));
      if (edit->begin >= begin) piece(edit->original);
      at = std::max(at, std::min(edit->end, end));
    }
    if (at < end) piece(all.substr(at, end - at));
  }

  void append_source(const char* text, std::size_t size, Escape mode) {
    source_pieces(text, size, [&](std::string_view piece) {
      append_escaped(out_, piece, mode);
      if (heading_) slug_.add(piece);
    });
  }

  void append_attribute(const MD_ATTRIBUTE& attribute, Escape mode) {
    for (unsigned k = 0; attribute.substr_offsets[k] < attribute.size; ++k) {
      const char* text = attribute.text + attribute.substr_offsets[k];
      const std::size_t size = attribute.substr_offsets[k + 1] - attribute.substr_offsets[k];
      switch (attribute.substr_types[k]) {
        case MD_TEXT_NULLCHAR:
          append_escaped(out_, kReplacementCharacter, mode);
          break;
        case MD_TEXT_ENTITY:
          append_entity(out_, std::string_view(text, size), mode);
          break;
        default:
          source_pieces(text, size,
                        [&](std::string_view piece) { append_escaped(out_, piece, mode); });
      }
    }
  }

  // The first text inside lists opened since the last text settles their kinds: the innermost
  // list began at the latest ordered marker before that text, the next outer one at the marker
  // before, and so on.
  void settle_list_types(const char* text) {
    if (pending_lists_.empty() || !in_document(text)) return;
    const std::size_t at = static_cast<std::size_t>(text - doc_.text.data());
    auto marker = std::lower_bound(doc_.markers.begin(), doc_.markers.end(), at,
                                   [](const Marker& m, std::size_t p) { return m.position < p; });
    for (auto list = pending_lists_.rbegin();
         list != pending_lists_.rend() && marker != doc_.markers.begin(); ++list) {
      --marker;
      if (marker->type) patches_[*list].text = std::string(" type=\"") + marker->type + "\"";
    }
    pending_lists_.clear();
  }

  // Spans never cross blocks; should the parser report one that does, its tags still close inside
  // the block, so that the fragment stays well formed.
  void close_spans_down_to(std::size_t open) {
    if (image_depth_ > 0) {
      out_ += "\">";
      image_depth_ = 0;
    }
    for (; spans_.size() > open; spans_.pop_back()) out_ += closing_tag(spans_.back());
  }

  static std::string_view closing_tag(MD_SPANTYPE type) {
    switch (type) {
      case MD_SPAN_EM:
        return "</em>";
      case MD_SPAN_STRONG:
        return "</strong>";
      case MD_SPAN_CODE:
        return "</code>";
      default:
        return "</a>";
    }
  }

  void enter(MD_BLOCKTYPE type, void* detail) {
    block_spans_.push_back(spans_.size());
    switch (type) {
      case MD_BLOCK_QUOTE:
        out_ += "<blockquote>\n";
        break;
      case MD_BLOCK_UL:
        out_ += "<ul>\n";
        break;
      case MD_BLOCK_OL: {
        const auto* ol = static_cast<const MD_BLOCK_OL_DETAIL*>(detail);
        out_ += "<ol";
        if (ol->start != 1) out_ += " start=\"" + std::to_string(ol->start) + "\"";
        const std::size_t patch = add_patch();
        lists_.push_back(patch);
        pending_lists_.push_back(patch);
        out_ += ">\n";
        break;
      }
      case MD_BLOCK_LI:
        out_ += "<li>";
        break;
      case MD_BLOCK_HR:
        out_ += "<hr>\n";
        break;
      case MD_BLOCK_H: {
        const auto* h = static_cast<const MD_BLOCK_H_DETAIL*>(detail);
        out_ += "<h" + std::to_string(h->level);
        heading_patch_ = add_patch();
        heading_ = true;
        out_ += '>';
        break;
      }
      case MD_BLOCK_CODE: {
        const auto* code = static_cast<const MD_BLOCK_CODE_DETAIL*>(detail);
        out_ += "<pre><code";
        if (code->lang.size > 0) {
          out_ += " class=\"language-";
          append_attribute(code->lang, Escape::attribute);
          out_ += '"';
        }
        out_ += '>';
        break;
      }
      case MD_BLOCK_P:
        out_ += "<p>";
        break;
      default:
        break;  // the document itself; HTML blocks and tables are not enabled
    }
  }

  void leave(MD_BLOCKTYPE type, void* detail) {
    if (!block_spans_.empty()) {
      close_spans_down_to(block_spans_.back());
      block_spans_.pop_back();
    }
    switch (type) {
      case MD_BLOCK_QUOTE:
        out_ += "</blockquote>\n";
        break;
      case MD_BLOCK_UL:
        out_ += "</ul>\n";
        break;
      case MD_BLOCK_OL:
        if (!lists_.empty()) {
          if (!pending_lists_.empty() && pending_lists_.back() == lists_.back())
            pending_lists_.pop_back();  // a list without any text keeps no kind
          lists_.pop_back();
        }
        out_ += "</ol>\n";
        break;
      case MD_BLOCK_LI:
        out_ += "</li>\n";
        break;
      case MD_BLOCK_H: {
        const auto* h = static_cast<const MD_BLOCK_H_DETAIL*>(detail);
        if (!heading_) break;
        std::string& id = patches_[heading_patch_].text;
        id = " id=\"";
        append_escaped(id, ids_.make(slug_.take()), Escape::attribute);
        id += '"';
        heading_ = false;
        out_ += "</h" + std::to_string(h->level) + ">\n";
        break;
      }
      case MD_BLOCK_CODE:
        out_ += "</code></pre>\n";
        break;
      case MD_BLOCK_P:
        out_ += "</p>\n";
        break;
      default:
        break;
    }
  }

  void enter(MD_SPANTYPE type, void* detail) {
    if (image_depth_ > 0) {
      // Inside an image everything is plain alternative text.
      if (type == MD_SPAN_IMG) ++image_depth_;
      return;
    }
    switch (type) {
      case MD_SPAN_EM:
        out_ += "<em>";
        spans_.push_back(type);
        break;
      case MD_SPAN_STRONG:
        out_ += "<strong>";
        spans_.push_back(type);
        break;
      case MD_SPAN_CODE:
        out_ += "<code>";
        spans_.push_back(type);
        break;
      case MD_SPAN_A: {
        const auto* a = static_cast<const MD_SPAN_A_DETAIL*>(detail);
        out_ += "<a href=\"";
        append_attribute(a->href, Escape::url);
        out_ += '"';
        append_title(a->title);
        out_ += '>';
        spans_.push_back(type);
        break;
      }
      case MD_SPAN_IMG: {
        const auto* img = static_cast<const MD_SPAN_IMG_DETAIL*>(detail);
        out_ += "<img src=\"";
        append_attribute(img->src, Escape::url);
        out_ += "\" alt=\"";
        ++image_depth_;
        break;
      }
      default:
        break;
    }
  }

  void leave(MD_SPANTYPE type, void* detail) {
    // md4c 0.4.8 reports the end of an image it never began for "[a](b![c) d](e)": a leave
    // without its enter is passed over.
    if (type == MD_SPAN_IMG) {
      if (image_depth_ == 0) return;
      --image_depth_;
      if (image_depth_ > 0) return;
      out_ += '"';
      append_title(static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->title);
      out_ += '>';
      return;
    }
    if (image_depth_ > 0 || spans_.empty() || spans_.back() != type) return;
    out_ += closing_tag(type);
    spans_.pop_back();
  }

  void append_title(const MD_ATTRIBUTE& title) {
    if (title.size == 0) return;
    out_ += " title=\"";
    append_attribute(title, Escape::attribute);
    out_ += '"';
  }

  void text(MD_TEXTTYPE type, const char* text, std::size_t size) {
    settle_list_types(text);
    const bool alt = image_depth_ > 0;
    switch (type) {
      case MD_TEXT_NULLCHAR:
        out_ += kReplacementCharacter;
        break;
      case MD_TEXT_BR:
        out_ += alt ? " " : "<br>\n";
        if (heading_) slug_.separate();
        break;
      case MD_TEXT_SOFTBR:
        out_ += alt ? " " : "\n";
        if (heading_) slug_.separate();
        break;
      case MD_TEXT_ENTITY:
        append_entity(out_, std::string_view(text, size), alt ? Escape::attribute : Escape::text);
        break;
      case MD_TEXT_CODE:
        append_source(text, size, alt ? Escape::attribute : Escape::code);
        break;
      default:
        append_source(text, size, alt ? Escape::attribute : Escape::text);
        break;
    }
  }

  const Prepared& doc_;
  std::string out_;
  std::vector<Patch> patches_;
  std::vector<std::size_t> lists_;          // patches of the open <ol>s
  std::vector<std::size_t> pending_lists_;  // open <ol>s that have seen no text yet
  bool heading_ = false;
  std::size_t heading_patch_ = 0;
  Slug slug_;
  UniqueIds ids_;
  int image_depth_ = 0;
  std::vector<MD_SPANTYPE> spans_;        // open em, strong, code and a, innermost last
  std::vector<std::size_t> block_spans_;  // size of `spans_` when each open block began
};

}  // namespace

std::string markdown_to_html(std::string_view markdown) {
  if (markdown.size() > UINT_MAX) throw std::length_error("Markdown text too long");
  const Prepared doc = PrePass(markdown).run();
  Renderer renderer(doc);
  MD_PARSER parser{};
  parser.flags = MD_FLAG_NOHTML;
  parser.enter_block = &Renderer::enter_block;
  parser.leave_block = &Renderer::leave_block;
  parser.enter_span = &Renderer::enter_span;
  parser.leave_span = &Renderer::leave_span;
  parser.text = &Renderer::text;
  // md4c fails only when it runs out of memory.
  if (md_parse(doc.text.data(), static_cast<MD_SIZE>(doc.text.size()), &parser, &renderer) != 0)
    throw std::bad_alloc();
  return renderer.finish();
}

}  // namespace kormal::api
