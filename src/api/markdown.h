#pragma once

#include <string>
#include <string_view>

namespace kormal::api {

// The release notes' Markdown as an HTML fragment (elements only). CommonMark, plus ordered lists
// led by letters or roman numerals ("a.", "A.", "i.", "I."), which keep their kind in the list's
// `type` attribute. Raw HTML in the text is shown as text. Headings carry ids made from their
// text, unique within the document ("intro", "intro-1", ...).
std::string markdown_to_html(std::string_view markdown);

}  // namespace kormal::api
