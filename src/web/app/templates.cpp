#include "web/app/templates.h"

#include <charconv>
#include <sstream>
#include <stdexcept>

#include "text.h"
#include "web/draw/escape.h"
#include "web/draw/filters.h"
#include "web/draw/qr.h"
#include "web/http/message.h"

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
std::string _url(const Routes& routes, const std::string& text, const renderer& render) {
  std::istringstream words(_unescape(render(text)));
  std::string name;
  words >> name;
  Params values;
  for (std::string pair; words >> pair;) {
    const auto eq = pair.find('=');
    values.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
  }
  return html_escape(routes.url(name, values));
}

// Every {{#url}} section of a template names a route that exists, so that a
// mistyped name stops the start instead of failing each rendering of its page.
// The name is the section's first word and must be written out.
void _check_routes(const Routes& routes, const std::string& template_name, std::string_view text) {
  static constexpr std::string_view open = "{{#url}}";
  for (auto at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
    const auto start = at + open.size();
    const auto name = text.substr(start, text.find_first_of(" \t\r\n{", start) - start);
    if (routes.named(name) == nullptr)
      throw std::runtime_error("template " + template_name + ": no route named \"" + std::string(name) + "\"");
  }
}

// The text with each {{>_part}} replaced by that part's own text, its parts
// written in too: the engine renders a part in place, with the same values,
// but parses it again on every rendering. An unknown name stays as it is.
std::string _with_parts(std::string_view text, const std::map<std::string, std::string, std::less<>>& parts,
                        int depth = 0) {
  static constexpr std::string_view open = "{{>";
  if (depth > 8) throw std::runtime_error("template parts include each other");
  std::string out;
  for (std::size_t at = 0;;) {
    const auto tag = text.find(open, at);
    const auto close = tag == std::string_view::npos ? tag : text.find("}}", tag);
    if (close == std::string_view::npos) return out.append(text.substr(at));
    out.append(text.substr(at, tag - at));
    const auto part = parts.find(text::trim(text.substr(tag + open.size(), close - tag - open.size())));
    if (part == parts.end()) out.append(text.substr(tag, close + 2 - tag));
    else out.append(_with_parts(part->second, parts, depth + 1));
    at = close + 2;
  }
}

}  // namespace

// Parses a template's final text into `set`; throws naming it when it cannot be parsed.
void Templates::_parse(Set& set, const std::string& name, const std::string& text) {
  const Parsed& parsed = set.try_emplace(name, text).first->second;
  if (!parsed.prototype.is_valid()) throw std::runtime_error("template " + name + ": " + parsed.prototype.error_message());
}

Data text_or_false(std::string text) { return text.empty() ? Data(false) : Data(std::move(text)); }

Data markup(std::string drawn) {
  return lambda2([drawn = std::move(drawn)](const std::string&, const renderer&) { return drawn; });
}

Templates::Templates(const std::filesystem::path& folder, std::string version, const Routes& routes) {
  globals_["verze"] = std::move(version);
  globals_["cislo"] = _number_filter(&cislo);
  globals_["kola"] = _number_filter(&kola);
  globals_["datum"] = lambda2([](const std::string& text, const renderer& render) {
    return html_escape(datum(_unescape(render(text))));
  });
  globals_["qr"] = lambda2([](const std::string& text, const renderer& render) {
    return qr_filter(_unescape(render(text)));  // the drawing escapes the text it embeds
  });
  globals_["url"] = lambda2([&routes](const std::string& text, const renderer& render) { return _url(routes, text, render); });

  std::map<std::string, std::string, std::less<>> texts, parts;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".html") continue;
    const std::string name = entry.path().filename().string();
    std::string text = _read(entry.path());
    _check_routes(routes, name, text);
    if (name.starts_with('_')) parts.emplace(name.substr(0, name.size() - 5), text);  // {{>_sheet}}
    texts.emplace(name, std::move(text));
  }
  const auto base = texts.find("base.html");
  if (base == texts.end()) throw std::runtime_error("template base.html is missing");
  for (const auto& [name, text] : texts) {
    _parse(fragments_, name, _with_parts(text, parts));
    if (name.starts_with('_') || name == "base.html") continue;
    auto in_base = parts;
    in_base["page"] = text;
    _parse(pages_, name, _with_parts(base->second, in_base));
  }
}

std::string Templates::page(std::string_view name, const Data& values) const { return _render(pages_, name, values); }

std::string Templates::fragment(std::string_view name, const Data& values) const {
  return _render(fragments_, name, values);
}

std::string Templates::_render(const Set& set, std::string_view name, const Data& values) const {
  const auto found = set.find(name);
  if (found == set.end()) throw std::out_of_range("no template " + std::string(name));
  const Parsed& parsed = found->second;
  std::unique_ptr<mustache> copy;
  {
    const std::lock_guard lock(parsed.mutex);
    if (!parsed.idle.empty()) {
      copy = std::move(parsed.idle.back());
      parsed.idle.pop_back();
    }
  }
  if (!copy) copy = std::make_unique<mustache>(parsed.prototype);
  kainjow::mustache::context<std::string> context;
  context.push(&globals_);
  context.push(&values);
  std::string out = copy->render(context);
  // A failed rendering leaves its error in the copy for good: that copy goes.
  if (!copy->is_valid()) throw std::runtime_error("template " + std::string(name) + ": " + copy->error_message());
  const std::lock_guard lock(parsed.mutex);
  parsed.idle.push_back(std::move(copy));
  return out;
}

}  // namespace web
