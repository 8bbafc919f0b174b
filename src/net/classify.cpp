// Which addresses are worth offering, and in which order.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <tuple>
#include <unordered_set>

#include "net.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace net {

namespace {

using Ipv6 = std::array<unsigned char, 16>;

struct Ipv6Network {
  Ipv6 base;
  int prefix;

  // Compares the whole bytes of the prefix first, then masks the leftover bits of the next byte.
  // For fe80::/10, whole is 1 and rest is 2, so the mask is 0xC0. A /128 returns before indexing
  // byte 16.
  bool contains(const Ipv6& address) const {
    const int whole = prefix / 8;
    if (std::memcmp(address.data(), base.data(), static_cast<std::size_t>(whole)) != 0) return false;
    const int rest = prefix % 8;
    if (rest == 0) return true;
    const unsigned mask = (0xFFu << (8 - rest)) & 0xFFu;
    return (address[whole] & mask) == (base[whole] & mask);
  }
};

constexpr Ipv4Network _v4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, int prefix) {
  return {(a << 24) | (b << 16) | (c << 8) | d, prefix};
}

constexpr Ipv4Network V4_LOOPBACK = _v4(127, 0, 0, 0, 8);
constexpr Ipv4Network V4_LINK_LOCAL = _v4(169, 254, 0, 0, 16);

// IPv4 ranges that are not globally reachable, and the few globally reachable
// hosts carved out of them.
constexpr std::array V4_PRIVATE{
    _v4(0, 0, 0, 0, 8),       _v4(10, 0, 0, 0, 8),      _v4(127, 0, 0, 0, 8),    _v4(169, 254, 0, 0, 16),
    _v4(172, 16, 0, 0, 12),   _v4(192, 0, 0, 0, 24),    _v4(192, 0, 2, 0, 24),   _v4(192, 168, 0, 0, 16),
    _v4(198, 18, 0, 0, 15),   _v4(198, 51, 100, 0, 24), _v4(203, 0, 113, 0, 24), _v4(240, 0, 0, 0, 4),
    _v4(255, 255, 255, 255, 32),
};
constexpr std::array V4_REACHABLE{_v4(192, 0, 0, 9, 32), _v4(192, 0, 0, 10, 32)};

// The base starts zeroed and is filled from a literal written in this file.
Ipv6Network _v6(const char* text, int prefix) {
  Ipv6 base{};
  ::inet_pton(AF_INET6, text, base.data());
  return {base, prefix};
}

// IPv6: every block the special-purpose registry marks "not globally
// reachable", minus the entries inside them that it marks globally reachable.
// Blocks marked neither way (6to4 2002::/16, Teredo 2001::/32) follow the
// block around them: Teredo is private with 2001::/23, 6to4 is public.
const std::vector<Ipv6Network>& _v6_private() {
  // Built once on first use; static local initialisation is thread-safe in C++, so concurrent
  // classify calls share the table.
  static const std::vector<Ipv6Network> networks{
      _v6("::1", 128),       _v6("::", 128),        _v6("::ffff:0:0", 96), _v6("64:ff9b:1::", 48),
      _v6("100::", 64),      _v6("100:0:0:1::", 64), _v6("2001::", 23),    _v6("2001:db8::", 32),
      _v6("3fff::", 20),     _v6("5f00::", 16),     _v6("fc00::", 7),      _v6("fe80::", 10),
  };
  return networks;
}

const std::vector<Ipv6Network>& _v6_reachable() {
  static const std::vector<Ipv6Network> networks{
      _v6("2001:1::1", 128), _v6("2001:1::2", 128), _v6("2001:1::3", 128), _v6("2001:3::", 32),
      _v6("2001:4:112::", 48), _v6("2001:20::", 28), _v6("2001:30::", 28),
  };
  return networks;
}

