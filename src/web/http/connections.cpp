/*
 * Tracks the server's open connections by number, as a service of the io_context. join limits each
 * address to a share of the cap and leave gives that place back. waiting and busy record what a
 * connection waits for and bump its turn. make_room and expire pick waiting connections to close.
 * A close goes through the connection's own post function and runs only if the turn has not
 * changed since, so a connection that has moved on is kept.
 */
#include "web/http/connections.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace web {

Connections::Connections(asio::execution_context& context) : asio::execution_context::service(context) {}

void Connections::limit(std::size_t cap) {
  const std::lock_guard held(lock_);
  // A cap of 1024 gives each address 256 connections; a cap below 8 still gives 1.
  share_ = std::max<std::size_t>(cap / 4, 1);
}

std::optional<std::uint64_t> Connections::join(const asio::ip::address& from, Post post, Close close) {
  const std::lock_guard held(lock_);
  std::size_t& count = per_address_[from];
  if (count >= share_) {
    // The lookup above made a zero entry, which is erased again so the map does not keep refused
    // addresses.
    if (count == 0) per_address_.erase(from);
    return std::nullopt;
  }
  ++count;
  const std::uint64_t number = next_++;
  held_.emplace(number, Held{from, std::move(post), std::move(close), std::nullopt, {}, false, 0});
  return number;
}

void Connections::leave(std::uint64_t number) {
  const std::lock_guard held(lock_);
  const auto it = held_.find(number);
  if (it == held_.end()) return;
  const auto count = per_address_.find(it->second.from);
  // The entry goes at zero, so the map holds only addresses with open connections.
  if (--count->second == 0) per_address_.erase(count);
  held_.erase(it);
}

void Connections::waiting(std::uint64_t number, Wait what, Clock::time_point since) {
  const std::lock_guard held(lock_);
  const auto it = held_.find(number);
  if (it == held_.end()) return;
  it->second.wait = what;
  it->second.since = since;
  // The turn changes on every new wait or busy spell, so a close chosen earlier can tell that the
  // connection has since moved on.
  ++it->second.turn;
}

void Connections::busy(std::uint64_t number) {
  const std::lock_guard held(lock_);
  const auto it = held_.find(number);
  if (it == held_.end()) return;
  it->second.wait.reset();
  it->second.served = true;
  ++it->second.turn;
}

void Connections::make_room() {
  std::function<void()> job;
  {
    const std::lock_guard held(lock_);
    // A connection kept alive after its answers goes last; among the rest, the
    // one that has waited longest goes first, inside a request or before one.
    const auto rank = [](const Held& h) { return std::tuple(h.served && h.wait == Wait::request, h.since); };
    std::uint64_t number = 0;
    Held* chosen = nullptr;
    for (auto& [n, h] : held_) {
      if (h.wait && (chosen == nullptr || rank(h) < rank(*chosen))) {
        chosen = &h;
        number = n;
      }
    }
    if (chosen == nullptr) return;
    job = _closing(number, *chosen);
  }
  // The post is made after the lock is released, since the posted handler takes the same lock.
  job();
}

void Connections::expire(Clock::time_point now) {
  std::vector<std::function<void()>> jobs;
  {
    const std::lock_guard held(lock_);
    for (auto& [n, h] : held_)
      if (h.wait == Wait::head && now - h.since >= HEAD_TIME) jobs.push_back(_closing(n, h));
  }
  for (const auto& job : jobs) job();
}

std::function<void()> Connections::_closing(std::uint64_t number, Held& held) {
  held.wait.reset();  // not chosen again while its close is on the way
  // The post function is copied and the current turn is captured, so the handler works without
  // touching the entry.
  return [post = held.post, this, number, turn = held.turn] {
    post([this, number, turn] { _close_if_still_waiting(number, turn); });
  };
}

void Connections::_close_if_still_waiting(std::uint64_t number, std::uint64_t turn) {
  const std::lock_guard held(lock_);
  const auto it = held_.find(number);
  // A connection that left, or whose turn moved on, is not closed.
  if (it != held_.end() && it->second.turn == turn) it->second.close();
}

}  // namespace web
