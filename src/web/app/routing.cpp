#include "web/app/routing.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

namespace web {

namespace {

// One piece of a path pattern: literal text, or a parameter.
struct Piece {
  std::string_view text;  // the literal text, or the parameter's name
  std::string_view kind;  // "int" or "path" for a parameter, empty for literal text
};

// Takes the first piece off `pattern`, which must not be empty. A pattern this
// reader does not know is a fault of the table, found when the table is built.
Piece _next(std::string_view& pattern) {
  const auto open = pattern.find('<');
  if (open != 0) {
    const Piece literal{pattern.substr(0, open), {}};
    pattern = open == std::string_view::npos ? std::string_view{} : pattern.substr(open);
    return literal;
  }
  const auto close = pattern.find('>');
  const auto colon = pattern.find(':');
  if (close == std::string_view::npos || colon > close) throw std::logic_error("bad route pattern " + std::string(pattern));
  const Piece parameter{pattern.substr(colon + 1, close - colon - 1), pattern.substr(1, colon - 1)};
  pattern.remove_prefix(close + 1);
  if (parameter.kind != "int" && !(parameter.kind == "path" && pattern.empty()))
    throw std::logic_error("bad route parameter " + std::string(parameter.kind) + ":" + std::string(parameter.text));
  return parameter;
}

// The leading decimal digits of `path` when they make a number that fits.
std::optional<std::string_view> _whole_segment(std::string_view path) {
  const auto digits = std::min(path.find_first_not_of("0123456789"), path.size());
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(path.data(), path.data() + digits, number);
  if (digits == 0 || error != std::errc{}) return std::nullopt;  // no digits, or beyond any stored id
  return path.substr(0, digits);
}

// The parameter values of `path` by name, as the text the path holds, when the
// path matches `pattern`; nothing when it does not.
std::optional<Params> _match(std::string_view pattern, std::string_view path) {
  Params values;
  while (!pattern.empty()) {
    const Piece piece = _next(pattern);
    if (piece.kind.empty()) {
      if (!path.starts_with(piece.text)) return std::nullopt;
      path.remove_prefix(piece.text.size());
    } else if (piece.kind == "path") {
      values.emplace_back(piece.text, path);
      path = {};
    } else {
      const auto digits = _whole_segment(path);
      if (!digits) return std::nullopt;
      values.emplace_back(piece.text, *digits);
      path.remove_prefix(digits->size());
    }
  }
  if (!path.empty()) return std::nullopt;
  return values;
}

// A parameter value in a path: each segment percent-encoded, the slashes kept.
std::string _path_encode(std::string_view value) {
  std::string out;
  for (auto slash = value.find('/'); slash != std::string_view::npos; slash = value.find('/')) {
    out += url_encode(value.substr(0, slash)) + '/';
    value.remove_prefix(slash + 1);
  }
  return out + url_encode(value);
}

std::string _fill(const Route& route, const Params& values) {
  std::string url;
  std::vector<std::string_view> filled;
  for (std::string_view pattern = route.path; !pattern.empty();) {
    const Piece piece = _next(pattern);
    if (piece.kind.empty()) {
      url += piece.text;
    } else {
      url += _path_encode(param(values, piece.text).value_or(""));
      filled.push_back(piece.text);
    }
  }
  char separator = '?';
  for (const auto& [key, value] : values) {
    if (std::find(filled.begin(), filled.end(), key) != filled.end()) continue;
    url += separator;
    separator = '&';
    url += url_encode(key) + '=' + url_encode(value);
  }
  return url;
}

// Throws std::logic_error when `route` cannot stand in a table after `earlier`.
void _check(const Route& route, const std::vector<Route>& earlier) {
  const std::string row = std::string(route.method) + " " + std::string(route.path) + " (" + std::string(route.name) + ")";
  if (route.method != "GET" && route.method != "POST") throw std::logic_error("route " + row + ": unknown method");
  if (route.name.empty()) throw std::logic_error("route " + row + ": no name");
  if (route.handler == nullptr) throw std::logic_error("route " + row + ": no handler");
  for (std::string_view pattern = route.path; !pattern.empty();) _next(pattern);
  for (const Route& before : earlier) {
    if (before.name == route.name) throw std::logic_error("route " + row + ": its name is taken");
    if (before.handler == route.handler) throw std::logic_error("route " + row + ": its handler serves another route");
    if (before.method == route.method && before.path == route.path)
      throw std::logic_error("route " + row + ": another route has its method and path");
  }
}

}  // namespace

Routes::Routes(std::vector<Route> rows) {
  for (Route& route : rows) {
    _check(route, rows_);
    rows_.push_back(route);
  }
}

Match Routes::find(std::string_view method, std::string_view path) const {
  const std::string_view as = method == "HEAD" ? "GET" : method;
  Match found;
  for (const Route& route : rows_) {
    auto values = _match(route.path, path);
    if (!values) continue;
    if (route.method == as) {
      found.route = &route;
      found.path_values = std::move(*values);
      found.allow.clear();
      return found;
    }
    if (!found.allow.empty()) found.allow += ", ";
    found.allow += route.method;
    if (route.method == "GET") found.allow += ", HEAD";
  }
  return found;
}

bool Routes::takes(Handler handler, std::string_view method, std::string_view path) const {
  const Route* route = of(handler);
  return route != nullptr && route->method == (method == "HEAD" ? "GET" : method) && _match(route->path, path);
}

const Route* Routes::of(Handler handler) const {
  const auto row = std::find_if(rows_.begin(), rows_.end(), [handler](const Route& r) { return r.handler == handler; });
  return row == rows_.end() ? nullptr : &*row;
}

const Route* Routes::named(std::string_view name) const {
  const auto row = std::find_if(rows_.begin(), rows_.end(), [name](const Route& r) { return r.name == name; });
  return row == rows_.end() ? nullptr : &*row;
}

std::string Routes::url(Handler handler, const Params& values) const {
  const Route* route = of(handler);
  if (route == nullptr) throw std::out_of_range("no route has this handler");
  return _fill(*route, values);
}

std::string Routes::url(std::string_view name, const Params& values) const {
  const Route* route = named(name);
  if (route == nullptr) throw std::out_of_range("no route named " + std::string(name));
  return _fill(*route, values);
}

}  // namespace web
