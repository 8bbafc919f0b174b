// web templates: the page templates of the resource folder, parsed once at start.
//
// Every rendering gets `verze` and the filters as sections: {{#cislo}}…{{/cislo}},
// {{#datum}}, {{#kola}}, {{#qr}} (the QR drawing, markup inserted unescaped)
// and {{#url}}route name=value…{{/url}} (the path of a named route). Besides
// the QR drawing only the values made by `markup` (the charts) go in
// unescaped; every other value is HTML-escaped. A page is rendered inside base.html (which
// includes it as the partial "page"); a fragment is rendered alone.
// Rendering copies the parsed prototypes, so any number of threads may render
// at once from one const Templates.
#pragma once

#include <kainjow/mustache.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace web {

using Data = kainjow::mustache::data;

// The text, or false when it is empty: the engine takes an empty text as true,
// and the pages show {{#chyba}}…{{/chyba}} only for a message that is there.
Data text_or_false(std::string text);

// Markup the system drew itself (a chart), which escapes every text it embeds:
// a template shows it as it is with {{#name}}{{/name}}; every other value is escaped.
Data markup(std::string drawn);

class Templates {
 public:
  // Reads and checks every *.html of `folder`; throws std::runtime_error naming
  // the template that cannot be read or parsed, or whose {{#url}} names no route.
  Templates(const std::filesystem::path& folder, std::string version);

  std::string page(std::string_view name, const Data& values) const;      // inside base.html
  std::string fragment(std::string_view name, const Data& values) const;  // alone

 private:
  std::string _render(const std::string& name, const Data& values, const Data* page_partial) const;

  std::map<std::string, kainjow::mustache::mustache, std::less<>> prototypes_;
  std::map<std::string, std::string, std::less<>> texts_;
  Data globals_;
};

}  // namespace web
