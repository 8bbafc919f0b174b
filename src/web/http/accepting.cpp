#include "web/http/accepting.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <iostream>
#include <limits>

namespace web {

namespace {

// Descriptors a worker may hold besides its connection's: the database file,
// its log and shared memory, the export's copy being written and read, and
// the sockets of address discovery.
constexpr std::size_t PER_WORKER = 8;
// The process's own: standard streams, the listening socket, the event loop's.
constexpr std::size_t FOR_THE_PROCESS = 16;

// Per thread, so that servers started at once on two threads each find their own.
thread_local AcceptWatch* _forming = nullptr;

#ifndef _WIN32
using Socket = asio::ip::tcp::acceptor::native_handle_type;

// A connection waits on the listening socket to be accepted.
bool _client_waiting(Socket listening) {
  pollfd waiting{listening, POLLIN, 0};
  return ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0;
}

// The process could open one more descriptor right now.
bool _descriptor_free(Socket listening) {
  const int spare = ::fcntl(listening, F_DUPFD_CLOEXEC, 0);
  if (spare < 0) return false;
  ::close(spare);
  return true;
}
#endif

}  // namespace

std::size_t connection_cap(std::size_t descriptor_limit, std::size_t workers) {
  const std::size_t reserve = FOR_THE_PROCESS + PER_WORKER * workers;
  const std::size_t rest = descriptor_limit > reserve ? descriptor_limit - reserve : 0;
  return std::min(std::max<std::size_t>({rest, descriptor_limit / 4, 1}), MOST_CONNECTIONS);
}

#ifdef _WIN32
// Windows gives sockets and files handles, of which a process has no small
// count; the cap then only bounds what the connections may take.
std::size_t raise_descriptor_limit() { return 16 * 1024; }
#else
std::size_t raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
#ifdef OPEN_MAX
    raised.rlim_cur = std::min<rlim_t>(raised.rlim_cur, OPEN_MAX);  // macOS takes no more
#endif
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  return static_cast<std::size_t>(limit.rlim_cur);
}
#endif

AcceptLimiter::AcceptLimiter(restinio::not_null_pointer_t<Acceptor> acceptor,
                             restinio::connection_count_limits::max_parallel_connections_t most,
                             restinio::connection_count_limits::max_active_accepts_t slots)
    : acceptor_(acceptor),
      watch_(AcceptWatch::forming()),
      most_(most.value()),
      slots_(slots.value()),
      last_progress_(AcceptClock::now()) {
  if (watch_) watch_->attach(this);
}

AcceptLimiter::~AcceptLimiter() {
  if (watch_) watch_->detach(this);
}

void AcceptLimiter::increment_parallel_connections() noexcept {
  bool full = false;
  {
    const std::lock_guard held(lock_);
    full = ++connections_ >= most_;
    last_progress_ = AcceptClock::now();
  }
  if (full && watch_) watch_->make_room();
}

void AcceptLimiter::decrement_parallel_connections() noexcept {
  std::optional<std::size_t> start;
  {
    const std::lock_guard held(lock_);
    --connections_;
    start = _slot_to_start(AcceptClock::now(), std::nullopt);
    if (start) slots_[*start].state = Slot::scheduled;
  }
  if (start) acceptor_->schedule_next_accept_attempt(*start);
}

void AcceptLimiter::accept_next(std::size_t slot) noexcept {
  std::optional<std::size_t> start;
  {
    const std::lock_guard held(lock_);
    const auto now = AcceptClock::now();
    slots_[slot] = {Slot::free, now};
    last_progress_ = now;
    start = _slot_to_start(now, slot);
    if (start) slots_[*start].state = Slot::accepting;
  }
  if (start) acceptor_->call_accept_now(*start);
}

