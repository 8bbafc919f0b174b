// web page model: the values that the entry page, the board and its panel all
// show of one game, shaped afresh for every request from what the handlers
// read of the store (web/app/stored_game.h). The model itself reaches no
// store: it takes the store's plain records (storage/games.h, included for
// them alone) and gives plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core.h"
#include "storage/games.h"
#include "web/app/templates.h"

namespace web {

inline constexpr std::size_t BOARD_ROUNDS = 15;  // the most rounds the score sheet holds

struct Cell {
  std::optional<std::int64_t> value;  // nothing: the seat has not played this round yet
  bool reset = false;                 // the zero that wiped the total
  bool struck = false;                // entered before that player's last wipe: no longer counts
  std::size_t position = 0;           // the turn's place in the log, from 0, when played
  std::optional<std::int64_t> was;    // the value before the table corrected it
};

struct SheetRow {
  std::int64_t round = 0;
  std::vector<Cell> cells;  // one per seat, in seat order
};

struct Sheet {
  std::vector<SheetRow> rows;  // newest round first, at most BOARD_ROUNDS
  std::int64_t hidden = 0;     // older rounds left out
};

// What the store holds of one game at one moment, as the handlers read it.
struct StoredGame {
  core::Game game;
  storage::GameRow row;
  std::vector<storage::Seat> seats;     // in seat order
  std::vector<std::int64_t> turn_ids;   // the stored turns' ids in log order, where the page offers corrections
  std::optional<std::int64_t> rematch;  // the next game of a finished one, once somebody started it
};

struct PageModel {
  core::Game game;
  storage::GameRow row;  // its id is the game's
  core::BySeat<std::int64_t> totals;
  Sheet sheet;
  core::BySeat<std::int64_t> streaks;
  std::vector<core::Standing> standings;
  std::string winner;   // the stored winner of a finished game, else empty
  std::string current;  // the player on turn; empty once there is a winner
  std::string address_key;
  std::vector<std::int64_t> turn_ids;  // the stored turns' ids in log order, where the page offers corrections
  std::optional<std::int64_t> rematch;
};

// The score sheet of the game: one row per round, newest first, at most
// `rounds` of them, with each seat's cell, the wiping zero marked and the
// turns before a wipe struck.
Sheet scoresheet(const core::Game& game, std::size_t rounds = BOARD_ROUNDS);
// Everything the pages show of one stored game; the winner is the row's, so
// it is named only once the game is finished. With the turns' ids (read with
// the game) every played cell leads to its correction.
// `rounds` is the most rounds its sheet holds.
PageModel page_model(StoredGame stored, std::size_t rounds = BOARD_ROUNDS);
// The seated players' names joined with ", ", as the lists of games show them.
std::string seated_names(const std::vector<storage::Seat>& seats);
// The current address texts joined with ",": the board reloads when it changes.
std::string address_key();

// The page model as template values (the keys above, plus what the sheet and
// the standings templates read, the number of stored turns `turns` and the
// newest turn `last_turn` with its `player`, `value` and `round`; in each
// cell `was`, the value before a correction, and `fix`, the turn's id for its
// correction where the model has the turns' ids; `tie` while
// a tie at the top makes another round, `abandoned` for an abandoned game,
// `running` for a game in play and `in_play` once it also has a turn, and
// `next`, the rematch, false before there is one).
Data model_data(const PageModel& model);

}  // namespace web
