// The start-up announcement on the console.
#include "web/app/announce.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "storage.h"
#include "text.h"
#include "version.h"
#include "web/app/board.h"
#include "web/app/routes.h"

namespace web {

namespace {

std::string _address_line(const net::Address& address, net::Port port) {
  const std::string url = address.url(port);
  // Characters, not bytes: an address given in VELMO_HOST may hold accented
  // letters, and the labels must still line up.
  const std::size_t width = text::characters(url);
  const std::string filling = width < URL_WIDTH ? std::string(URL_WIDTH - width, ' ') : "";
  return std::string(" ") + (address.primary ? "→" : " ") + " " + url + filling + " " + address.label();
}

// Links are resolved where the path can be followed. A link loop or a folder
// that may not be entered leaves it as given, made absolute: the server starts
// all the same, and the first request that opens the database says what is wrong.
std::string _absolute_path(const std::string& path) {
  std::error_code error;
  const std::filesystem::path given = text::to_path(path);
  std::filesystem::path shown = std::filesystem::absolute(given, error);
  if (error) shown = given;
  if (auto resolved = std::filesystem::weakly_canonical(shown, error); !error) shown = std::move(resolved);
  return text::from_path(shown);
}

void _print_version(std::ostream& out, const std::string& version) { out << "velmo " << version << "\n\n"; }

void _print_rest(std::ostream& out, net::Port port, const std::string& db_path, const std::vector<net::Address>& addresses) {
  if (addresses.empty()) {
    out << "Adresu se nepodařilo zjistit. Spusť server s VELMO_HOST=<adresa>.\n";
  } else {
    out << "Počitadlo je dostupné na:\n";
    for (const auto& address : addresses) out << _address_line(address, port) << '\n';
    out << "\nTabule na notebook: " << addresses.front().url(port) << routes().url(&board_redirect) << '\n';
  }
  out << "\nDatabáze: " << _absolute_path(db_path) << '\n';
}

}  // namespace

void announce(std::ostream& out, const std::string& version, net::Port port, const std::string& db_path,
              const std::vector<net::Address>& addresses) {
  _print_version(out, version);
  _print_rest(out, port, db_path, addresses);
}

void announce(std::ostream& out, net::Port port) {
  _print_version(out, version::current());
  _print_rest(out, port, storage::DB_PATH, net::addresses());
}

}  // namespace web
