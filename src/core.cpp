#include "core.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace core {

namespace {

using Int = std::int64_t;

// Checks a seating before a game is built from it: emptiness first, then equal names.
std::vector<std::string> _checked(std::vector<std::string> names) {
  if (names.empty()) throw RulesError("Hra potřebuje alespoň jednoho hráče.");
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (std::find(names.begin(), it, *it) != it) throw RulesError("Jména hráčů musí být unikátní.");
  }
  return names;
}

Int* _total_of(BySeat<Int>& totals, const std::string& player) {
  auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& e) { return e.first == player; });
  return it == totals.end() ? nullptr : &it->second;
}

// Highest total first; equal totals keep seat order.
BySeat<Int> _by_total(BySeat<Int> totals) {
  std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return totals;
}

}  // namespace

LocalTime local_now() {
  using namespace std::chrono;
  const auto now = Clock::now();
  const auto second = floor<seconds>(now);
  const std::time_t t = Clock::to_time_t(second);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);  // unlike mktime, reads the zone only on its first call
#endif
  const year_month_day date{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                            day{static_cast<unsigned>(local.tm_mday)}};
  return local_days{date} + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec} + (now - second);
}

bool holds(std::int64_t points) { return points >= -MOST_POINTS && points <= MOST_POINTS; }

std::int64_t add_to_total(std::int64_t total, std::int64_t value) {
  Int sum = 0;
  if (!__builtin_add_overflow(total, value, &sum)) return sum;
  return value > 0 ? std::numeric_limits<Int>::max() : std::numeric_limits<Int>::min();
}

std::int64_t total_after(std::int64_t total, std::int64_t value, bool wipe) {
  return wipe ? 0 : add_to_total(total, value);
}

std::int64_t place_among(const std::vector<std::int64_t>& totals, std::int64_t total) {
  return 1 + std::count_if(totals.begin(), totals.end(), [total](std::int64_t other) { return other > total; });
}

EndsEarlier::EndsEarlier(std::int64_t round)
    : RulesError("Po této opravě by hra skončila už po " + std::to_string(round) +
                 ". kole, před tahy, které jsou zapsané potom. Nic se nezměnilo."),
      round_(round) {}

Game::Game(std::vector<std::string> names, std::int64_t final_score, std::vector<Turn> turns)
    : names_(_checked(std::move(names))), final_score_(final_score), turns_(std::move(turns)) {}

std::string Game::first() const { return names_.front(); }

std::string Game::current_player() const { return names_[turns_.size() % names_.size()]; }

std::int64_t round_after(std::size_t turns, std::size_t seats) { return static_cast<std::int64_t>(turns / seats) + 1; }

std::int64_t Game::round_number() const { return round_after(turns_.size(), names_.size()); }

bool Game::round_complete() const { return !turns_.empty() && turns_.size() % names_.size() == 0; }

// A winner is only declared once everybody has played the round.
std::string Game::winner() const { return round_complete() ? check_win() : std::string(); }

bool Game::finished() const { return !winner().empty(); }

bool Game::tied_at_top() const {
  const std::size_t played = turns_.size() - turns_.size() % names_.size();
  if (played == 0) return false;
  const Game at_round_end(names_, final_score_, std::vector<Turn>(turns_.begin(), turns_.begin() + played));
  if (!at_round_end.check_win().empty()) return false;  // won: no further round
  // Somebody reached the target and nobody won: the best share the top.
  const auto totals = at_round_end.totals();
  return std::any_of(totals.begin(), totals.end(), [&](const auto& entry) { return entry.second >= final_score_; });
}

std::vector<Turn> Game::turns_of(const std::string& player) const {
  std::vector<Turn> own;
  std::copy_if(turns_.begin(), turns_.end(), std::back_inserter(own), [&](const Turn& t) { return t.player == player; });
  return own;
}

