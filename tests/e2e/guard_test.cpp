// Other sites and other names on the home network: a page of another origin
// that posts to the server, a foreign name pointed at this machine (DNS
// rebinding), the headers that keep pages out of other sites' frames, and the
// 500 page that says what a person can do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_steps.h"
#include "http_client.h"
#include "server_process.h"
#include "storage.h"
#include "temp_dir.h"

namespace {

// The sentence every refused write must carry in its body, whichever header caused the refusal.
const std::string FOREIGN_WRITE = "Tenhle požadavek poslala stránka jiného webu, a proto se nic nezměnilo.";

// Reads the host name into a zeroed buffer of 256 bytes but lets gethostname fill at most 255, so
// the last byte stays zero and the string ends even if the name was cut short.
std::string _machine_name() {
  std::array<char, 256> name{};
  ::gethostname(name.data(), name.size() - 1);
  const std::string full = name.data();
  // Keeps the part before the first dot, so "box.home.example" becomes "box". With no dot, find
  // gives npos and the whole name is kept.
  return full.substr(0, full.find('.'));
}

// Each byte goes through unsigned char before toupper, because passing a negative char, such as a
// byte of a UTF-8 name, to toupper is undefined.
std::string _upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

class OtherSites : public ::testing::Test {
 protected:
  ServerProcess server{{.env = {{"VELMO_HOST", "127.0.0.1"}}}};
  HttpClient http = server.client();

