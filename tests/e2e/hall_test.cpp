// The hall of fame and the database download, through the real server: what
// the page shows after games played over HTTP, and that the download is a
// faithful copy whose temporary folder never outlives the request. Also the
// other looks back: a player's page and the evening on the idle board.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game_steps.h"
#include "http_client.h"
#include "program_folders.h"
#include "server_process.h"
#include "storage.h"
#include "temp_dir.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::string NBSP = "\u00a0";

std::tm _today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Today as the pages write dates: "5. 1. 2026".
std::string _today_czech() {
  const std::tm t = _today();
  return std::to_string(t.tm_mday) + ". " + std::to_string(t.tm_mon + 1) + ". " + std::to_string(t.tm_year + 1900);
}

std::string _today_iso() {
  const std::tm t = _today();
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &t);
  return text;
}

// Starts a game over HTTP and enters `values` turn by turn; gives the game's id.
std::int64_t _play(const HttpClient& client, const std::vector<std::string>& names, std::int64_t target,
                   const std::vector<std::int64_t>& values = {}) {
  const std::string entry = start_game(client, names, target);
  post_turns(client, entry, values);
  return game_id_of(entry);
}

// Page text as a reader sees it: tags dropped, the five references undone,
// white-space runs made one space.
std::string _text(const std::string& html) {
  std::string plain;
  bool in_tag = false;
  for (const char c : html) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) plain += c;
  }
  for (const auto& [entity, ch] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}}) {
    for (auto at = plain.find(entity); at != std::string::npos; at = plain.find(entity, at + ch.size()))
      plain.replace(at, entity.size(), ch);
  }
  std::string out;
  for (const char c : plain) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (!space) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The markup between `open` and the next `close`, or nothing.
std::optional<std::string> _between(const std::string& html, const std::string& open, const std::string& close) {
  const auto start = html.find(open);
  if (start == std::string::npos) return std::nullopt;
  const auto end = html.find(close, start);
  if (end == std::string::npos) return std::nullopt;
  return html.substr(start, end - start);
}

// The record card of that class, as markup.
std::optional<std::string> _record(const std::string& html, const std::string& kind) {
  return _between(html, "<section class=\"record " + kind + "\">", "</section>");
}

// The data rows of the table of that class, each as the texts of its cells;
// the row that says the table is empty is no data row.
Rows _rows(const std::string& html, const std::string& table) {
  const auto markup = _between(html, "<table class=\"table " + table + "\">", "</table>");
  EXPECT_TRUE(markup) << "no table " << table;
  Rows rows;
  const auto body = _between(markup.value_or(""), "<tbody>", "</tbody>");
  const std::string text = body.value_or("");
  for (auto at = text.find("<tr>"); at != std::string::npos; at = text.find("<tr>", at + 1)) {
    const std::string row = text.substr(at, text.find("</tr>", at) - at);
    std::vector<std::string> cells;
    for (auto cell = row.find("<td"); cell != std::string::npos; cell = row.find("<td", cell + 1))
      cells.push_back(_text(row.substr(cell, row.find("</td>", cell) - cell)));
    rows.push_back(cells);
  }
  return rows;
}

TEST(HallOfFame, EmptyDatabaseShowsNoRecordsAndEmptyTables) {
  ServerProcess server;
  const Response page = server.client().get("/stats");
  ASSERT_EQ(page.status, 200) << page.describe();
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  for (const char* kind : {"best-turn", "best-score", "fastest"}) EXPECT_FALSE(_record(page.body, kind)) << kind;
  EXPECT_EQ(_rows(page.body, "careers"), Rows{});
  EXPECT_EQ(_rows(page.body, "games"), Rows{});
  EXPECT_NE(page.body.find("Síň slávy"), std::string::npos);
}

