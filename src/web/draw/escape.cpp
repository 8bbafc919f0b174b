#include "web/draw/escape.h"

#include <kainjow/mustache.hpp>

namespace web {

// Delegating keeps the entity spellings identical to those of `{{value}}`.
std::string html_escape(std::string_view text) {
  return kainjow::mustache::html_escape(std::string(text));
}

}  // namespace web
