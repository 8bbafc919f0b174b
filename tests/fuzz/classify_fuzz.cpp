// net::classify on any (interface, address) text: it never throws, gives one
// of the four kinds or nothing, accepts IPv4 only in its one strict spelling,
// and lets the interface decide nothing but "virtual".
// The input is "<interface>\n<address>"; without a line break all of it is the address.
#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net.h"

namespace {

// The address read back by the C library and written out again, or nothing.
std::optional<std::string> _round_trip(std::string_view ip, int family) {
  const std::string terminated(ip);
  if (terminated.find('\0') != std::string::npos) return std::nullopt;
  std::array<unsigned char, 16> binary{};
  if (::inet_pton(family, terminated.c_str(), binary.data()) != 1) return std::nullopt;
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (::inet_ntop(family, binary.data(), text.data(), text.size()) == nullptr) return std::nullopt;
  return std::string(text.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\n');
  const std::string_view interface = cut == std::string_view::npos ? std::string_view{} : input.substr(0, cut);
  const std::string_view ip = cut == std::string_view::npos ? input : input.substr(cut + 1);

  std::optional<std::string> kind;
  try {
    kind = net::classify(ip, interface);
  } catch (...) {
    FUZZ_CHECK(!"classify threw");
  }
  const auto plain = net::classify(ip, "eth0");
  FUZZ_CHECK(kind.has_value() == plain.has_value());
  if (!kind) return 0;

  FUZZ_CHECK(net::KIND_LABELS.contains(*kind) && net::ORDER.contains(*kind));
  if (*kind != "virtual") FUZZ_CHECK(kind == plain);
  if (*kind == "virtual") FUZZ_CHECK(plain != "tailnet");
  const auto v4 = _round_trip(ip, AF_INET);
  // A strict IPv4 text is the C library's own spelling of it.
  if (ip.find(':') == std::string_view::npos) FUZZ_CHECK(v4 == std::string(ip));
  if (!v4) FUZZ_CHECK(_round_trip(ip, AF_INET6).has_value());
  return 0;
}