TEST(HallOfFame, ShowsRecordHoldersCareersAndLatestGames) {
  ServerProcess server;
  const HttpClient client = server.client();
  const std::string bob = "<b>Bob</b> & 'co\"";
  // Ana's third zero wipes her 200; Bob reaches 350 in round 4 and wins.
  const auto won = _play(client, {"Ana", bob}, 300, {200, 100, 0, 150, 0, 0, 0, 100});
  const auto abandoned = _play(client, {"Ana", "Cyril"}, 1000, {950});
  ASSERT_EQ(client.post_form("/game/" + std::to_string(abandoned) + "/abandon", {}).status, 302);
  const auto running = _play(client, {"Dana"}, 10000, {10});

  const Response page = client.get("/stats");
  ASSERT_EQ(page.status, 200) << page.describe();
  EXPECT_EQ(page.body.find("<b>Bob"), std::string::npos) << "a name went into the page as markup";
  const std::string today = _today_czech();

  struct Expected {
    std::string kind, text;
    std::int64_t game;
  };
  for (const Expected& record :
       {Expected{"best-turn", "Nejlepší tah 950 Ana hra č. 2 · " + today, abandoned},
        Expected{"best-score", "Nejvyšší konečné skóre 350 " + bob + " hra č. 1 · " + today, won},
        Expected{"fastest", "Nejrychlejší výhra 4 kola " + bob + " hra č. 1 · " + today, won}}) {
    SCOPED_TRACE(record.kind);
    const auto card = _record(page.body, record.kind);
    ASSERT_TRUE(card);
    EXPECT_EQ(_text(*card), record.text);
    EXPECT_NE(card->find("href=\"/game/" + std::to_string(record.game) + "\""), std::string::npos) << *card;
  }

  // Bob: 350 points in 4 turns is 87.5 a turn; Ana: 200 in 4 turns, one wipe.
  // Cyril and Dana have finished nothing and are left out.
  EXPECT_EQ(_rows(page.body, "careers"), (Rows{{bob, "1", "1", "100" + NBSP + "%", "1,0", "88", "0"},
                                               {"Ana", "1", "0", "0" + NBSP + "%", "2,0", "50", "1"}}));

  EXPECT_EQ(_rows(page.body, "games"),
            (Rows{{"č. 3", "10" + NBSP + "000", "probíhá", today, "–", "–", "1", "1"},
                  {"č. 2", "1" + NBSP + "000", "opuštěno", today, today, "–", "2", "1"},
                  {"č. 1", "300", "dohráno", today, today, bob, "2", "8"}}));
  EXPECT_NE(page.body.find("href=\"/game/" + std::to_string(running) + "\""), std::string::npos);
}

// The href of the first link in `html` that reads `name`, or nothing.
std::optional<std::string> _link_to(const std::string& html, const std::string& name) {
  for (auto at = html.find("<a href=\""); at != std::string::npos; at = html.find("<a href=\"", at + 1)) {
    const auto href = at + 9, inner = html.find('>', href) + 1;
    if (_text(html.substr(inner, html.find("</a>", inner) - inner)) == name)
      return html.substr(href, html.find('"', href) - href);
  }
  return std::nullopt;
}

