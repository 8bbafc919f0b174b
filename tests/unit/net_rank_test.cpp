// Which addresses are offered and in which order: classify and rank fed directly.
#include <gtest/gtest.h>

#include "net.h"

namespace {

using net::Address;
using net::classify;
using net::rank;

struct Case {
  const char* ip;
  const char* interface;
  std::optional<std::string> kind;  // nothing: unusable
};

// Lets gtest print a parameter as its quoted text in failure messages, where an empty interface
// shows as "".
std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << '"' << c.ip << "\" on \"" << c.interface << '"';
}

class Classify : public testing::TestWithParam<Case> {};

TEST_P(Classify, GivesKindOrUnusable) {
  const Case& c = GetParam();
  EXPECT_EQ(classify(c.ip, c.interface), c.kind);
}

// An empty optional, named so the tables below read as words.
const std::optional<std::string> UNUSABLE;

INSTANTIATE_TEST_SUITE_P(HomeNetworks, Classify, testing::Values(
    Case{"100.100.1.2", "tun0", "tailnet"},       // a tailnet address stays tailnet on a tunnel
    Case{"100.64.0.0", "", "tailnet"},
    Case{"100.127.255.255", "eth0", "tailnet"},
    Case{"100.63.255.255", "eth0", "public"},     // just below the tailnet range
    Case{"100.128.0.1", "eth0", "public"},        // just above it
    Case{"172.17.0.1", "docker0", "virtual"},
    Case{"10.0.0.5", "eth0", "lan"},
    Case{"192.168.0.12", "", "lan"},
    Case{"5.6.7.8", "eth0", "public"},
    Case{"172.31.255.255", "eth0", "lan"},
    Case{"172.32.0.1", "eth0", "public"},         // just outside 172.16.0.0/12
    Case{"172.15.255.255", "eth0", "public"},
    Case{"5.6.7.8", "veth12ab", "virtual"},       // a public address on a container link
    Case{"192.168.1.5", "br0", "lan"},            // a plain bridge: the prefix is "br-"
    Case{"192.168.1.5", "br-1a2b3c", "virtual"},
    Case{"5.6.7.8", "utun3", "public"},           // the prefix must stand at the start
    Case{"192.168.1.5", "Docker0", "lan"},        // case-sensitive
    Case{"192.168.122.1", "virbr0", "virtual"},
    Case{"192.168.56.1", "vboxnet0", "virtual"},
    Case{"172.16.1.1", "vmnet8", "virtual"},
    Case{"10.8.0.1", "tap0", "virtual"}));

INSTANTIATE_TEST_SUITE_P(SpecialRanges, Classify, testing::Values(
    Case{"127.0.0.1", "lo", UNUSABLE},
    Case{"127.255.255.254", "", UNUSABLE},
    Case{"169.254.3.4", "docker0", UNUSABLE},     // link-local beats the virtual interface
    Case{"0.0.0.0", "", UNUSABLE},
    Case{"0.1.2.3", "", "lan"},                   // "this network", but not the unspecified address
    Case{"192.0.0.8", "", "lan"},
    Case{"192.0.0.9", "", "public"},              // globally reachable hosts inside 192.0.0.0/24
    Case{"192.0.0.10", "", "public"},
    Case{"192.0.2.1", "", "lan"},
    Case{"198.18.0.1", "", "lan"},
    Case{"198.19.255.255", "", "lan"},
    Case{"198.20.0.1", "", "public"},
    Case{"198.51.100.7", "", "lan"},
    Case{"203.0.113.7", "", "lan"},
    Case{"240.0.0.1", "", "lan"},
    Case{"255.255.255.255", "", "lan"},
    Case{"224.0.0.1", "", "public"}));

