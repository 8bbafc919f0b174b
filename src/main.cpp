// velmo: keeps score for a dice game played at a table. Phones enter each
// turn, a laptop shows the board, and every turn lands in one SQLite file.
//
// Start-up, in order: settle the port and the database path; set up the
// console; answer the version flag; unpack the resources (a packaged build)
// and load the templates; announce where the server can be reached; serve
// until stopped from outside. The version flag comes before the unpacking, so
// it works even where no temporary folder can be made.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console.h"
#include "resources.h"
#include "storage.h"
#include "text.h"
#include "version.h"
#include "web/app/announce.h"
#include "web/app/app.h"
#include "web/app/dispatch.h"
#include "web/app/routes.h"
#include "web/http/server.h"

namespace {

constexpr net::Port DEFAULT_PORT = 8000;

// The listening port from VELMO_PORT (white space around it ignored), 8000 when
// unset, any whole number as given (serve checks its range). Throws
// std::invalid_argument when it is set but not a whole number.
net::Port read_port() {
  const char* raw = std::getenv("VELMO_PORT");
  if (raw == nullptr) return DEFAULT_PORT;
  const auto port = text::parse_whole(raw);
  if (!port) throw std::invalid_argument("VELMO_PORT není celé číslo: \"" + std::string(raw) + "\"");
  return *port;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const net::Port port = read_port();

    console::utf8();
    const bool version_flag = std::any_of(argv + std::min(argc, 1), argv + argc, [](const char* arg) {
      return std::string_view(arg) == "--version" || std::string_view(arg) == "-V";
    });
    if (version_flag) {
      std::cout << "velmo " << version::current() << '\n';
      return 0;
    }
    storage::remove_leftover_copies();  // of runs that were killed while making a download
    const resources::Unpacked unpacked;  // a packaged build's resources, removed again on return
    // Port 0 asks the system for a free one (the tests run side by side so):
    // the application, whose boards show the port in their QR codes, and the
    // announcement wait until it is known, and a last line tells it.
    std::optional<web::App> app;
    const auto start = [&app](net::Port listening) {
      app.emplace(resources::folder() / "templates", resources::folder() / "static", listening, web::routes());
      web::announce(std::cout, listening);
    };
    if (port != 0) start(port);
    web::serve([&app](const web::Incoming& request) { return web::respond(*app, request); }, &web::answered_in_place,
               port, [&](net::Port listening) {
                 if (port != 0) return;
                 start(listening);
                 std::cout << "Naslouchá na portu " << listening << ".\n";
               });
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "velmo: " << e.what() << '\n';
    return 1;
  }
}