TEST(PlayerPage, FiguresAreTheHallsAndGamesComeNewestFirstInPagesOfFifty) {
  ServerProcess server;
  const HttpClient client = server.client();
  const std::string bob = "<b>Bob</b> & 'co\"";
  // Ana's third zero wipes her 200; Bob reaches 350 in round 4 and wins; then Ana alone, fifty times.
  _play(client, {"Ana", bob}, 300, {200, 100, 0, 150, 0, 0, 0, 100});
  const auto abandoned = _play(client, {"Ana", "Cyril"}, 1000, {950});
  ASSERT_EQ(client.post_form("/game/" + std::to_string(abandoned) + "/abandon", {}).status, 302);
  for (int i = 0; i < 50; ++i) _play(client, {"Ana"}, 100, {40 + i, 100});

  const std::string hall = client.get("/stats").body;
  const auto ana = _link_to(hall, "Ana");
  ASSERT_TRUE(ana) << "Ana's name in the hall leads to her page";
  const auto bob_link = _link_to(hall, bob);
  ASSERT_TRUE(bob_link);
  EXPECT_EQ(_link_to(_record(hall, "best-score").value_or(""), bob), bob_link);
  EXPECT_EQ(_link_to(_record(hall, "best-turn").value_or(""), "Ana"), ana);
  EXPECT_EQ(_link_to(_record(hall, "fastest").value_or(""), "Ana"), ana) << "two rounds alone";

  const Response page = client.get(*ana);
  ASSERT_EQ(page.status, 200) << page.describe();
  EXPECT_NE(page.body.find("<h1>Ana</h1>"), std::string::npos);
  Rows career;
  for (auto row : _rows(hall, "careers"))
    if (row.front() == "Ana") career.push_back(Rows::value_type(row.begin() + 1, row.end()));
  EXPECT_EQ(_rows(page.body, "careers"), career) << "her figures as the careers table has them";
  ASSERT_EQ(career.size(), 1u);
  EXPECT_EQ(career.front().front(), "51");

  const std::string today = _today_czech();
  const Rows first = _rows(page.body, "games");
  ASSERT_EQ(first.size(), 50u);
  EXPECT_EQ(first.front(), (Rows::value_type{"č. 52", today, "100", "1.", "189", "Ana"})) << "the newest first";
  EXPECT_EQ(first.back().front(), "č. 3");
  EXPECT_NE(page.body.find("svg class=\"chart\""), std::string::npos) << "her final totals over time";
  const auto older = page.body.find("strana=2");
  ASSERT_NE(older, std::string::npos);

  const Response second = client.get(*ana + "?strana=2");
  ASSERT_EQ(second.status, 200) << second.describe();
  EXPECT_EQ(_rows(second.body, "games"), (Rows{{"č. 2", today, "1" + NBSP + "000", "opuštěno", "950", "–"},
                                               {"č. 1", today, "300", "2.", "0", bob}}));
  EXPECT_EQ(_link_to(second.body, bob), bob_link) << "the winner's name leads to his page";
  EXPECT_NE(second.body.find("strana=1"), std::string::npos);
  EXPECT_EQ(second.body.find("strana=3"), std::string::npos);

  EXPECT_EQ(client.get(*ana + "?strana=3").status, 404) << "past the last page";
  // (page - 1) × 50 wraps round to 34 here, which is within her games.
  EXPECT_EQ(client.get(*ana + "?strana=368934881474191034").status, 404) << "far past the last page";
  EXPECT_EQ(client.get(*ana + "?strana=abc").status, 400);
  EXPECT_EQ(client.get(*ana + "?strana=0").status, 400);
  EXPECT_EQ(client.get("/player/999").status, 404);
  EXPECT_EQ(client.get("/player/abc").status, 404);
}

// The id of the player of that name in the database file; 0 for none.
std::int64_t _player_id(SQLite::Database& db, const std::string& name) {
  SQLite::Statement query(db, "SELECT id FROM players WHERE name = ?");
  query.bind(1, name);
  return query.executeStep() ? query.getColumn(0).getInt64() : 0;
}