// Only plain address text is accepted: four decimal octets of 0 to 255 with no leading zero, sign,
// space or prefix length. Host names, zone ids and IPv6 text with too many groups or a non-hex
// digit are rejected.
INSTANTIATE_TEST_SUITE_P(Malformed, Classify, testing::Values(
    Case{"300.1.1.1", "", UNUSABLE},
    Case{"1.2.3.256", "", UNUSABLE},
    Case{"", "", UNUSABLE},
    Case{"laptop.local", "", UNUSABLE},
    Case{"01.2.3.4", "", UNUSABLE},               // no leading zeros
    Case{"1.2.3.04", "", UNUSABLE},
    Case{"1.2.3", "", UNUSABLE},
    Case{"1.2.3.4.5", "", UNUSABLE},
    Case{"1.2.3.4.", "", UNUSABLE},
    Case{"1..3.4", "", UNUSABLE},
    Case{" 1.2.3.4", "", UNUSABLE},
    Case{"1.2.3.4 ", "", UNUSABLE},
    Case{"+1.2.3.4", "", UNUSABLE},
    Case{"1.2.3.4/24", "", UNUSABLE},
    Case{"0001.2.3.4", "", UNUSABLE},
    Case{"fe80::1%eth0", "", UNUSABLE},           // zone ids are not plain address text
    Case{"1:2:3:4:5:6:7:8:9", "", UNUSABLE},
    Case{"::g", "", UNUSABLE}));

// fe80::/10 runs from fe80 to febf, so fec0 falls past it. Hex digits match in either case (FC00).
// 2001::/23 ends at 2001:1ff, so 2001:200 is past it.
INSTANTIATE_TEST_SUITE_P(Ipv6, Classify, testing::Values(
    Case{"::1", "lo", UNUSABLE},
    Case{"::", "", UNUSABLE},
    Case{"fe80::1", "eth0", UNUSABLE},
    Case{"febf::1", "eth0", UNUSABLE},
    Case{"fec0::1", "eth0", "public"},            // past fe80::/10
    Case{"fd12:3456::1", "eth0", "lan"},          // unique-local
    Case{"FC00::1", "", "lan"},
    Case{"fd12:3456::1", "docker0", "virtual"},
    Case{"2a00:1450:4001::1", "eth0", "public"},
    Case{"2001:db8::1", "", "lan"},               // documentation
    Case{"2001:2::1", "", "lan"},                 // benchmarking, inside 2001::/23
    Case{"2001::1", "", "lan"},                   // Teredo, inside 2001::/23
    Case{"2001:1::1", "", "public"},              // globally reachable entries inside 2001::/23
    Case{"2001:3::1", "", "public"},
    Case{"2001:4:112::1", "", "public"},
    Case{"2001:20::1", "", "public"},
    Case{"2001:30::1", "", "public"},
    Case{"2001:200::1", "", "public"},            // past 2001::/23
    Case{"2002::1", "", "public"},                // 6to4 is not marked unreachable
    Case{"::ffff:192.168.1.1", "", "lan"},        // IPv4-mapped
    Case{"64:ff9b::1.2.3.4", "", "public"},
    Case{"64:ff9b:1::1", "", "lan"},
    Case{"100::1", "", "lan"},
    Case{"3fff::1", "", "lan"},
    Case{"5f00::1", "", "lan"}));

TEST(Address, LabelUrlAndUnknownKind) {
  const Address tailnet{"100.100.1.2", "tun0", "tailnet"};
  EXPECT_EQ(tailnet.label(), "přes Tailscale");
  EXPECT_EQ((Address{"1", "", "lan"}.label()), "místní síť");
  EXPECT_EQ((Address{"1", "", "public"}.label()), "veřejná adresa");
  EXPECT_EQ((Address{"1", "", "virtual"}.label()), "virtuální síť");
  EXPECT_EQ((Address{"1", "", "mesh"}.label()), "mesh");
  EXPECT_FALSE(tailnet.primary);
  EXPECT_EQ((Address{"192.168.1.23", "", "lan"}.url(8000)), "http://192.168.1.23:8000");
  EXPECT_EQ((Address{"laptop.local", "", "lan"}.url(65535)), "http://laptop.local:65535");
}

