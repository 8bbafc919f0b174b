/*
 * Gives one request its parsed parts, reads the game id from the path once at construction, and
 * opens its database connection only when a handler first asks for it. It also builds the answers
 * shared by the pages: redirects, refusals that carry a message, answers marked uncached or as
 * downloads, and a self-contained status page.
 */
#include "web/app/request.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "storage.h"
#include "web/draw/escape.h"

namespace web {

namespace {

// The path parameter `name` as a number: the route's pattern took digits only, a number that fits.
std::optional<std::int64_t> _number(const Params& path_values, std::string_view name) {
  const auto field = param(path_values, name);
  if (!field) return std::nullopt;
  return std::stoll(*field);
}

}  // namespace

// `path_game_id` is read from the member `path_values`, which is declared before it and so already
// holds the moved-in values when `path_game_id` is set.
Request::Request(std::string method_, std::string path_, Params path_values_, Params query_, Params form_)
    : method(std::move(method_)),
      path(std::move(path_)),
      query(std::move(query_)),
      form(std::move(form_)),
      path_values(std::move(path_values_)),
      path_game_id(_number(path_values, "game_id")) {}

std::int64_t Request::game_id() const {
  if (!path_game_id) throw std::logic_error("no game_id in the route of " + path);
  return *path_game_id;
}

Request::~Request() { close_db(); }

SQLite::Database& Request::db() {
  // Only the first call connects; later calls in the same request return that connection.
  if (!db_) db_.emplace(storage::connect());
  return *db_;
}

// Once reset, a later db() call opens a fresh connection.
void Request::close_db() { db_.reset(); }

Response redirect(std::string location) {
  Response r = plain_status(302);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

Response refusal(const std::string& location, std::string_view message) {
  // The message is URL-encoded and put after "?"; a location such as "/game/5" becomes
  // "/game/5?chyba=…".
  return redirect(location + "?chyba=" + url_encode(message));
}

Response uncached(Response answer) {
  answer.headers.emplace_back("Cache-Control", "no-store");
  return answer;
}

Response download(Response file, std::string_view file_name) {
  file.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + std::string(file_name) + "\"");
  return uncached(std::move(file));
}

Response plain_status(int status, std::string_view message) {
  const std::string_view title = status_texts(status).title;
  // The message is HTML-escaped; an empty message adds no paragraph.
  const std::string said = message.empty() ? "" : "<p>" + html_escape(message) + "</p>";
  Response r;
  r.status = status;
  // In the look of every other page, dark unless the phone asks for light,
  // also before (or without) its stylesheet: a white page glares in a dim room.
  r.body = "<!doctype html><html lang=\"cs\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<meta name=\"color-scheme\" content=\"dark light\"><link rel=\"icon\" href=\"/static/icon.svg\">"
           "<link rel=\"stylesheet\" href=\"/static/style.css\"><title>" +
           std::string(title) + "</title></head><body><main><h1>" + std::to_string(status) + " " + std::string(title) +
           "</h1>" + said + "<p><a href=\"/\">Na začátek</a></p></main></body></html>\n";
  return r;
}

}  // namespace web