// Without a running game the board shows tonight: every player of the games
// finished this evening with games, wins, best turn and points, the most wins
// first. A game that ended two days ago is not tonight's, and the board keeps
// its codes and follows the next game.
TEST(Evening, IdleBoardListsTonightsPlayersAndFollowsTheNextGame) {
  ServerProcess server({.env = {{"VELMO_HOST", "192.0.2.7"}}});
  const HttpClient client = server.client();
  EXPECT_EQ(client.get("/board").body.find("class=\"table evening\""), std::string::npos) << "no game yet tonight";

  _play(client, {"Ana", "Bob"}, 100, {150, 50});
  _play(client, {"Ana", "Bob"}, 100, {120, 90});
  _play(client, {"Bob", "Cyril"}, 100, {1200, 0});
  const std::int64_t before = _play(client, {"Dana", "Ana"}, 100, {500, 10});
  SQLite::Database db = storage::connect((server.folder() / "velmo.db").string());
  {
    SQLite::Statement ended(db, "SELECT finished_at FROM games WHERE id = ?");
    ended.bind(1, before);
    ASSERT_TRUE(ended.executeStep());
    SQLite::Statement back(db, "UPDATE games SET finished_at = ? WHERE id = ?");
    back.bind(1, storage::stored_time(storage::parse_stored_time(ended.getColumn(0).getString()) - std::chrono::days{2}));
    back.bind(2, before);
    ASSERT_EQ(back.exec(), 1);
  }

  const Response idle = client.get("/board");
  ASSERT_EQ(idle.status, 200) << idle.describe();
  EXPECT_EQ(_rows(idle.body, "evening"), (Rows{{"Ana", "2", "2", "150", "270"},
                                               {"Bob", "3", "1", "1" + NBSP + "200", "1" + NBSP + "340"},
                                               {"Cyril", "1", "0", "0", "0"}}));
  const std::string evening = _between(idle.body, "<table class=\"table evening\">", "</table>").value_or("");
  EXPECT_NE(evening.find("<caption>Dnešní večer</caption>"), std::string::npos) << evening;
  for (const std::string name : {"Ana", "Bob", "Cyril"})
    EXPECT_EQ(_link_to(evening, name), "/player/" + std::to_string(_player_id(db, name))) << name;
  EXPECT_NE(idle.body.find("<svg class=\"qr\""), std::string::npos) << "the codes to join stay";

  const std::int64_t next = game_id_of(start_game(client, {"Cyril", "Ana"}));
  const Response follow = client.get("/board");
  EXPECT_EQ(follow.status, 302) << follow.describe();
  EXPECT_EQ(follow.header("Location"), "/board/" + std::to_string(next));
}

// Each player's rivals: the games of every pairing among the finished ones and
// how often the page's player placed better by final total, whose newest
// meeting first. A tie places neither better, a wipe counts by what was left,
// and a player merged into another brings their games along.
TEST(PlayerPage, RivalsCountGamesTogetherAndPlacesAhead) {
  ServerProcess server;
  const HttpClient client = server.client();
  _play(client, {"Ana", "Bob", "Cyril"}, 100, {50, 50, 150});              // Ana and Bob tie behind Cyril
  _play(client, {"Bob", "Ana"}, 100, {90, 10, 0, 10, 0, 10, 0, 10, 20, 70});  // Bob's 90 wiped: 20 to Ana's 110
  _play(client, {"Ana", "Bobík"}, 100, {30, 120});                          // Bobík is Bob, merged below
  _play(client, {"Ana", "Dana"}, 100, {40});                                // still running
  const std::int64_t left = _play(client, {"Ana", "Emil"}, 100, {60, 20});
  ASSERT_EQ(client.post_form("/game/" + std::to_string(left) + "/abandon", {}).status, 302);
  _play(client, {"Cyril", "Ana"}, 100, {10, 150});

  SQLite::Database db = storage::connect((server.folder() / "velmo.db").string());
  const std::int64_t bobik = _player_id(db, "Bobík");
  storage::merge_players(db, bobik, _player_id(db, "Bob"));

  const struct {
    std::string player;
    Rows rivals;
  } cases[] = {
      {"Ana", {{"Cyril", "2", "1"}, {"Bob", "3", "1"}}},
      {"Bob", {{"Ana", "3", "1"}, {"Cyril", "1", "0"}}},
      {"Cyril", {{"Ana", "2", "1"}, {"Bob", "1", "1"}}},
      {"Dana", {}},  // a running game meets nobody yet
  };
  for (const auto& c : cases) {
    const Response page = client.get("/player/" + std::to_string(_player_id(db, c.player)));
    ASSERT_EQ(page.status, 200) << c.player << page.describe();
    EXPECT_EQ(_rows(page.body, "rivals"), c.rivals) << c.player;
    const std::string table = _between(page.body, "<table class=\"table rivals\">", "</table>").value_or("");
    for (const auto& row : c.rivals)
      EXPECT_EQ(_link_to(table, row.front()), "/player/" + std::to_string(_player_id(db, row.front()))) << c.player;
  }
  EXPECT_EQ(client.get("/player/" + std::to_string(bobik)).status, 404) << "merged away";
}

