// web templates: the page templates of the resource folder, parsed once at start.
//
// Every rendering gets `verze` and the filters as sections: {{#cislo}}…{{/cislo}},
// {{#datum}}, {{#kola}}, {{#qr}} (the QR drawing, markup inserted unescaped)
// and {{#url}}route name=value…{{/url}} (the path of a named route of the table). Besides
// the QR drawing only the values made by `markup` (the charts) go in
// unescaped; every other value is HTML-escaped. A page is rendered inside base.html (which
// includes it as the partial "page"); a fragment is rendered alone.
// Each page and fragment is parsed once, at start, with its partials written
// in. The engine's rendering changes the template object it runs on, so each
// rendering borrows a copy of its own from the template's pool: any number of
// threads may render at once from one const Templates.
#pragma once

#include <kainjow/mustache.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "web/app/routing.h"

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
  // the template that cannot be read or parsed, or whose {{#url}} names no
  // route of `routes`, which must outlive it.
  Templates(const std::filesystem::path& folder, std::string version, const Routes& routes);

  std::string page(std::string_view name, const Data& values) const;      // inside base.html
  std::string fragment(std::string_view name, const Data& values) const;  // alone

 private:
  // One parsed template and the copies of it that renderings have given back.
  struct Parsed {
    explicit Parsed(const std::string& text) : prototype(text) {}
    const kainjow::mustache::mustache prototype;
    mutable std::mutex mutex;
    mutable std::vector<std::unique_ptr<kainjow::mustache::mustache>> idle;  // guarded by mutex
  };
  using Set = std::map<std::string, Parsed, std::less<>>;

  static void _parse(Set& set, const std::string& name, const std::string& text);
  std::string _render(const Set& set, std::string_view name, const Data& values) const;

  Set pages_;      // inside base.html
  Set fragments_;  // alone
  Data globals_;
};

}  // namespace web
