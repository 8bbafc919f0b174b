// The start-up announcement on the console.
#include "web/announce.h"

#include <filesystem>

#include "storage.h"
#include "text.h"
#include "version.h"

namespace web {

namespace {

std::string address_line(const net::Address& address, net::Port port) {
  const std::string url = address.url(port);
  // Characters, not bytes: an address given in VELMO_HOST may hold accented
  // letters, and the labels must still line up.
  const std::size_t width = text::characters(url);
  const std::string filling = width < URL_WIDTH ? std::string(URL_WIDTH - width, ' ') : "";
  return std::string(" ") + (address.primary ? "→" : " ") + " " + url + filling + " " + address.label();
}

std::string absolute_path(const std::string& path) {
  const auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path));
  const auto text = resolved.u8string();
  return std::string(text.begin(), text.end());
}

void print_version(std::ostream& out, const std::string& version) { out << "velmo " << version << "\n\n"; }

void print_rest(std::ostream& out, net::Port port, const std::string& db_path, const std::vector<net::Address>& addresses) {
  if (addresses.empty()) {
    out << "Adresu se nepodařilo zjistit. Spusť server s VELMO_HOST=<adresa>.\n";
  } else {
    out << "Počitadlo je dostupné na:\n";
    for (const auto& address : addresses) out << address_line(address, port) << '\n';
    out << "\nTabule na notebook: " << addresses.front().url(port) << "/board\n";
  }
  out << "\nDatabáze: " << absolute_path(db_path) << '\n';
}

}  // namespace

void announce(std::ostream& out, const std::string& version, net::Port port, const std::string& db_path,
              const std::vector<net::Address>& addresses) {
  print_version(out, version);
  print_rest(out, port, db_path, addresses);
}

void announce(std::ostream& out, net::Port port) {
  print_version(out, version::current());
  print_rest(out, port, storage::DB_PATH, net::addresses());
}

}  // namespace web