// Finished games of Eva and Jan, written straight into the file in one go.
void _insert_won_games(SQLite::Database& db, int first, int count) {
  SQLite::Transaction together(db);
  for (int game = first; game < first + count; ++game) {
    const std::string id = std::to_string(game);
    db.exec("INSERT INTO games VALUES (" + id + ", 100, 'dohráno', 1, '2026-08-12T19:00:00', NULL)");
    db.exec("INSERT INTO game_players VALUES (" + id + ", 1, 0), (" + id + ", 2, 1)");
    db.exec("INSERT INTO turns (game_id, player_id, round, value, at) VALUES (" + id + ", 1, 1, 60, 'x'), (" + id +
            ", 2, 1, 50, 'x'), (" + id + ", 1, 2, 60, 'x'), (" + id + ", 2, 2, 10, 'x')");
  }
  together.commit();
}

// What a hall of fame shows of games 1 to `newest`, each laid out by
// _insert_won_games as won by Eva: 60 and 60 against Jan's 50 and 10, four turns.
struct HallPicture {
  Rows careers, games;
};
HallPicture _hall_of(int newest) {
  HallPicture picture;
  const std::string n = std::to_string(newest);
  picture.careers = {{"Eva", n, n, "100" + NBSP + "%", "1,0", "60", "0"}, {"Jan", n, "0", "0" + NBSP + "%", "2,0", "30", "0"}};
  for (int game = newest; game > std::max(0, newest - 20); --game)
    picture.games.push_back({"č. " + std::to_string(game), "100", "dohráno", "Eva", "2", "4"});
  return picture;
}

// Creates won games in a database file from a thread of its own, one each
// time it is asked; stops and is joined when it goes away, on every path.
class GameWriter {
 public:
  GameWriter(const std::string& file, int first) : thread_([this, file, first] { _run(file, first); }) {}
  ~GameWriter() {
    stop_ = true;
    ask();
    thread_.join();
  }
  GameWriter(const GameWriter&) = delete;
  GameWriter& operator=(const GameWriter&) = delete;

  void ask() {
    ++asked_;
    asked_.notify_one();
  }
  // Why the writer gave up; empty while it writes.
  std::string error() {
    const std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  void _run(const std::string& file, int first) {
    try {
      SQLite::Database db(file, SQLite::OPEN_READWRITE, 5000);
      for (int created = 0;; ++created) {
        asked_.wait(created);
        if (stop_) return;
        _insert_won_games(db, first + created, 1);
      }
    } catch (const std::exception& e) {
      const std::lock_guard lock(mutex_);
      error_ = e.what();
    }
  }

  std::atomic<int> asked_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string error_;
  std::thread thread_;  // last, so it starts once the members above are made
};

// The page reads all it shows in one picture of the file: a game created
// while it is being read is in it whole (its seats and turns in the games
// list, its result in both players' careers) or not at all. A writer of its
// own creates a game as each request is sent, so the two meet; three hundred
// games make each reading long enough to be met.
TEST(HallOfFame, StaysWholeWhileGamesAreCreated) {
  constexpr std::size_t PICTURES = 100;  // answers, each with a newer game than the one before
  TempDir dir;
  const std::string file = (dir / "velmo.db").string();
  {
    SQLite::Database db = storage::connect(file);
    db.exec("INSERT INTO players (id, name, key, created_at) VALUES (1, 'Eva', 'eva', 'x'), (2, 'Jan', 'jan', 'x')");
    _insert_won_games(db, 1, 300);
  }
  ServerProcess server({.env = {{"VELMO_HOST", "127.0.0.1"}, {"VELMO_DB", file}}});
  GameWriter writer(file, 301);
  const HttpClient client = server.client();
  std::set<int> newest_seen;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int read = 0; newest_seen.size() < PICTURES && std::chrono::steady_clock::now() < give_up &&
                     !::testing::Test::HasFailure();
       ++read) {
    writer.ask();
    const Response page = client.get("/stats");
    ASSERT_EQ(page.status, 200) << page.describe();
    HallPicture shown{_rows(page.body, "careers"), _rows(page.body, "games")};
    ASSERT_FALSE(shown.games.empty());
    const int newest = std::stoi(shown.games.front().front().substr(std::string("č. ").size()));
    for (auto& row : shown.games) row = {row.at(0), row.at(1), row.at(2), row.at(5), row.at(6), row.at(7)};  // no dates
    const HallPicture whole = _hall_of(newest);
    EXPECT_EQ(shown.games, whole.games) << "answer " << read;
    EXPECT_EQ(shown.careers, whole.careers) << "answer " << read << " lists game " << newest << " as the newest";
    newest_seen.insert(newest);
  }
  EXPECT_EQ(writer.error(), "");
  EXPECT_EQ(newest_seen.size(), PICTURES) << "games were created between the answers";
}

