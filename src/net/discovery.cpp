// Where the server can be reached right now: the default route's address plus
// the first system source that yields anything.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "net.h"
#include "net/sources.h"
#include "subprocess.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace net {

namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
constexpr NativeSocket NO_SOCKET = INVALID_SOCKET;
void _close_socket(NativeSocket s) { ::closesocket(s); }
int _last_socket_error() { return ::WSAGetLastError(); }

// Winsock must be started before the first socket call of the process.
void _start_sockets() {
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) throw std::system_error(started, std::system_category(), "WSAStartup");
}
#else
using NativeSocket = int;
constexpr NativeSocket NO_SOCKET = -1;
void _close_socket(NativeSocket s) { ::close(s); }
int _last_socket_error() { return errno; }
void _start_sockets() {}
#endif

// An IPv4 UDP socket, closed when dropped.
class UdpSocket {
 public:
  UdpSocket() {
    _start_sockets();
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket_ == NO_SOCKET) throw std::system_error(_last_socket_error(), std::system_category(), "socket");
  }
  ~UdpSocket() { _close_socket(socket_); }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  NativeSocket get() const { return socket_; }

 private:
  NativeSocket socket_;
};

std::string _dotted(const unsigned char* bytes) {
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
         std::to_string(bytes[3]);
}

constexpr auto IFCONFIG_LIMIT = std::chrono::seconds(5);

// A documentation address (TEST-NET-1) that no network uses, so only the default
// route leads there. A private one such as 10.255.255.255 would follow any
// narrower route first (a VPN's 10.0.0.0/8) and is the broadcast address of a
// 10/8 home network, where the connect is refused.
constexpr const char* PROBE_DESTINATION = "192.0.2.1";

#ifndef _WIN32
// The Linux interface-address request (SIOCGIFADDR), by number: on macOS the
// same number means nothing, every request fails and discovery moves on to
// ifconfig.
constexpr unsigned long INTERFACE_ADDRESS_REQUEST = 35093;
#if defined(__linux__)
static_assert(SIOCGIFADDR == INTERFACE_ADDRESS_REQUEST);
#endif
constexpr std::size_t REQUEST_SIZE = 256;   // room for the interface-request record
constexpr std::size_t NAME_LIMIT = 15;      // bytes of the name, a zero byte follows
constexpr std::size_t ADDRESS_OFFSET = 20;  // the IPv4 address in the answer, network order

// The system's interface-name index, released when dropped.
class NameIndex {
 public:
  NameIndex() : entries_(::if_nameindex()) {
    if (entries_ == nullptr) throw std::system_error(errno, std::system_category(), "if_nameindex");
  }
  ~NameIndex() { ::if_freenameindex(entries_); }
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;
  const struct if_nameindex* begin() const { return entries_; }

 private:
  struct if_nameindex* entries_;
};
#endif

constexpr std::string_view SPACES = " \t\v\f\r\n";
constexpr std::string_view LINE_BREAKS = "\n\r\v\f\x1c\x1d\x1e";

bool _is_digit(char c) { return c >= '0' && c <= '9'; }
bool _is_word(char c) {
  return _is_digit(c) || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The interface a head line names ("en0: flags=..." names en0, "eth0:1: ..."
// names eth0:1), or nothing for any other line.
std::optional<std::string> _head_name(std::string_view line) {
  if (line.empty() || SPACES.find(line.front()) != std::string_view::npos) return std::nullopt;
  const auto word = line.substr(0, line.find_first_of(SPACES));
  if (word.find(':', 1) == std::string_view::npos) return std::nullopt;
  return std::string(word.substr(0, word.rfind(':')));
}

// The length of "d+.d+.d+.d+" at the start of `text`, or 0.
std::size_t _dotted_quad_length(std::string_view text) {
  std::size_t at = 0;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (at >= text.size() || text[at] != '.') return 0;
      ++at;
    }
    const std::size_t start = at;
    while (at < text.size() && _is_digit(text[at])) ++at;
    if (at == start) return 0;
  }
  return at;
}