// Four decimal numbers 0-255 joined by dots, no signs, no leading zeros.
std::optional<std::uint32_t> _parse_ipv4(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    // find returns npos when the rest is all digits, and min turns that into the remaining length.
    const auto digits = std::min(text.find_first_not_of("0123456789"), text.size());
    // Rejects an empty part, "1234" (more than three digits) and "01" (leading zero), while a lone
    // "0" passes.
    if (digits == 0 || digits > 3 || (digits > 1 && text.front() == '0')) return std::nullopt;
    unsigned value = 0;
    // At most three digits, so the value is at most 999 and cannot overflow; anything over 255 is
    // refused just below.
    std::from_chars(text.data(), text.data() + digits, value);
    if (value > 255) return std::nullopt;
    address = (address << 8) | value;
    text.remove_prefix(digits);
  }
  // Leftover text such as ".5" in "1.2.3.4.5" makes the whole address unusable.
  if (!text.empty()) return std::nullopt;
  return address;
}

std::optional<Ipv6> _parse_ipv6(std::string_view text) {
  // inet_pton reads up to the first zero byte, which would let text after it pass.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // The copy supplies the terminating zero that inet_pton needs, which a string_view does not
  // guarantee.
  const std::string terminated(text);
  Ipv6 address{};
  if (::inet_pton(AF_INET6, terminated.c_str(), address.data()) != 1) return std::nullopt;
  return address;
}

template <typename Networks, typename Ip>
bool _any_contains(const Networks& networks, const Ip& address) {
  return std::any_of(networks.begin(), networks.end(), [&](const auto& n) { return n.contains(address); });
}

bool _is_virtual(std::string_view interface) {
  // A plain prefix match: "br-1a2b" is virtual, "br0" is not.
  return std::any_of(VIRTUAL.begin(), VIRTUAL.end(), [&](std::string_view p) { return interface.starts_with(p); });
}

std::string _by_range(bool is_private) { return is_private ? "lan" : "public"; }

}  // namespace

std::string Address::label() const {
  const auto found = KIND_LABELS.find(kind);
  return found == KIND_LABELS.end() ? kind : found->second;
}

std::string Address::url(Port port) const { return "http://" + ip + ":" + std::to_string(port); }

// IPv4 text is tried first, so only text that fails the strict IPv4 rules reaches the IPv6 parser.
std::optional<std::string> classify(std::string_view ip, std::string_view interface) {
  if (const auto address = _parse_ipv4(ip)) {
    if (*address == 0 || V4_LOOPBACK.contains(*address) || V4_LINK_LOCAL.contains(*address)) return std::nullopt;
    // Checked before the interface name, so a tailnet address on a "tun" interface stays
    // "tailnet". IPv6 has no tailnet test.
    if (TAILNET.contains(*address)) return "tailnet";
    if (_is_virtual(interface)) return "virtual";
    return _by_range(_any_contains(V4_PRIVATE, *address) && !_any_contains(V4_REACHABLE, *address));
  }
  if (const auto address = _parse_ipv6(ip)) {
    static const Ipv6Network loopback = _v6("::1", 128), link_local = _v6("fe80::", 10), unspecified = _v6("::", 128);
    if (loopback.contains(*address) || link_local.contains(*address) || unspecified.contains(*address)) {
      return std::nullopt;
    }
    if (_is_virtual(interface)) return "virtual";
    return _by_range(_any_contains(_v6_private(), *address) && !_any_contains(_v6_reachable(), *address));
  }
  return std::nullopt;
}

std::vector<Address> rank(const Pairs& found, const std::optional<std::string>& primary) {
  std::vector<Address> ranked;
  std::unordered_set<std::string> seen;
  for (const auto& [interface, ip] : found) {
    auto kind = classify(ip, interface);
    // The short circuit inserts an ip into seen only once it classifies as usable. A repeat of
    // that ip is skipped, keeping the first usable occurrence's interface.
    if (!kind || !seen.insert(ip).second) continue;
    // primary matches only when the text is exactly equal; no address normalisation is done.
    ranked.push_back({ip, interface, std::move(*kind), primary && ip == *primary});
  }
  const auto key = [](const Address& a) {
    const auto order = ORDER.find(a.kind);
    // std::string compares as unsigned bytes, which for UTF-8 is code-point order.
    return std::tuple<bool, int, const std::string&>(
        !a.primary, order == ORDER.end() ? UNKNOWN_KIND_RANK : order->second, a.ip);
  };
  // Every ip is unique after the deduplication above, so no two keys are equal and the order is
  // fully determined even though std::sort is not stable.
  std::sort(ranked.begin(), ranked.end(), [&](const Address& a, const Address& b) { return key(a) < key(b); });
  return ranked;
}

}  // namespace net