TEST(HallOfFame, ListsTheTwentyNewestGames) {
  ServerProcess server;
  // A turn in each, so the next start is a game of its own, not a second tap on this one.
  for (int i = 0; i < 22; ++i) _play(server.client(), {"Eva"}, 100, {10});
  const Rows games = _rows(server.client().get("/stats").body, "games");
  ASSERT_EQ(games.size(), 20u);
  EXPECT_EQ(games.front().front(), "č. 22");
  EXPECT_EQ(games.back().front(), "č. 3");
}

// Every table's rows, and the schema, as text, to compare two database files.
std::map<std::string, std::vector<std::string>> _contents(const std::filesystem::path& file) {
  SQLite::Database db(file.string());
  std::map<std::string, std::vector<std::string>> contents;
  SQLite::Statement schema(db, "SELECT type, name, sql, name FROM sqlite_master ORDER BY type, name");
  std::vector<std::string> tables;
  while (schema.executeStep()) {
    contents["(schema)"].push_back(schema.getColumn(0).getString() + " " + schema.getColumn(1).getString() + ": " +
                                   schema.getColumn(2).getString());
    if (schema.getColumn(0).getString() == "table") tables.push_back(schema.getColumn(1).getString());
  }
  for (const auto& table : tables) {
    SQLite::Statement rows(db, "SELECT * FROM \"" + table + "\" ORDER BY rowid");
    auto& out = contents[table];
    while (rows.executeStep()) {
      std::string row;
      for (int i = 0; i < rows.getColumnCount(); ++i)
        row += (rows.getColumn(i).isNull() ? "NULL" : "'" + rows.getColumn(i).getString() + "'") + "|";
      out.push_back(row);
    }
  }
  return contents;
}

// A server whose temporary folder is watched, so that whatever an export
// leaves behind shows. A file too large for the server's size limit fails to
// write instead of killing it (SIGXFSZ ignored, inherited).
class Export : public ::testing::Test {
 protected:
  Export() {
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    server_.emplace(ServerOptions{.env = folders_.env()});
    std::signal(SIGXFSZ, previous);
    folders_.remember_temp();
  }

  // Downloads the database into the test's folder and checks the answer's headers.
  std::filesystem::path download(const std::string& name) {
    const Response answer = server_->client().get("/export");
    EXPECT_EQ(answer.status, 200) << answer.describe();
    EXPECT_EQ(answer.header("Content-Type"), "application/vnd.sqlite3");
    EXPECT_EQ(answer.header("Content-Disposition"), "attachment; filename=\"velmo-" + _today_iso() + ".db\"");
    EXPECT_EQ(answer.header("Cache-Control"), "no-store");
    const auto file = files_ / name;
    std::ofstream(file, std::ios::binary) << answer.body;
    return file;
  }

  void expect_no_leftovers() {
    EXPECT_EQ(folders_.new_in_temp(), std::vector<std::filesystem::path>{}) << "left in the temporary folder";
  }

  ProgramFolders folders_;
  TempDir files_;
  std::optional<ServerProcess> server_;
};

