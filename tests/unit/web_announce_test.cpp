// The start-up announcement, line by line.
#include "web/app/announce.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "scoped_env.h"
#include "storage.h"
#include "temp_dir.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;
using net::Address;

// std::getline yields no empty entry after the final newline, so each vector holds exactly the
// printed lines.
std::vector<std::string> _lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The announcement for `addresses` on port 8000 with a database under /var.
std::string _announced(const std::vector<Address>& addresses) {
  std::ostringstream out;
  // The version, port and database path are fixed, so the expected text depends only on the
  // addresses.
  web::announce(out, "1.2.0", 8000, "/var/lib/velmo/velmo.db", addresses);
  return out.str();
}

TEST(Announce, OnePrimaryAddress) {
  EXPECT_EQ(_announced({{"192.168.1.23", "wlan0", "lan", true}}),
            "velmo 1.2.0\n"
            "\n"
            "Počitadlo je dostupné na:\n"
            " → http://192.168.1.23:8000       místní síť\n"
            "\n"
            "Tabule na notebook: http://192.168.1.23:8000/board\n"
            "\n"
            "Databáze: /var/lib/velmo/velmo.db\n");
}

TEST(Announce, OnlyThePrimaryCarriesTheArrow) {
  // The fourth field marks the primary address. The third picks the description, for example
  // "tailnet" gives "přes Tailscale".
  const auto text = _lines(_announced({{"10.0.0.7", "", "lan", true},
                                     {"192.168.1.10", "eth0", "lan"},
                                     {"100.101.1.2", "tun0", "tailnet"},
                                     {"172.17.0.1", "docker0", "virtual"}}));
  EXPECT_EQ(text, (std::vector<std::string>{
                      "velmo 1.2.0",
                      "",
                      "Počitadlo je dostupné na:",
                      " → http://10.0.0.7:8000           místní síť",
                      "   http://192.168.1.10:8000       místní síť",
                      "   http://100.101.1.2:8000        přes Tailscale",
                      "   http://172.17.0.1:8000         virtuální síť",
                      "",
                      "Tabule na notebook: http://10.0.0.7:8000/board",
                      "",
                      "Databáze: /var/lib/velmo/velmo.db",
                  }));
}

TEST(Announce, WithoutPrimaryTheBoardStillUsesTheFirst) {
  const auto text = _lines(_announced({{"192.168.1.10", "eth0", "lan"}, {"5.6.7.8", "eth1", "public"}}));
  // Nine lines: version, blank, heading, two addresses, blank, board, blank, database.
  ASSERT_EQ(text.size(), 9u);
  EXPECT_EQ(text[3], "   http://192.168.1.10:8000       místní síť");
  EXPECT_EQ(text[4], "   http://5.6.7.8:8000            veřejná adresa");
  // With no address marked primary, the board link is built from the first address in the list.
  EXPECT_EQ(text[6], "Tabule na notebook: http://192.168.1.10:8000/board");
}

TEST(Announce, UrlWidthCountsCharacters) {
  const auto text = _lines(_announced({{"server.example.home.arpa", "", "lan", true}, {"počítač", "", "lan"}}));
  ASSERT_EQ(text.size(), 9u);
  // A URL longer than 30 characters is printed whole, followed by a single space.
  EXPECT_EQ(text[3], " → http://server.example.home.arpa:8000 místní síť");  // longer than 30: whole, one space
  // Padding counts characters: 19 characters get 12 spaces, where a byte count of 22 would give
  // only 9.
  EXPECT_EQ(text[4], "   http://počítač:8000            místní síť");       // 19 characters, 22 bytes
  EXPECT_EQ(text[6], "Tabule na notebook: http://server.example.home.arpa:8000/board");
}

TEST(Announce, ExactlyThirtyCharactersGetNoFilling) {
  const auto text = _lines(_announced({{"abcdefghijklmnopqr", "", "lan", true}}));  // http://…:8000 is 30
  EXPECT_EQ(text[3], " → http://abcdefghijklmnopqr:8000 místní síť");
}

TEST(Announce, NoAddressGivesTheHint) {
  // With no address there is neither an address list nor a board link, only the hint before the
  // database line.
  EXPECT_EQ(_announced({}),
            "velmo 1.2.0\n"
            "\n"
            "Adresu se nepodařilo zjistit. Spusť server s VELMO_HOST=<adresa>.\n"
            "\n"
            "Databáze: /var/lib/velmo/velmo.db\n");
}

// Runs a test inside a temporary working folder.
class InFolder : public testing::Test {
 protected:
  // The working folder is saved and then switched, so relative database paths resolve inside the
  // temporary folder.
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(folder_.path());
  }
  // The old folder is restored in TearDown, before folder_ is destroyed, so the process never sits
  // in a removed folder.
  void TearDown() override { fs::current_path(saved_); }

  // The temporary path may contain symbolic links, and the announced path has links resolved.
  fs::path here() const { return fs::canonical(folder_.path()); }

  TempDir folder_;
  fs::path saved_;
};

TEST_F(InFolder, RelativeDatabasePathIsMadeAbsolute) {
  fs::create_directory(folder_ / "real");
  fs::create_directory_symlink(folder_ / "real", folder_ / "link");
  std::ostringstream out;
  web::announce(out, "1.2.0", 8000, "link/data/velmo.db", {});
  // "link" resolves to "real" even though "data" is never created.
  EXPECT_EQ(_lines(out.str()).back(), "Databáze: " + (here() / "real" / "data" / "velmo.db").string());
}

TEST_F(InFolder, ThisProcess) {
  std::ostringstream out;
  {
    // VELMO_HOST is set only inside this block, and ScopedEnv restores it when the block ends.
    ScopedEnv host("VELMO_HOST", "počítač.local");
    // This overload takes the version, database path and host from this process rather than from
    // arguments.
    web::announce(out, 8123);
  }
  const fs::path db = storage::DB_PATH;
  // DB_PATH may be absolute or relative; a relative one is expected against the temporary working
  // folder.
  const fs::path expected = fs::weakly_canonical(db.is_absolute() ? db : here() / db);
  EXPECT_EQ(_lines(out.str()), (std::vector<std::string>{
                                  "velmo " + version::current(),
                                  "",
                                  "Počitadlo je dostupné na:",
                                  " → http://počítač.local:8123      místní síť",
                                  "",
                                  "Tabule na notebook: http://počítač.local:8123/board",
                                  "",
                                  "Databáze: " + expected.string(),
                              }));
}

}  // namespace
