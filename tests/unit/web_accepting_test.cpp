// The server's accepting, driven as RESTinio and the watch on the listening
// socket drive it: the cap, clients that leave before their connection is
// made, and accepts that fail without a word.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "web/http/accepting.h"

namespace {

using namespace std::chrono_literals;
using restinio::connection_count_limits::max_active_accepts_t;
using restinio::connection_count_limits::max_parallel_connections_t;

// Records which slots the limiter starts an accept on, now or by a posted job.
struct FakeAcceptor : web::AcceptLimiter::Acceptor {
  std::vector<std::size_t> now, later;
  void call_accept_now(std::size_t slot) noexcept override { now.push_back(slot); }
  void schedule_next_accept_attempt(std::size_t slot) noexcept override { later.push_back(slot); }
};

class Accepting : public ::testing::Test {
 protected:
  FakeAcceptor acceptor;
  web::AcceptLimiter limiter{&acceptor, max_parallel_connections_t{2}, max_active_accepts_t{4}};

  void SetUp() override {
    for (std::size_t slot = 0; slot < 4; ++slot) limiter.accept_next(slot);  // RESTinio's start
  }
  // The accept on `slot` made a connection.
  void connected(std::size_t slot) {
    limiter.increment_parallel_connections();
    limiter.accept_next(slot);
  }
};

TEST_F(Accepting, OneAcceptAtATimeUpToTheCap) {
  EXPECT_EQ(acceptor.now, std::vector<std::size_t>{0});
  connected(0);
  EXPECT_EQ(acceptor.now, (std::vector<std::size_t>{0, 0}));
  connected(0);  // the cap: no accept under way
  EXPECT_EQ(acceptor.now.size(), 2u);
  limiter.decrement_parallel_connections();
  EXPECT_EQ(acceptor.later, std::vector<std::size_t>{0});
  limiter.accept_next(0);  // the scheduled start
  EXPECT_EQ(acceptor.now.size(), 3u);
}

TEST_F(Accepting, ClientsGoneBeforeTheirConnectionNeverShrinkTheCap) {
  for (int i = 0; i < 100; ++i) limiter.accept_next(0);
  EXPECT_EQ(acceptor.now.size(), 101u);
  connected(0);
  connected(0);
  EXPECT_EQ(acceptor.now.size(), 102u) << "the cap of two connections was reached early";
}

TEST_F(Accepting, AnAcceptThatNeverReturnsIsReplacedOnceADescriptorIsFree) {
  const auto t = web::AcceptClock::now() + 1s;
  limiter.watch(true, true, t);
  limiter.watch(true, true, t + web::ACCEPT_LOST_AFTER / 2);
  EXPECT_TRUE(acceptor.later.empty()) << "a client waiting for a moment is no lost accept";
  limiter.watch(true, false, t + 2 * web::ACCEPT_LOST_AFTER);
  EXPECT_TRUE(acceptor.later.empty()) << "no descriptor: the next accept would fail as well";
  limiter.watch(true, true, t + 3 * web::ACCEPT_LOST_AFTER);
  ASSERT_EQ(acceptor.later.size(), 1u);
  const std::size_t fresh = acceptor.later[0];
  EXPECT_NE(fresh, 0u) << "the lost accept's slot may still be in use";
  limiter.accept_next(fresh);
  EXPECT_EQ(acceptor.now.back(), fresh);

  // While the fresh accept has its time, and when no client waits, nothing more starts.
  limiter.watch(true, true, t + 4 * web::ACCEPT_LOST_AFTER - 1ms);
  limiter.watch(false, true, t + 10 * web::ACCEPT_LOST_AFTER);
  EXPECT_EQ(acceptor.later.size(), 1u);

  // The lost accept came back after all: its slot is free, the fresh one stays the one.
  limiter.accept_next(0);
  EXPECT_EQ(acceptor.now.back(), fresh);
}

TEST_F(Accepting, LostSlotsServeAgainAfterAWhile) {
  auto t = web::AcceptClock::now() + 1s;
  limiter.watch(true, true, t);  // a client starts waiting
  for (std::size_t lost = 1; lost <= 3; ++lost) {
    t += web::ACCEPT_LOST_AFTER;
    limiter.watch(true, true, t);
    ASSERT_EQ(acceptor.later.size(), lost);
    limiter.accept_next(acceptor.later.back());
  }
  t += web::ACCEPT_LOST_AFTER;
  limiter.watch(true, true, t);
  EXPECT_EQ(acceptor.later.size(), 3u) << "all four slots are lost";
  limiter.watch(true, true, t + web::SLOT_REUSED_AFTER);
  EXPECT_EQ(acceptor.later.size(), 4u);
}

}  // namespace