TEST_F(Export, DownloadIsACopyOfTheLiveDatabase) {
  expect_no_leftovers();
  // Before any game: the schema, the stamp and empty tables.
  const auto empty = download("empty.db");
  expect_no_leftovers();
  EXPECT_EQ(SQLite::Database(empty.string()).execAndGet("PRAGMA user_version").getInt(), 1);
  EXPECT_EQ(_contents(empty), _contents(server_->db_path()));
  for (const auto& [table, rows] : _contents(empty)) {
    if (table != "(schema)") {
      EXPECT_EQ(rows, std::vector<std::string>{}) << table;
    }
  }

  const HttpClient client = server_->client();
  _play(client, {"Ana", "Bob"}, 100, {60, 30, 0, 0, 0, 0, 0, 80});  // Ana wiped, Bob wins
  _play(client, {"Bob", "Cyril", "Ana"}, 10000, {-5, 400});
  const auto full = download("full.db");
  expect_no_leftovers();
  EXPECT_EQ(SQLite::Database(full.string()).execAndGet("PRAGMA user_version").getInt(), 1);
  const auto copied = _contents(full);
  EXPECT_EQ(copied, _contents(server_->db_path()));
  EXPECT_EQ(copied.at("turns").size(), 10u);
}

TEST_F(Export, FailedCopyAnswers500AndLeavesNothingBehind) {
  const auto copy_size = std::filesystem::file_size(download("before.db"));
  // A write makes that copy out of date, even while its answer is still on its
  // way out: the next download has to make a copy of its own.
  start_game(server_->client(), {"Eva", "Jan"});

  // No room for the copy: the server may write files only up to half its size
  // (the soft limit alone, so that it can be lifted again). The limit holds for
  // the log beside the database too, which every request appends to: it is
  // started over first, so that the request's own writes stay far below it.
  SQLite::Database(server_->db_path().string(), SQLite::OPEN_READWRITE).exec("PRAGMA wal_checkpoint(TRUNCATE)");
  rlimit previous{};
  ASSERT_EQ(prlimit(server_->pid(), RLIMIT_FSIZE, nullptr, &previous), 0);
  const rlimit small{copy_size / 2, previous.rlim_max};
  ASSERT_EQ(prlimit(server_->pid(), RLIMIT_FSIZE, &small, nullptr), 0);
  const Response full = server_->client().get("/export");
  EXPECT_EQ(full.status, 500) << full.describe();
  expect_no_leftovers();
  ASSERT_EQ(prlimit(server_->pid(), RLIMIT_FSIZE, &previous, nullptr), 0);

  // The trouble is the temporary folder's, and the page says so, not the
  // database disk's. (The Windows program's temporary folder is the Wine
  // user's, named its own way and not to be moved away.)
  if (!under_wine()) {
    EXPECT_NE(full.body.find("v dočasné složce " + folders_.temp().string() + ":"), std::string::npos) << full.body;
    EXPECT_EQ(full.body.find("disku s databází"), std::string::npos) << full.body;
    const auto moved = folders_.temp().string() + ".away";
    std::filesystem::rename(folders_.temp(), moved);
    const Response missing = server_->client().get("/export");
    std::filesystem::rename(moved, folders_.temp());
    EXPECT_EQ(missing.status, 500) << missing.describe();
    EXPECT_NE(missing.body.find("v dočasné složce " + folders_.temp().string() + ": složka neexistuje"), std::string::npos)
        << missing.body;
  }

  {
    // A writer holds the database longer than the server waits (the request
    // fails already on opening the connection, which writes the stamp).
    SQLite::Database holder(server_->db_path().string(), SQLite::OPEN_READWRITE);
    holder.exec("BEGIN EXCLUSIVE");
    const Response locked = server_->client().get("/export");
    EXPECT_EQ(locked.status, 500) << locked.describe();
    expect_no_leftovers();
  }

  download("after.db");  // the server goes on serving
  expect_no_leftovers();
}

}  // namespace
