// web request: the application's side of one request, and the answers every
// page and action may give (a redirect, a short status page).
//
// A Request is the scratch space of one request: its decoded query and form,
// its path parameters and its database connection, opened on first use and
// closed (never committed) when the request ends. A Request belongs to the one
// worker thread that serves it.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "web/http/message.h"

namespace web {

class Request {
 public:
  // `path_values` are the route's path parameters as the path gave them; a
  // "game_id" among them must be a whole number.
  Request(std::string method, std::string path, Params path_values, Params query, Params form);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  const std::string method;
  const std::string path;
  const Params query;
  const Params form;
  const Params path_values;
  // The <int:game_id> path segment as a number; nothing on a route without one.
  const std::optional<std::int64_t> path_game_id;

  // The same, asked by a handler whose route has one: on a route without it the
  // handler is at fault, and std::logic_error (answered 500) says so.
  std::int64_t game_id() const;

  // The request connection: opened through storage::connect on first use,
  // the same connection on every later call within this request.
  SQLite::Database& db();
  // Closes the connection without committing; runs at the end of every request.
  void close_db();

 private:
  std::optional<SQLite::Database> db_;
};

// A 302 answer to `location`.
Response redirect(std::string location);

// A redirect back to `location`, a path without a query, carrying the Czech
// message in the query parameter `chyba`.
Response refusal(const std::string& location, std::string_view message);

// `answer` marked never to be kept by a cache: what must be asked for afresh
// every time (a page that refreshes itself, a download of the file as it is now).
Response uncached(Response answer);

// `file` marked as a download saved under `file_name` (plain ASCII), uncached.
Response download(Response file, std::string_view file_name);

// The short standard answers; a message, when given, is shown below the
// heading as text.
Response plain_status(int status, std::string_view message = {});

}  // namespace web
