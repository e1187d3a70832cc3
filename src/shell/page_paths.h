#pragma once

#include <string>
#include <string_view>

namespace kormal::shell {

// The request rules of the page table, kept free of the table itself.

// The page path p of a request: `url_path` up to the first "?" or "#", one trailing "/" dropped,
// percent-decoded as UTF-8; empty becomes "index.html", otherwise the leading "/" is dropped.
std::string request_page_path(std::string_view url_path);

// The MIME type that the content's own file signature names, or empty when it has none that we
// recognise (plain text, CSS, scripts, EOT fonts).
std::string_view mime_from_signature(std::string_view content);

// The MIME type named by the text after the last "." of `p`; "text/html" for any other.
std::string_view mime_from_extension(std::string_view p);

// The MIME type of a response: the signature decides unless `p` ends in ".svg" (an SVG is text and
// must not be typed by what it happens to begin with), then the extension.
std::string_view page_mime_type(std::string_view content, std::string_view p);

}  // namespace kormal::shell