// The address of the first "inet a.b.c.d" in the line: "inet" not glued to a
// word before it, exactly one space, four dotted digit groups.
std::optional<std::string> _inet_address(std::string_view line) {
  constexpr std::string_view MARK = "inet ";
  for (auto at = line.find(MARK); at != std::string_view::npos; at = line.find(MARK, at + 1)) {
    if (at > 0 && _is_word(line[at - 1])) continue;
    const auto rest = line.substr(at + MARK.size());
    if (const auto length = _dotted_quad_length(rest)) return std::string(rest.substr(0, length));
  }
  return std::nullopt;
}

}  // namespace

Pairs parse_ifconfig(std::string_view text) {
  Pairs pairs;
  std::string interface;
  while (!text.empty()) {
    const auto end = std::min(text.find_first_of(LINE_BREAKS), text.size());
    const auto line = text.substr(0, end);
    text.remove_prefix(std::min(text.size(), end + 1));
    if (auto name = _head_name(line)) {
      interface = std::move(*name);
    } else if (auto address = _inet_address(line)) {
      pairs.emplace_back(interface, std::move(*address));
    }
  }
  return pairs;
}

std::optional<std::string> default_route_address() {
  const UdpSocket probe;
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(1);
  ::inet_pton(AF_INET, PROBE_DESTINATION, &destination.sin_addr);
  // Connecting a datagram socket sends nothing; it only settles the route.
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&destination), sizeof destination) != 0) {
    return std::nullopt;
  }
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  return _dotted(reinterpret_cast<const unsigned char*>(&local.sin_addr));
}

Pairs _from_interfaces() {
#ifdef _WIN32
  return {};  // no I/O-control requests on sockets
#else
  const UdpSocket requests;
  const NameIndex index;
  Pairs pairs;
  for (auto* entry = index.begin(); entry->if_index != 0 || entry->if_name != nullptr; ++entry) {
    std::array<unsigned char, REQUEST_SIZE> request{};
    std::memcpy(request.data(), entry->if_name, std::min(std::strlen(entry->if_name), NAME_LIMIT));
    // Fails for every interface without an IPv4 address: skip it.
    if (::ioctl(requests.get(), INTERFACE_ADDRESS_REQUEST, request.data()) != 0) continue;
    pairs.emplace_back(entry->if_name, _dotted(request.data() + ADDRESS_OFFSET));
  }
  return pairs;
#endif
}

Pairs _from_ifconfig() {
#ifdef _WIN32
  return {};  // Windows has no ifconfig; the host name serves
#else
  const auto listing = subprocess::run({"ifconfig", "-a"}, {}, IFCONFIG_LIMIT);
  return listing ? parse_ifconfig(*listing) : Pairs{};
#endif
}

Pairs _from_hostname() {
  _start_sockets();
  std::array<char, 256> name{};
  if (::gethostname(name.data(), static_cast<int>(name.size() - 1)) != 0) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.data(), nullptr, &hints, &found) != 0) return {};
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> answers(found, &::freeaddrinfo);
  Pairs pairs;
  for (const addrinfo* answer = found; answer != nullptr; answer = answer->ai_next) {
    const auto* address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
    pairs.emplace_back("", _dotted(reinterpret_cast<const unsigned char*>(&address->sin_addr)));
  }
  return pairs;
}

std::vector<Address> addresses() {
  if (const char* host = std::getenv("VELMO_HOST"); host != nullptr && *host != '\0') {
    return {Address{host, "", "lan", true}};
  }
  const auto primary = default_route_address();
  Pairs pairs = _from_interfaces();
  if (pairs.empty()) pairs = _from_ifconfig();
  if (pairs.empty()) pairs = _from_hostname();
  if (primary && std::none_of(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.second == *primary; })) {
    pairs.emplace_back("", *primary);
  }
  return rank(pairs, primary);
}

}  // namespace net
