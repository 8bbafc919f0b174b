// web start-up announcement: tells the person at the laptop, on the console,
// which version runs, every address the phones can use (best first, the
// default route's marked with an arrow), the board's address for the laptop
// and where the database file lies.
//
// Printed once, on the main thread, before serving starts; writes only to the
// given stream, with '\n' line ends (the console set-up flushes each line).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "net.h"

namespace web {

inline constexpr std::size_t URL_WIDTH = 30;  // characters; longer URLs are written whole

// The announcement for the given facts. `db_path` is printed absolute, with
// symbolic links resolved where they can be followed (else as given, made
// absolute); the file need not exist yet.
void announce(std::ostream& out, const std::string& version, net::Port port, const std::string& db_path,
              const std::vector<net::Address>& addresses);

// The announcement of this process: its version, the addresses found now and
// storage::DB_PATH. The version line is out before discovery starts.
void announce(std::ostream& out, net::Port port);

}  // namespace web
