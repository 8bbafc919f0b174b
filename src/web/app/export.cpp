#include "web/app/export.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "storage.h"

namespace web {

namespace {

// The one copy of the database in memory, which every download in flight
// sends. A client that does not read keeps its answer, and with it the copy,
// until the server's write time limit runs out, so many downloads at once must
// not each hold a copy of their own.
struct SharedCopy {
  std::mutex mutex;  // also makes simultaneous downloads wait for the copy being made
  std::condition_variable gone;
  std::weak_ptr<const std::string> copy;
  std::uint64_t writes = 0;  // storage::writes() before the copy was made
  bool waiting = false;      // a download waits for a copy that is out of date to go
};

SharedCopy& _shared() {
  static SharedCopy shared;
  return shared;
}

// The copy every download is sent: the one still in flight while nothing has
// been written since it was made, else a new one. A new one is made only once
// the old one is gone: a download that finds the old one out of date waits up
// to a second for it, and gets nothing when it is still held then (or while
// another download waits for it), so that no more than one copy is held and a
// worker thread is held up a second at most.
std::shared_ptr<const std::string> _copy(SQLite::Database& db) {
  SharedCopy& shared = _shared();
  std::unique_lock lock(shared.mutex);
  if (auto live = shared.copy.lock()) {
    if (shared.writes == storage::writes()) return live;
    live.reset();
    if (shared.waiting) return nullptr;
    shared.waiting = true;
    const bool gone = shared.gone.wait_for(lock, std::chrono::seconds(1), [&shared] { return shared.copy.expired(); });
    shared.waiting = false;
    if (!gone) return nullptr;
  }
  const std::uint64_t writes = storage::writes();
  // The last answer to let go of the copy wakes a download waiting for it; the
  // wake-up takes no lock, since that answer may go on a thread that holds it.
  std::shared_ptr<const std::string> copy(new std::string(storage::copy_bytes(db)), [](const std::string* bytes) {
    delete bytes;
    _shared().gone.notify_all();
  });
  shared.copy = copy;
  shared.writes = writes;
  return copy;
}

}  // namespace

Response export_db(Request& request, const App&) {
  Response r;
  r.shared_body = _copy(request.db());
  if (!r.shared_body) {
    r = plain_status(503, "Databázi si právě stahuje jiné zařízení a od té doby se v ní něco změnilo. "
                          "Zkus to za chvíli znovu.");
    r.headers = {{"Retry-After", "5"}};
    return r;
  }
  r.content_type = "application/vnd.sqlite3";
  const std::string today = storage::now().substr(0, 10);  // local YYYY-MM-DD
  return download(std::move(r), "velmo-" + today + ".db");
}

}  // namespace web