void AcceptLimiter::watch(bool client_waiting, bool descriptor_free, AcceptClock::time_point now) noexcept {
  std::optional<std::size_t> start;
  bool full = false;
  {
    const std::lock_guard held(lock_);
    full = client_waiting && connections_ >= most_;
    start = _replace_lost(client_waiting, descriptor_free, now);
  }
  // A client waits at the cap: an idle connection makes room for it.
  if (full && watch_) watch_->make_room();
  if (!start) return;
  std::cerr << "velmo: nové spojení se nepodařilo přijmout, přijímám dál\n";
  acceptor_->schedule_next_accept_attempt(*start);
}

std::optional<std::size_t> AcceptLimiter::_replace_lost(bool client_waiting, bool descriptor_free,
                                                        AcceptClock::time_point now) {
  if (!client_waiting) {
    waiting_since_.reset();
    return std::nullopt;
  }
  if (!waiting_since_) waiting_since_ = now;
  const auto quiet_since = std::max(*waiting_since_, last_progress_);
  if (now - quiet_since < ACCEPT_LOST_AFTER || connections_ >= most_ || _any(Slot::scheduled)) return std::nullopt;
  // With no descriptor free the next accept would fail as well: look again later.
  if (!descriptor_free) return std::nullopt;
  for (auto& slot : slots_)
    if (slot.state == Slot::accepting) slot = {Slot::lost, now};
  const auto start = _slot_to_start(now, std::nullopt);
  if (!start) return std::nullopt;
  slots_[*start].state = Slot::scheduled;
  waiting_since_ = now;  // the new accept gets its time before it could count as lost
  return start;
}

std::optional<std::size_t> AcceptLimiter::_slot_to_start(AcceptClock::time_point now,
                                                         std::optional<std::size_t> preferred) {
  if (connections_ >= most_ || _any(Slot::accepting) || _any(Slot::scheduled)) return std::nullopt;
  for (auto& slot : slots_)
    if (slot.state == Slot::lost && now - slot.since >= SLOT_REUSED_AFTER) slot.state = Slot::free;
  if (preferred && slots_[*preferred].state == Slot::free) return preferred;
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].state == Slot::free) return i;
  return std::nullopt;
}

bool AcceptLimiter::_any(Slot state) const {
  return std::any_of(slots_.begin(), slots_.end(), [state](const SlotState& slot) { return slot.state == state; });
}

AcceptWatch::AcceptWatch(asio::io_context& io) : timer_(io), connections_(asio::use_service<Connections>(io)) {
  _forming = this;
}

AcceptWatch::~AcceptWatch() {
  if (_forming == this) _forming = nullptr;
}

AcceptWatch* AcceptWatch::forming() { return _forming; }

void AcceptWatch::attach(AcceptLimiter* limiter) {
  const std::lock_guard held(lock_);
  limiter_ = limiter;
}

void AcceptWatch::detach(AcceptLimiter* limiter) {
  const std::lock_guard held(lock_);
  if (limiter_ == limiter) limiter_ = nullptr;
}

void AcceptWatch::make_room() { connections_.make_room(); }

void AcceptWatch::bound([[maybe_unused]] asio::ip::tcp::acceptor& listening) {
#ifndef _WIN32
  {
    const std::lock_guard held(lock_);
    listening_ = listening.native_handle();
  }
#endif
  _look();
}

void AcceptWatch::_look() {
  timer_.expires_after(ACCEPT_WATCH_EVERY);
  timer_.async_wait([this](const std::error_code& error) {
    if (error) return;  // the server stops
    connections_.expire(Connections::Clock::now());
#ifndef _WIN32
    // Windows has no small limit of sockets per process, and Asio starts again
    // an accept that a client aborted; under Wine, looking at a listening
    // socket with an accept pending slows accepting to a third. So it is not
    // looked at there.
    {
      const std::lock_guard held(lock_);
      if (limiter_ != nullptr && listening_) {
        const bool client_waiting = _client_waiting(*listening_);
        limiter_->watch(client_waiting, client_waiting && _descriptor_free(*listening_), AcceptClock::now());
      }
    }
#endif
    _look();
  });
}

}  // namespace web
