#include "web/templates.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <stdexcept>

#include "text.h"
#include "web/escape.h"
#include "web/filters.h"
#include "web/frame.h"
#include "web/qr.h"
#include "web/routes.h"

namespace web {

namespace {

using kainjow::mustache::lambda2;
using kainjow::mustache::mustache;
using kainjow::mustache::renderer;

std::string _read(const std::filesystem::path& path) {
  auto bytes = text::read_file(path);
  if (!bytes) throw std::runtime_error("cannot read template " + path.string());
  return std::move(*bytes);
}

// Undoes html_escape: a filter gets its value as rendered, escaped text.
std::string _unescape(std::string_view text) {
  static const std::pair<std::string_view, char> entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&#39;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, ch] : entities) {
        if (text.substr(i, entity.size()) == entity) {
          out += ch;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// A whole-number filter: the rendered section must be a number; anything else
// is shown as it was rendered.
lambda2 _number_filter(std::string (*format)(std::int64_t)) {
  return [format](const std::string& text, const renderer& render) {
    const std::string value = render(text);
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (error != std::errc{} || end != value.data() + value.size()) return value;
    return format(n);
  };
}

// {{#url}}game_view game_id={{id}}{{/url}}: the route's path, escaped for the page.
std::string _url(const std::string& text, const renderer& render) {
  std::istringstream words(_unescape(render(text)));
  std::string name;
  words >> name;
  Params values;
  for (std::string pair; words >> pair;) {
    const auto eq = pair.find('=');
    values.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
  }
  return html_escape(url_for(name, values));
}

// Every {{#url}} section of a template names a route that exists, so that a
// mistyped name stops the start instead of failing each rendering of its page.
// The name is the section's first word and must be written out.
void _check_routes(const std::string& template_name, std::string_view text) {
  static constexpr std::string_view open = "{{#url}}";
  for (auto at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
    const auto start = at + open.size();
    const auto name = text.substr(start, text.find_first_of(" \t\r\n{", start) - start);
    const auto& table = routes();
    if (std::none_of(table.begin(), table.end(), [&](const Route& route) { return route.name == name; }))
      throw std::runtime_error("template " + template_name + ": no route named \"" + std::string(name) + "\"");
  }
}

}  // namespace

Data text_or_false(std::string text) { return text.empty() ? Data(false) : Data(std::move(text)); }

Data markup(std::string drawn) {
  return lambda2([drawn = std::move(drawn)](const std::string&, const renderer&) { return drawn; });
}

Templates::Templates(const std::filesystem::path& folder, std::string version) {
  globals_["verze"] = std::move(version);
  globals_["cislo"] = _number_filter(&cislo);
  globals_["kola"] = _number_filter(&kola);
  globals_["datum"] = lambda2([](const std::string& text, const renderer& render) {
    return html_escape(datum(_unescape(render(text))));
  });
  globals_["qr"] = lambda2([](const std::string& text, const renderer& render) {
    return qr_filter(_unescape(render(text)));  // the drawing escapes the text it embeds
  });
  globals_["url"] = lambda2(&_url);

  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".html") continue;
    const std::string name = entry.path().filename().string();
    std::string text = _read(entry.path());
    mustache parsed(text);
    if (!parsed.is_valid()) throw std::runtime_error("template " + name + ": " + parsed.error_message());
    _check_routes(name, text);
    if (name.starts_with('_')) globals_[name.substr(0, name.size() - 5)] = text;  // {{>_sheet}}
    prototypes_.emplace(name, std::move(parsed));
    texts_.emplace(name, std::move(text));
  }
  if (!prototypes_.contains("base.html")) throw std::runtime_error("template base.html is missing");
}

std::string Templates::page(std::string_view name, const Data& values) const {
  Data partial;
  partial["page"] = texts_.at(std::string(name));
  return _render("base.html", values, &partial);
}

std::string Templates::fragment(std::string_view name, const Data& values) const {
  return _render(std::string(name), values, nullptr);
}

std::string Templates::_render(const std::string& name, const Data& values, const Data* page_partial) const {
  mustache copy = prototypes_.at(name);  // render() is not const: each rendering gets its own copy
  kainjow::mustache::context<std::string> context;
  context.push(&globals_);
  if (page_partial != nullptr) context.push(page_partial);
  context.push(&values);
  std::string out = copy.render(context);
  if (!copy.is_valid()) throw std::runtime_error("template " + name + ": " + copy.error_message());
  return out;
}

}  // namespace web
