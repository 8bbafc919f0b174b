// net: the addresses at which the server can be reached, best first.
//
// Classification and ranking are pure: `classify` judges one (interface,
// address) pair, `rank` turns the raw pairs found on the system into the
// ordered list every caller shows. Unusable addresses are dropped; nothing
// usable is hidden, virtual-network addresses just come last.
// Discovery (`addresses`) reads the live system on every call and caches
// nothing, so a laptop that moves from the home Wi-Fi to a hotspot shows the
// new address at the next call.
// Every operation keeps no state and opens and closes its own sockets and child
// process, so any number of threads may call them at once; the constants are
// read-only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

// A TCP port, carried exactly as the user gave it (any whole number), so that
// what is announced is what was asked for. Only the listener needs it to fit
// 0 to 65535, and checks that.
using Port = std::int64_t;

// An IPv4 network: `base` in host byte order and the prefix length.
struct Ipv4Network {
  std::uint32_t base;
  int prefix;

  constexpr bool contains(std::uint32_t address) const {
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    return (address & mask) == (base & mask);
  }
};

// Addresses handed out by a tailnet: 100.64.0.0/10.
inline constexpr Ipv4Network TAILNET{0x64400000u, 10};

// Beginnings of the names of container, virtual-machine, bridge and tunnel
// interfaces. "br-" keeps its hyphen: a plain bridge such as br0 is a LAN.
inline constexpr std::array<std::string_view, 8> VIRTUAL{"docker", "br-",     "virbr", "veth",
                                                         "vmnet",  "vboxnet", "tun",   "tap"};

// The four kinds, their labels for people and their sort rank.
inline const std::map<std::string, std::string, std::less<>> KIND_LABELS{
    {"lan", "místní síť"},
    {"tailnet", "přes Tailscale"},
    {"public", "veřejná adresa"},
    {"virtual", "virtuální síť"},
};
inline const std::map<std::string, int, std::less<>> ORDER{
    {"lan", 0},
    {"tailnet", 1},
    {"public", 2},
    {"virtual", 3},
};
inline constexpr int UNKNOWN_KIND_RANK = 9;  // a kind missing from ORDER sorts behind all four

// One reachable address. Made whole by `rank` or by the forced VELMO_HOST
// address and never changed afterwards.
struct Address {
  std::string ip;         // as the source gave it
  std::string interface;  // empty when the source cannot tell
  std::string kind;       // "lan", "tailnet", "public" or "virtual"
  bool primary = false;   // the default route leaves through it

  std::string label() const;         // the kind's label, or the kind itself outside the table
  std::string url(Port port) const;  // "http://{ip}:{port}", nothing after the port

  bool operator==(const Address&) const = default;
};

// (interface name, address text) pairs as the system sources deliver them;
// the interface name is empty where the source cannot tell.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// ---- Classification and ranking (pure) ----

// The kind of `ip` found on `interface`, or nothing when the address is
// unusable: not a strict IPv4 (four numbers 0-255, no leading zeros) or
// standard IPv6 text, or loopback, link-local or unspecified.
std::optional<std::string> classify(std::string_view ip, std::string_view interface);

// The usable addresses of `found`, each once (its first usable occurrence wins),
// ordered primary first, then by kind rank, then by address text compared
// character by character (so 192.168.1.10 precedes 192.168.1.9).
std::vector<Address> rank(const Pairs& found, const std::optional<std::string>& primary);

// ---- Discovery (reads the live system; its sources are in net/sources.h) ----

// Where the server can be reached right now, best first; may be empty.
// VELMO_HOST, when set and not empty, is the one (primary, "lan") address,
// taken exactly as written and not checked. Throws std::system_error when a
// socket cannot be opened or the interface index cannot be read.
std::vector<Address> addresses();

// The local IPv4 address through which the default route leaves, or nothing
// when there is no such route. Found by connecting a UDP socket (which sends
// nothing) to 192.0.2.1 port 1, an address only the default route leads to. Throws std::system_error when the socket
// cannot be opened.
std::optional<std::string> default_route_address();

// The pairs named by an `ifconfig` listing, in line order: each indented
// "inet a.b.c.d" line paired with the interface of the head line above it
// (empty before the first head line). Numbers are not range-checked here.
Pairs parse_ifconfig(std::string_view text);

}  // namespace net