BySeat<std::int64_t> Game::totals() const {
  BySeat<Int> result;
  for (const auto& name : names_) result.emplace_back(name, 0);
  for (const auto& turn : turns_) {
    Int* total = _total_of(result, turn.player);
    if (total == nullptr) continue;  // a turn of nobody seated counts for nobody
    *total = total_after(*total, turn.value, turn.reset);
  }
  return result;
}

// Zeros in a row since the player's last wipe or last non-zero score.
std::int64_t Game::zero_streak(const std::string& player) const {
  Int streak = 0;
  for (auto it = turns_.rbegin(); it != turns_.rend(); ++it) {
    if (it->player != player) continue;
    if (it->reset || it->value != 0) break;
    ++streak;
  }
  return streak;
}

bool Game::_wipes(const std::string& player, std::int64_t value) const {
  return value == 0 && zero_streak(player) >= ZEROS_TO_RESET - 1;
}

void Game::_check_room(const std::string& player, std::int64_t value, bool reset) const {
  if (!holds(value)) throw PointsOutOfRange();
  if (reset) return;
  BySeat<Int> now = totals();
  Int total = 0;
  if (__builtin_add_overflow(*_total_of(now, player), value, &total) || !holds(total)) throw PointsOutOfRange();
}

TurnResult Game::add_score(std::int64_t value) {
  if (finished()) throw GameOver();
  std::string player = current_player();
  bool reset = _wipes(player, value);
  _check_room(player, value, reset);
  Turn turn{std::move(player), round_number(), value, reset, local_now()};
  turns_.push_back(turn);
  return TurnResult{std::move(turn), reset, winner()};
}

std::optional<Turn> Game::undo() {
  if (turns_.empty()) return std::nullopt;
  Turn last = std::move(turns_.back());
  turns_.pop_back();
  return last;
}

// The corrected log is entered anew, turn by turn, as if it had been played so:
// a wipe depends on the zeros before it, and a win ends the game at its round.
Game Game::corrected(std::size_t position, std::int64_t value) const {
  if (position >= turns_.size()) throw std::out_of_range("no turn at " + std::to_string(position));
  Game replay(names_, final_score_);
  for (std::size_t k = 0; k < turns_.size(); ++k) {
    if (replay.finished()) throw EndsEarlier(replay.round_number() - 1);
    Turn turn = turns_[k];
    if (k == position) turn.value = value;
    turn.reset = replay._wipes(turn.player, turn.value);
    if (k >= position) replay._check_room(turn.player, turn.value, turn.reset);  // the totals it moves
    replay.turns_.push_back(std::move(turn));
  }
  return replay;
}

// The single highest total at or above the target; a shared top means nobody yet.
std::string Game::check_win() const {
  BySeat<Int> qualified;
  for (auto& entry : totals()) {
    if (entry.second >= final_score_) qualified.push_back(std::move(entry));
  }
  qualified = _by_total(std::move(qualified));
  if (qualified.empty()) return {};
  if (qualified.size() > 1 && qualified[1].second == qualified[0].second) return {};
  return qualified[0].first;
}

std::vector<Standing> Game::standings() const {
  std::vector<Standing> result;
  for (auto& [name, total] : _by_total(totals())) {
    result.push_back(Standing{static_cast<Int>(result.size()) + 1, std::move(name), total});
  }
  return result;
}

// Rounds are cut from the log by position, n turns each; the last may be partial.
std::vector<Round> Game::rounds() const {
  std::vector<Round> result;
  for (std::size_t start = 0; start < turns_.size(); start += names_.size()) {
    Round round{static_cast<Int>(result.size()) + 1, {}};
    for (const auto& name : names_) round.turns.emplace_back(name, std::nullopt);
    std::size_t end = std::min(turns_.size(), start + names_.size());
    for (std::size_t k = start; k < end; ++k) {
      for (auto& [name, slot] : round.turns) {
        if (name == turns_[k].player) slot = turns_[k];
      }
    }
    result.push_back(std::move(round));
  }
  return result;
}

}  // namespace core