  // Reads the stored rows through a read-only connection of its own, so a snapshot taken before
  // the posts can be compared with one taken after them.
  std::string _rows() const {
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
    return stored_rows(db);
  }
};

// Each case posts a turn, an undo, the abandoning and a new game with the same
// headers, to a game started without them.
TEST_F(OtherSites, WritesSentByAnotherOriginAreRefusedAndChangeNothing) {
  // The exact origin the client reaches the server at. A different port, scheme or name counts as
  // another site, but the same origin in upper case is accepted.
  const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
  const struct {
    Headers headers;
    bool refused;
  } cases[] = {
      {{{"Origin", "http://attacker.example"}}, true},
      {{{"Origin", "http://127.0.0.1:" + std::to_string(server.port() + 1)}}, true},  // another port
      {{{"Origin", "https://127.0.0.1:" + std::to_string(server.port() + 1)}}, true},
      {{{"Origin", "http://localhost:" + std::to_string(server.port())}}, true},      // another name
      {{{"Origin", "null"}}, true},  // a sandboxed frame, a file, a data URL
      {{{"Sec-Fetch-Site", "cross-site"}}, true},
      {{{"Origin", own}, {"Sec-Fetch-Site", "cross-site"}}, true},
      {{{"Origin", "http://attacker.example"}, {"Sec-Fetch-Site", "same-origin"}}, true},
      // Without an Origin, the page's address tells where the post came from.
      {{{"Referer", "http://attacker.example/game/1"}}, true},
      {{{"Referer", "http://127.0.0.1:" + std::to_string(server.port() + 1) + "/"}}, true},
      {{{"Referer", "http://127.0.0.1." + std::to_string(server.port()) + ".attacker.example/"}}, true},
      {{{"Referer", "about:blank"}}, true},
      {{{"Origin", "http://attacker.example"}, {"Referer", own + "/"}}, true},
      {{}, false},  // scripts, curl, older browsers
      {{{"Origin", own}}, false},
      {{{"Origin", _upper(own)}}, false},
      {{{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}}, false},
      {{{"Referer", own + "/game/1?chyba=x#sheet"}}, false},
      {{{"Referer", _upper(own)}}, false},
      {{{"Sec-Fetch-Site", "same-origin"}}, false},
      {{{"Sec-Fetch-Site", "none"}}, false},
  };
  // Each case gets a game of its own, so a case that abandoned its game leaves nothing behind for
  // the next case's turn and undo.
  for (const auto& c : cases) {
    std::string trace;
    // A case with no headers gives an empty trace.
    for (const auto& [name, value] : c.headers) trace += name + ": " + value + "; ";
    SCOPED_TRACE(trace);
    const std::string entry = start_game(http, {"Eva", "Adam"}, 500);
    const std::string before = _rows();
    const std::vector<std::pair<std::string, FormFields>> posts = {
        {entry + "/turn", {{"value", "99999"}}},
        {entry + "/undo", {}},
        {entry + "/abandon", {}},
        {"/game", {{"player", "Mallory"}, {"player", "Trudy"}}},
    };
    // Sends turn, undo, abandon and new game in that order. When they are allowed, each one
    // redirects with 302.
    for (const auto& [path, fields] : posts) {
      const Response r = http.post_form(path, fields, c.headers);
      if (c.refused) {
        EXPECT_EQ(r.status, 403) << path << ": " << r.describe();
        EXPECT_NE(r.body.find(FOREIGN_WRITE), std::string::npos) << r.body;
      } else {
        EXPECT_EQ(r.status, 302) << path << ": " << r.describe();
      }
    }
    // A refusal must leave every stored row exactly as it was. An accepted case must show the new
    // game with Mallory and the earlier game as abandoned, which proves the abandon went through
    // after the turn and the undo.
    if (c.refused) {
      EXPECT_EQ(_rows(), before);
    } else {
      EXPECT_NE(_rows().find("Mallory"), std::string::npos);
      SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
      // Reads the status straight from the games table, with the id taken from the game's entry
      // path.
      SQLite::Statement status(db, "SELECT status FROM games WHERE id = ?");
      status.bind(1, game_id_of(entry));
      ASSERT_TRUE(status.executeStep());
      EXPECT_EQ(status.getColumn(0).getString(), "opuštěno");
    }
  }
  // Reading is no write: a page of another site may still link here.
  EXPECT_EQ(http.get("/", {{"Sec-Fetch-Site", "cross-site"}}).status, 200);
}

// The server is named through VELMO_HOST and must answer to its addresses, to localhost, to the
// machine's own name and to that configured name, all without regard to case or port. It must
// refuse any name that merely starts with, ends with or contains one of these.
TEST(OtherNames, OnlyTheServersOwnNamesAreServed) {
  ServerProcess server({.env = {{"VELMO_HOST", "velmo.lan"}}});
  const HttpClient http = server.client();
  // A started game gives the export real content, which makes the check that a refused export
  // leaks none of it meaningful.
  start_game(http, {"Eva"});
  const std::string machine = _machine_name();
  const std::string port = ":" + std::to_string(server.port());
  const struct {
    std::string host;
    bool served;
  } cases[] = {
      {"127.0.0.1" + port, true},
      {"127.0.0.1", true},
      {"192.168.1.20:8000", true},
      {"[::1]" + port, true},
      {"[fe80::1]", true},
      {"localhost" + port, true},
      {"LocalHost", true},
      {"localhost.", true},
      {machine, true},
      {_upper(machine) + port, true},
      {machine + ".local" + port, true},
      {"velmo.lan" + port, true},
      {"VELMO.LAN", true},
      {"rebind.attacker.example", false},
      {"rebind.attacker.example" + port, false},
      {"localhost.attacker.example", false},
      {"velmo.lan.attacker.example", false},
      {"x" + machine, false},
      {machine + "x.local", false},
      {machine + ".attacker.example", false},  // a rebinding page under a guessable name
      {machine + ".local.attacker.example", false},
      {machine + "." + machine, false},
      {"127.0.0.1.attacker.example", false},
      {"lan", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("Host: " + c.host);
    // The page, the export and a static file are checked alike, so the Host check has to come
    // before any route.
    for (const std::string path : {"/", "/export", "/static/style.css"}) {
      const Response r = http.get(path, {{"Host", c.host}});
      if (c.served) {
        EXPECT_EQ(r.status, 200) << path << ": " << r.describe();
      } else {
        // The refusal is 421 rather than 404, and its body points to the VELMO_HOST= setting so
        // that a person can add the name.
        EXPECT_EQ(r.status, 421) << path << ": " << r.describe();
        EXPECT_NE(r.body.find("VELMO_HOST="), std::string::npos) << r.body;
        // The database header must not appear, so a refused export cannot leak the file.
        EXPECT_EQ(r.body.find("SQLite format"), std::string::npos);
      }
    }
    const Response post = http.post_form("/game", {{"player", "Mallory"}}, {{"Host", c.host}});
    // Writes with a foreign Host are refused the same way, with 421 instead of the 403 that a
    // foreign Origin gets.
    EXPECT_EQ(post.status, c.served ? 302 : 421) << post.describe();
  }
}

// The machine's name in the home network's domains, as the router hands them
// out: the server runs as a machine of a common name, with a resolver
// configuration of its own (in a namespace; skipped where none can be made).
TEST(OtherNames, TheResolversSearchDomainsAreServedAndNothingThatMerelyBeginsWithThem) {
  if (under_wine()) GTEST_SKIP() << "not for Windows: the resolver configuration is a file of Unix systems";
  // Checks whether unshare can make user, mount and host-name namespaces here by running a
  // harmless command under them. A nonzero exit means they cannot be made.
  if (std::system("unshare -rmu true > /dev/null 2>&1") != 0) GTEST_SKIP() << "no namespace can be made here";
  TempDir dir;
  const auto conf = dir / "resolv.conf";
  // Lists two search domains, one written with a trailing dot and in mixed case, then a domain
  // line and a search line that is commented out. The cases show which of these lines count.
  std::ofstream(conf) << "nameserver 192.168.178.1\n"
                         "search fritz.box Home. # the router's\n"
                         "domain lan\n"
                         "; search commented.example\n";
  // Under unshare, $0 is the configuration file and $1 is the server. The host name and the bind
  // mount over /etc/resolv.conf exist only inside the namespace, and exec hands both of them to
  // the server.
  ServerProcess server({.args = {"-rmu", "sh", "-c",
                                 "hostname ubuntu && mount --bind \"$0\" /etc/resolv.conf && exec \"$1\"",
                                 conf.string(), velmo_executable().string()},
                        .env = {{"VELMO_HOST", "127.0.0.1"}},
                        .executable = "/usr/bin/unshare"});
  const HttpClient http = server.client();
  const struct {
    std::string host;
    bool served;
  } cases[] = {
      {"ubuntu", true},
      {"ubuntu.local", true},
      {"ubuntu.fritz.box:8000", true},
      {"UBUNTU.HOME", true},
      {"ubuntu.lan.", true},
      {"ubuntu.attacker.example", false},
      {"ubuntu.fritz.box.attacker.example", false},
      {"ubuntu.box", false},
      {"ubuntu.commented.example", false},
      {"fritz.box", false},
      {"other.fritz.box", false},
      {"ubuntufritz.box", false},
  };
  // Only the home page is checked here, because the earlier test already showed that every path
  // goes through the same Host check.
  for (const auto& c : cases) {
    const Response r = http.get("/", {{"Host", c.host}});
    EXPECT_EQ(r.status, c.served ? 200 : 421) << c.host << ": " << r.describe();
  }
}

// The same four headers must be on successes, errors, redirects, refusals, HEAD answers and the
// export.
TEST_F(OtherSites, EveryAnswerForbidsFramingAndTypeGuessing) {
  const std::string entry = start_game(http, {"Eva", "Adam"});
  const std::string game = std::to_string(game_id_of(entry));
  const struct {
    std::string what;
    Response answer;
  } cases[] = {
      {"a page", http.get(entry)},
      {"a fragment", http.get("/board/" + game + "/panel")},
      {"a static file", http.get("/static/style.css")},
      {"a missing page", http.get("/nowhere")},
      {"a missing static file", http.get("/static/nowhere.css")},
      {"a wrong method", http.get("/game")},
      {"a redirect", http.post_form(entry + "/turn", {{"value", "50"}})},
      {"a refusal", http.post_form(entry + "/turn", {{"value", "x"}})},
      {"the export", http.get("/export")},
      {"a HEAD answer", http.head("/")},
      {"a bad request", http.get("/game/%zz")},
      {"a write from another site", http.post_form(entry + "/undo", {}, {{"Origin", "http://attacker.example"}})},
      {"another name", http.get("/", {{"Host", "rebind.attacker.example"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.answer.describe());
    // A status of 0 would mean no answer arrived, and an empty header would then match nothing.
    EXPECT_NE(c.answer.status, 0);
    EXPECT_EQ(c.answer.header("X-Frame-Options"), "DENY");
    EXPECT_EQ(c.answer.header("Content-Security-Policy"), "frame-ancestors 'none'");
    EXPECT_EQ(c.answer.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(c.answer.header("Referrer-Policy"), "same-origin");
  }
}

// A database stamped with a schema newer than the server supports must turn each page into a 500.
// The page and the error output both say what to do.
TEST(FailingStore, The500PageSaysWhatAPersonCanDo) {
  const std::string newer =
      "Databáze je ve verzi 2, tahle aplikace umí 1. Nejspíš ji založila novější verze počitadla; "
      "aktualizuj, ať o data nepřijdeš.";
  ServerProcess server({.env = {{"VELMO_HOST", "127.0.0.1"}}});
  // Stamps version 2 through a temporary connection while the server is running. The connection
  // closes at the end of the statement, so the next request meets the new stamp.
  SQLite::Database(server.db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
      .exec("PRAGMA user_version = 2");
  for (const std::string path : {"/", "/stats"}) {
    const Response r = server.client().get(path);
    EXPECT_EQ(r.status, 500) << path << ": " << r.describe();
    EXPECT_NE(r.body.find(newer), std::string::npos) << r.body;
  }
  EXPECT_NE(server.err().find(newer), std::string::npos) << server.err();
}

// A disk that is full and one mounted read-only, each a small file system of
// the server's own (in a mount namespace) that already holds the database;
// skipped where the system makes no such namespace.
TEST(FailingStore, AFullOrReadOnlyDiskIsNamedOnThePage) {
  if (under_wine())
    GTEST_SKIP() << "not for Windows: the disks are Linux file systems, and the shell here would run the Linux build";
  if (std::system("unshare -rm true > /dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace can be made here";
  TempDir dir;
  const auto ready = dir / "ready.db";
  // Builds a database with its schema once. Each case copies it onto its small disk, so the server
  // finds an existing file there.
  storage::connect(ready.string());
  const struct {
    std::string what;
    std::string breaking;  // shell commands run on the mounted folder "$0"
    std::string said;
  } cases[] = {
      {"a full disk", "dd if=/dev/zero of=\"$0\"/filler bs=4k 2> /dev/null; true", "došlo místo"},
      {"a read-only disk", "mount -o remount,ro \"$0\"", "disk není připojený jen pro čtení"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto data = dir / "data";
    std::filesystem::create_directories(data);
    // Inside the namespace, $0 is the mount folder, $1 the ready database and $2 the server.
    // Because the tmpfs belongs to that namespace, the test's own data folder is never filled.
    const std::string script = "mount -t tmpfs -o size=256k velmo \"$0\" && cp \"$1\" \"$0\"/velmo.db && " +
                               c.breaking + " && exec \"$2\"";
    const std::string velmo = velmo_executable().string();
    ServerProcess server({.args = {"-rm", "sh", "-c", script, data.string(), ready.string(), velmo},
                          .env = {{"VELMO_HOST", "127.0.0.1"}, {"VELMO_DB", (data / "velmo.db").string()}},
                          .executable = "/usr/bin/unshare"});
    // Reading may still work; whatever fails says what to do.
    for (const std::string path : {"/", "/stats"}) {
      const Response r = server.client().get(path);
      // A page may still load from a broken disk. Only an answer that fails must be a 500 that
      // names the cause.
      if (r.status != 200) {
        EXPECT_EQ(r.status, 500) << path << ": " << r.describe();
        EXPECT_NE(r.body.find(c.said), std::string::npos) << r.body;
      }
    }
    // Starting a game is a write, so it has to fail on either disk, with the cause both on the
    // page and in the error output.
    const Response start = server.client().post_form("/game", {{"player", "Eva"}});
    EXPECT_EQ(start.status, 500) << start.describe();
    EXPECT_NE(start.body.find(c.said), std::string::npos) << start.body;
    EXPECT_NE(server.err().find(c.said), std::string::npos) << server.err();
  }
}

}  // namespace
