// web connections: the connections the server holds, as their sockets see
// them, so that no single device can take them all.
//
// A client address holds at most a share of the connection cap (a quarter of
// it); a connection beyond that is closed as soon as it is made, so a phone
// beside a device that opens hundreds still gets in. When the cap is reached
// (several devices), the connection that has waited longest for its client is
// closed to make room for a new one: one that never sent a request, or one
// whose request has not all come, first, then one kept alive after its answers
// (a browser opens another when it needs one). A request's head that has not
// all come within HEAD_TIME is closed in any case: a phone sends it at once,
// so only a client holding the connection open waits that long.
//
// One per io_context, an Asio service that each connection's socket finds
// through its io_context. Thread-safe: sockets on any worker, the accepting
// side and the watch on the listening socket call it.
#pragma once

#include <asio/execution_context.hpp>
#include <asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace web {

// How long a request's head may take to come whole.
inline constexpr auto HEAD_TIME = std::chrono::seconds(5);

class Connections : public asio::execution_context::service {
 public:
  using key_type = Connections;
  static inline asio::execution_context::id id;

  explicit Connections(asio::execution_context& context);

  // Runs a job on a connection's own strand, and, run there, closes that
  // connection while it waits for a request.
  using Post = std::function<void(std::function<void()>)>;
  using Close = std::function<void()>;

  // The cap on connections, of which one address may hold a quarter (at
  // least one). Without a cap, any address may hold any number.
  void limit(std::size_t cap);

  // A connection from `from` begins. Gives its number, or nothing when `from`
  // holds its share already: the connection is then to be closed at once.
  std::optional<std::uint64_t> join(const asio::ip::address& from, Post post, Close close);
  // The connection ended.
  void leave(std::uint64_t number);

  using Clock = std::chrono::steady_clock;

  // What a connection waits for while it reads: the first byte of a request,
  // or the rest of a request's head or body.
  enum class Wait { request, head, body };

  // The connection waits for its client, since `since` (for a head or a body,
  // when the request began), or has received bytes (busy).
  void waiting(std::uint64_t number, Wait what, Clock::time_point since);
  void busy(std::uint64_t number);

  // Closes the connection that has waited longest, preferring one that never
  // sent a request or is inside one to one kept alive after its answers;
  // nothing when none waits. The close runs on the connection's strand, and
  // only if it still waits by then.
  void make_room();
  // Closes every connection whose head began HEAD_TIME or more before `now`.
  void expire(Clock::time_point now);

 private:
  struct Held {
    asio::ip::address from;
    Post post;
    Close close;
    std::optional<Wait> wait;  // nothing while busy
    Clock::time_point since;
    bool served = false;     // it sent something before
    std::uint64_t turn = 0;  // counts its changes between waiting and busy
  };

  void shutdown() override {}
  // Under the lock: marks the connection as closing and gives the job that closes it.
  std::function<void()> _closing(std::uint64_t number, Held& held);
  void _close_if_still_waiting(std::uint64_t number, std::uint64_t turn);

  std::mutex lock_;
  std::size_t share_ = SIZE_MAX;
  std::uint64_t next_ = 0;
  std::unordered_map<std::uint64_t, Held> held_;
  std::map<asio::ip::address, std::size_t> per_address_;
};

}  // namespace web
