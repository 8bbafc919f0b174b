#include "web/app/routes.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

#include "web/app/request.h"

namespace web {

namespace {

// One piece of a path pattern: literal text, or a parameter.
struct Piece {
  std::string_view text;  // the literal text, or the parameter's name
  std::string_view kind;  // "int" or "path" for a parameter, empty for literal text
};

// Takes the first piece off `pattern`, which must not be empty. A pattern this
// reader does not know is a fault of the table, never of a request.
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

// A parameter value in a path: each segment percent-encoded, the slashes kept.
std::string _path_encode(std::string_view value) {
  std::string out;
  for (auto slash = value.find('/'); slash != std::string_view::npos; slash = value.find('/')) {
    out += url_encode(value.substr(0, slash)) + '/';
    value.remove_prefix(slash + 1);
  }
  return out + url_encode(value);
}

}  // namespace

const std::vector<Route>& routes() {
  static const std::vector<Route> table = {
      {"GET", "/", "index"},
      {"POST", "/game", "new_game"},
      {"GET", "/game/<int:game_id>", "game_view"},
      {"GET", "/game/<int:game_id>/panel", "game_panel"},
      {"POST", "/game/<int:game_id>/turn", "add_turn"},
      {"POST", "/game/<int:game_id>/undo", "undo"},
      {"POST", "/game/<int:game_id>/abandon", "abandon"},
      {"POST", "/game/<int:game_id>/rematch", "rematch"},
      {"GET", "/board", "board_redirect"},
      {"GET", "/board/<int:game_id>", "board"},
      {"GET", "/board/<int:game_id>/panel", "board_panel"},
      {"GET", "/stats", "hall"},
      {"GET", "/player/<int:player_id>", "player"},
      {"GET", "/export", "export"},
      {"GET", "/static/<path:file>", "static"},
  };
  return table;
}

const Route& route_named(std::string_view name) {
  for (const Route& route : routes())
    if (route.name == name) return route;
  throw std::out_of_range("no route named " + std::string(name));
}

std::optional<Params> match(std::string_view pattern, std::string_view path) {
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

std::string url_for(std::string_view name, const Params& values) {
  const Route& route = route_named(name);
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

Response refusal(std::string_view route, std::optional<std::int64_t> game_id, std::string_view message) {
  Params values;
  if (game_id) values.emplace_back("game_id", std::to_string(*game_id));
  values.emplace_back("chyba", std::string(message));
  return redirect(url_for(route, values));
}

}  // namespace web
