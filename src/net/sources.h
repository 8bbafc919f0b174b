// The system sources behind net::addresses, tried in this order: private to
// the module, declared here for discovery and its tests.
//
// Each yields nothing when it has nothing or fails; like the rest of the
// module, each keeps no state and may be called from any thread.
#pragma once

#include "net.h"

namespace net {

// Linux: the IPv4 address of every interface of the name index (loopback
// included), through the interface-address request; nothing on Windows.
// Throws std::system_error when the request socket cannot be opened or the
// index cannot be read.
Pairs _from_interfaces();

// macOS: `ifconfig -a`, found through the search path, given at most 5 seconds.
Pairs _from_ifconfig();

// Last resort (Windows): the IPv4 addresses the host's own name resolves to,
// repetitions included, with empty interface names.
Pairs _from_hostname();

}  // namespace net
