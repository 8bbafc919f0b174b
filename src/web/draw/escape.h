// web escaping: the one rule by which text goes into a page.
//
// Ampersand, less-than, greater-than, double quote and apostrophe become
// character references and nothing else changes, byte for byte the same as the
// template engine's own escaping, so text escaped here and text escaped by a
// template read alike. Pure; any thread may call it.
#pragma once

#include <string>
#include <string_view>

namespace web {

// `text` made safe for element content and quoted attribute values.
std::string html_escape(std::string_view text);

}  // namespace web