// Keeps only the ip text, so a test can check the order alone.
std::vector<std::string> _ips(const std::vector<Address>& addresses) {
  std::vector<std::string> out;
  for (const auto& a : addresses) out.push_back(a.ip);
  return out;
}

// A primary that is itself unusable does not bring it back into the list.
TEST(Rank, NothingUsableGivesNothing) {
  EXPECT_TRUE(rank({}, std::nullopt).empty());
  EXPECT_TRUE(rank({}, "192.168.1.5").empty());
  EXPECT_TRUE(rank({{"lo", "127.0.0.1"}, {"eth0", "169.254.3.4"}, {"", "0.0.0.0"}, {"", "300.1.1.1"},
                    {"", ""}, {"", "laptop"}},
                   "127.0.0.1")
                  .empty());
}

TEST(Rank, FirstUsableOccurrenceWins) {
  EXPECT_EQ(rank({{"docker0", "172.17.0.1"}, {"eth0", "172.17.0.1"}}, std::nullopt),
            (std::vector<Address>{{"172.17.0.1", "docker0", "virtual"}}));
  EXPECT_EQ(rank({{"", "192.168.1.23"}, {"", "192.168.1.23"}, {"", "192.168.1.23"}}, std::nullopt),
            (std::vector<Address>{{"192.168.1.23", "", "lan"}}));
}

TEST(Rank, KindThenTextOrder) {
  const net::Pairs found{{"docker0", "172.17.0.1"}, {"tun0", "100.101.1.2"}, {"eth0", "5.6.7.8"},
                         {"eth0", "192.168.1.10"},  {"wlan0", "10.0.0.7"},   {"eth1", "172.16.5.4"},
                         {"lo", "127.0.0.1"},       {"wg0", "100.64.0.9"}};
  EXPECT_EQ(rank(found, std::nullopt),
            (std::vector<Address>{{"10.0.0.7", "wlan0", "lan"},
                                  {"172.16.5.4", "eth1", "lan"},
                                  {"192.168.1.10", "eth0", "lan"},
                                  {"100.101.1.2", "tun0", "tailnet"},
                                  {"100.64.0.9", "wg0", "tailnet"},
                                  {"5.6.7.8", "eth0", "public"},
                                  {"172.17.0.1", "docker0", "virtual"}}));
}

TEST(Rank, AddressTextComparedAsText) {
  const net::Pairs found{{"", "192.168.1.9"}, {"", "192.168.1.20"}, {"", "192.168.1.100"}, {"", "192.168.1.10"}};
  EXPECT_EQ(_ips(rank(found, std::nullopt)),
            (std::vector<std::string>{"192.168.1.10", "192.168.1.100", "192.168.1.20", "192.168.1.9"}));
}

// The primary moves to the front with primary set, even as a virtual address; the rest keep their
// usual order.
TEST(Rank, PrimaryLeadsWhateverItsKind) {
  const net::Pairs found{{"eth0", "192.168.1.10"}, {"docker0", "172.17.0.1"}, {"tun0", "100.101.1.2"}};
  const auto ranked = rank(found, "172.17.0.1");
  EXPECT_EQ(ranked, (std::vector<Address>{{"172.17.0.1", "docker0", "virtual", true},
                                          {"192.168.1.10", "eth0", "lan"},
                                          {"100.101.1.2", "tun0", "tailnet"}}));
}

TEST(Rank, PrimaryUnusableOrAbsentMarksNothing) {
  const net::Pairs found{{"lo", "127.0.0.1"}, {"tun0", "100.101.1.2"}, {"eth0", "192.168.1.10"}};
  for (const char* primary : {"127.0.0.1", "10.0.0.7", "192.168.1.10 "}) {
    const auto ranked = rank(found, primary);
    EXPECT_EQ(_ips(ranked), (std::vector<std::string>{"192.168.1.10", "100.101.1.2"})) << primary;
    for (const auto& a : ranked) EXPECT_FALSE(a.primary) << primary;
  }
}

}  // namespace
