// The start-up announcement on the console.
#include "web/announce.h"

#include <filesystem>

#include "storage.h"
#include "text.h"
#include "version.h"

namespace web {

namespace {

std::string _address_line(const net::Address& address, net::Port port) {
  const std::string url = address.url(port);
  // Characters, not bytes: an address given in VELMO_HOST may hold accented
  // letters, and the labels must still line up.
  const std::size_t width = text::characters(url);
  // Pads the URL to URL_WIDTH characters so the labels form a column: a 22-character URL gets 8
  // spaces, and one of 30 or more gets none and is written whole.
  const std::string filling = width < URL_WIDTH ? std::string(URL_WIDTH - width, ' ') : "";
  // The arrow marks the primary address; every other line gets a space in its place, so the URLs
  // stay aligned.
  return std::string(" ") + (address.primary ? "→" : " ") + " " + url + filling + " " + address.label();
}

std::string _absolute_path(const std::string& path) {
  // Made absolute first, then links resolved as far as the path exists, since the database file
  // need not exist yet; u8string gives UTF-8 bytes, copied into a plain string.
  const auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path));
  const auto text = resolved.u8string();
  return std::string(text.begin(), text.end());
}

void _print_version(std::ostream& out, const std::string& version) { out << "velmo " << version << "\n\n"; }

void _print_rest(std::ostream& out, net::Port port, const std::string& db_path, const std::vector<net::Address>& addresses) {
  if (addresses.empty()) {
    out << "Adresu se nepodařilo zjistit. Spusť server s VELMO_HOST=<adresa>.\n";
  } else {
    out << "Počitadlo je dostupné na:\n";
    for (const auto& address : addresses) out << _address_line(address, port) << '\n';
    // The board link is built on the first address listed.
    out << "\nTabule na notebook: " << addresses.front().url(port) << "/board\n";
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
  // The version line is written before net::addresses starts discovery.
  _print_version(out, version::current());
  _print_rest(out, port, storage::DB_PATH, net::addresses());
}

}  // namespace web
