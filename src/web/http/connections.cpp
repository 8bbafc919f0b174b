#include "web/http/connections.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace web {

Connections::Connections(asio::execution_context& context) : asio::execution_context::service(context) {}

void Connections::limit(std::size_t cap) {
  const std::lock_guard held(lock_);
  share_ = std::max<std::size_t>(cap / 4, 1);
}

std::optional<std::uint64_t> Connections::join(const asio::ip::address& from, Post post, Close close) {
  const std::lock_guard held(lock_);
  std::size_t& count = per_address_[from];
  if (count >= share_) {
    if (count == 0) per_address_.erase(from);
    return std::nullopt;
  }
  ++count;
  const std::uint64_t number = next_++;
  held_.emplace(number, Held{from, std::move(post), std::move(close), std::nullopt, false, 0});
  return number;
}

void Connections::leave(std::uint64_t number) {
  const std::lock_guard held(lock_);
  const auto it = held_.find(number);
  if (it == held_.end()) return;
  const auto count = per_address_.find(it->second.from);
  if (--count->second == 0) per_address_.erase(count);
  held_.erase(it);
}

void Connections::idle(std::uint64_t number) {
  const std::lock_guard held(lock_);
  const auto it = held_.find(number);
  if (it == held_.end()) return;
  it->second.idle_since = Clock::now();
  ++it->second.turn;
}

void Connections::busy(std::uint64_t number) {
  const std::lock_guard held(lock_);
  const auto it = held_.find(number);
  if (it == held_.end()) return;
  it->second.idle_since.reset();
  it->second.served = true;
  ++it->second.turn;
}

void Connections::make_room() {
  Post post;
  std::uint64_t number = 0;
  std::uint64_t turn = 0;
  {
    const std::lock_guard held(lock_);
    const Held* chosen = nullptr;
    for (auto& [n, h] : held_) {
      if (!h.idle_since) continue;
      if (chosen == nullptr ||
          std::tie(h.served, *h.idle_since) < std::tie(chosen->served, *chosen->idle_since)) {
        chosen = &h;
        number = n;
      }
    }
    if (chosen == nullptr) return;
    auto& h = held_.at(number);
    h.idle_since.reset();  // not chosen again while its close is on the way
    post = h.post;
    turn = h.turn;
  }
  post([this, number, turn] { _close_if_still_idle(number, turn); });
}

void Connections::_close_if_still_idle(std::uint64_t number, std::uint64_t turn) {
  const std::lock_guard held(lock_);
  const auto it = held_.find(number);
  if (it != held_.end() && it->second.turn == turn) it->second.close();
}

}  // namespace web
