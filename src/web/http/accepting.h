// web accepting: how the server takes new connections. It takes them up to a
// cap below the descriptor limit, so that requests on open connections,
// SQLite's files and the export always find descriptors, and it never stops
// taking them, whatever an accept fails with.
//
// RESTinio 0.6.16 starts each accept from the completion of the one before;
// an accept that fails (no descriptor left, no memory) completes without
// starting another, and its server then takes no connection ever again while
// it looks alive. Its connection-count limiter also keeps counting an accept
// whose connection was never made (a client that reset at once), so each
// such client shrinks the cap by one for good. No setting changes either, so
// this unit replaces the limiter (through the server's traits; the limiter
// decides when RESTinio starts an accept) with one that counts exactly, and
// watches the listening socket: when a client has waited there for a while
// and no accept came back, the accept is taken as lost and another one is
// started on a fresh slot, once a descriptor is free again.
//
// When the cap is reached, room is made for the next client by closing a
// connection that waits for its client: idle, or inside a request that has
// not all come (web/http/connections.h).
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <restinio/all.hpp>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "web/http/connections.h"

namespace web {

class AcceptWatch;

using AcceptClock = std::chrono::steady_clock;

// How long a client may wait on the listening socket while an accept is under
// way before that accept counts as lost, and how often the socket is looked at.
inline constexpr auto ACCEPT_LOST_AFTER = std::chrono::milliseconds(250);
inline constexpr auto ACCEPT_WATCH_EVERY = std::chrono::milliseconds(100);
// A lost accept's slot is used again only after this; an accept still under
// way by then would have been the first to take the next client.
inline constexpr auto SLOT_REUSED_AFTER = std::chrono::seconds(10);
// Accept slots: one accept is under way at a time; the others stand in for
// accepts taken as lost.
inline constexpr std::size_t ACCEPT_SLOTS = 16;

// The most connections to hold open at once under a descriptor limit: all
// but those the rest of the server may need at the same time (each of the
// `workers` threads' database files, export copy and address discovery), and
// at least a quarter of the limit, so that even a tiny limit serves a few
// clients; and never more than MOST_CONNECTIONS, so that the memory they take
// stays small however high the limit is.
inline constexpr std::size_t MOST_CONNECTIONS = 1024;
std::size_t connection_cap(std::size_t descriptor_limit, std::size_t workers);

// Raises the soft descriptor limit to the hard one where the system lets it,
// and gives the soft limit in force afterwards.
std::size_t raise_descriptor_limit();

// RESTinio's connection-count limiter for the server (its members are the
// ones RESTinio calls). Thread-safe: RESTinio calls it from any worker, and
// the watch below from its timer.
class AcceptLimiter {
 public:
  using Acceptor = restinio::connection_count_limits::impl::acceptor_callback_iface_t;

  AcceptLimiter(restinio::not_null_pointer_t<Acceptor> acceptor,
                restinio::connection_count_limits::max_parallel_connections_t most,
                restinio::connection_count_limits::max_active_accepts_t slots);
  ~AcceptLimiter();
  AcceptLimiter(const AcceptLimiter&) = delete;
  AcceptLimiter& operator=(const AcceptLimiter&) = delete;

  // A connection was made from the accept under way; the one that reaches the
  // cap makes room for the next.
  void increment_parallel_connections() noexcept;
  // A connection ended; an accept starts again if none is under way.
  void decrement_parallel_connections() noexcept;
  // The slot's accept ended (its connection made, or the client gone before),
  // or the slot is offered at start: an accept starts unless one is under way
  // or the cap is reached.
  void accept_next(std::size_t slot) noexcept;

  // One look at the listening socket: whether a client waits there and
  // whether the process could open a descriptor now. Starts an accept on a
  // fresh slot when the one under way counts as lost, or when none is under
  // way below the cap while a client waits; makes room when a client waits
  // at the cap.
  void watch(bool client_waiting, bool descriptor_free, AcceptClock::time_point now) noexcept;

 private:
  enum class Slot { free, scheduled, accepting, lost };
  struct SlotState {
    Slot state = Slot::free;
    AcceptClock::time_point since;
  };

  // Under the lock: the slot of a fresh accept when the one under way counts
  // as lost, or none is under way below the cap while a client waits.
  std::optional<std::size_t> _replace_lost(bool client_waiting, bool descriptor_free, AcceptClock::time_point now);
  // Under the lock: a free slot to start an accept on, if one is wanted.
  std::optional<std::size_t> _slot_to_start(AcceptClock::time_point now, std::optional<std::size_t> preferred);
  bool _any(Slot state) const;

  // Set as it is made, then only read, from any thread.
  Acceptor* const acceptor_;
  AcceptWatch* const watch_;
  const std::size_t most_;
  // Guards every member below it; never held while calling the acceptor or the watch.
  std::mutex lock_;
  std::size_t connections_ = 0;
  std::vector<SlotState> slots_;
  AcceptClock::time_point last_progress_;
  std::optional<AcceptClock::time_point> waiting_since_;
};

// Looks at the listening socket every ACCEPT_WATCH_EVERY, on the server's own
// io_context, and tells the limiter; as often, closes the connections whose
// head is past its time (Connections::expire). One per server: make it before
// the server and hand its `bound` to the settings' post-bind hook; the limiter that
// RESTinio makes while the server starts joins it through `forming`, which
// relies on RESTinio making the limiter inside the server's constructor, on
// the thread that starts the server and made this watch, before any worker
// runs. On Windows it does not look at the socket (see accepting.cpp).
class AcceptWatch {
 public:
  explicit AcceptWatch(asio::io_context& io);
  ~AcceptWatch();
  AcceptWatch(const AcceptWatch&) = delete;
  AcceptWatch& operator=(const AcceptWatch&) = delete;

  // The post-bind hook: remembers the listening socket and starts watching.
  void bound(asio::ip::tcp::acceptor& listening);

  // The watch this thread made last and that still lives, or null; called by
  // the limiter as it is made.
  static AcceptWatch* forming();
  // Called by the limiter as it is made and destroyed.
  void attach(AcceptLimiter* limiter);
  void detach(AcceptLimiter* limiter);

  // Closes a connection of the server that waits for its client, if one does
  // (Connections::make_room).
  void make_room();

 private:
  void _look();

  // Armed first by `bound`, then only by its own handler: one wait at a time.
  asio::steady_timer timer_;
  Connections& connections_;  // thread-safe itself
  // Guards the two members below: the limiter comes and goes on RESTinio's
  // threads while the timer's handler reads it on a worker.
  std::mutex lock_;
  AcceptLimiter* limiter_ = nullptr;
  std::optional<asio::ip::tcp::acceptor::native_handle_type> listening_;
};

}  // namespace web
