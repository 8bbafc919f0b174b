// The ifconfig source: parsing listings, and running a real `ifconfig` found
// through PATH (a stand-in script in a temporary folder).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "net.h"
#include "net/sources.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

using net::Pairs;
using net::parse_ifconfig;

// Each head line names the interface for the inet lines under it. inet6 lines add nothing, and the
// utun3 line gives only the address before "-->". Ranking just lo0 and en0 drops the loopback
// address and leaves en0 as lan.
TEST(ParseIfconfig, MacListing) {
  const char* listing =
      "lo0: flags=8049<UP,LOOPBACK,RUNNING,MULTICAST> mtu 16384\n"
      "\tinet 127.0.0.1 netmask 0xff000000\n"
      "\tinet6 ::1 prefixlen 128\n"
      "en0: flags=8863<UP,BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST> mtu 1500\n"
      "\tether 3c:22:fb:00:00:01\n"
      "\tinet 192.168.1.23 netmask 0xffffff00 broadcast 192.168.1.255\n"
      "utun3: flags=8051<UP,POINTOPOINT,RUNNING,MULTICAST> mtu 1280\n"
      "\tinet 100.101.1.2 --> 100.101.1.2 netmask 0xffffffff\n";
  const Pairs pairs = parse_ifconfig(listing);
  EXPECT_EQ(pairs, (Pairs{{"lo0", "127.0.0.1"}, {"en0", "192.168.1.23"}, {"utun3", "100.101.1.2"}}));
  // No primary is passed, so the one remaining Address keeps its default of not primary.
  EXPECT_EQ(net::rank(Pairs(pairs.begin(), pairs.begin() + 2), std::nullopt),
            (std::vector<net::Address>{{"192.168.1.23", "en0", "lan"}}));
}

// Body lines indented with spaces count like tab-indented ones, and the blank line between blocks
// is skipped. A head name may hold colons of its own, so "eth0:1: flags" names "eth0:1".
TEST(ParseIfconfig, LinuxListing) {
  const char* listing =
      "docker0: flags=4099<UP,BROADCAST,MULTICAST>  mtu 1500\n"
      "        inet 172.17.0.1  netmask 255.255.0.0  broadcast 172.17.255.255\n"
      "        ether 02:42:ac:11:00:01  txqueuelen 0  (Ethernet)\n"
      "\n"
      "eth0:1: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n"
      "        inet 192.168.77.6  netmask 255.255.255.0  broadcast 192.168.77.255\n";
  EXPECT_EQ(parse_ifconfig(listing), (Pairs{{"docker0", "172.17.0.1"}, {"eth0:1", "192.168.77.6"}}));
}

// One input text and the exact pairs expected from it, in order.
struct Case {
  const char* text;
  Pairs pairs;
};

class ParseLines : public testing::TestWithParam<Case> {};

// The input is streamed with the failure, so a mismatch shows which text caused it.
TEST_P(ParseLines, Pairs) { EXPECT_EQ(parse_ifconfig(GetParam().text), GetParam().pairs) << GetParam().text; }

// Traced from the cases: "inet" must follow a character that is not a letter, digit or underscore
// ('-' and tab pass, 'x', '_' and '9' do not). It must be followed by exactly one space and four
// dotted digit groups; "/24" ends the group, and octet size is not checked here. A lone "\r" also
// ends a line, and a last line without a newline is still read.
INSTANTIATE_TEST_SUITE_P(Lines, ParseLines, testing::Values(
    Case{"", {}},
    Case{"\tinet 10.0.0.7 netmask 0xff000000\nen0: flags\n", {{"", "10.0.0.7"}}},  // before any head line
    Case{"en0: flags\n\tinet6 fe80::1 prefixlen 64\n", {}},
    Case{"eth0      Link encap:Ethernet\n          inet addr:192.168.1.5  Bcast:192.168.1.255\n", {}},
    Case{"en0: flags\n\tinet 10.0.0.1 --> 10.0.0.2\n", {{"en0", "10.0.0.1"}}},     // only the first address
    Case{"en0: inet 10.0.0.1\n", {}},                                              // head lines are not searched
    Case{"en0: flags\n:x inet 10.0.0.1\n", {{"en0", "10.0.0.1"}}},                 // a leading colon is no name
    Case{"en0 flags\n\tinet 10.0.0.1\n", {{"", "10.0.0.1"}}},                      // a word without colon is no head
    Case{"a:b:c: flags\n\tinet 10.0.0.1\n", {{"a:b:c", "10.0.0.1"}}},
    Case{"en0: flags\n\tinet  10.0.0.1\n", {}},                                    // exactly one space
    Case{"en0: flags\n\tinet\t10.0.0.1\n", {}},
    Case{"en0: flags\n\txinet 10.0.0.1\n\t_inet 10.0.0.2\n\t9inet 10.0.0.3\n", {}},
    Case{"en0: flags\n\t-inet 10.0.0.4\n", {{"en0", "10.0.0.4"}}},
    Case{"en0: flags\n\tinet 10.0.0.1/24 brd\n", {{"en0", "10.0.0.1"}}},
    Case{"en0: flags\n\tinet 999.1.1.1\n", {{"en0", "999.1.1.1"}}},                // range left to ranking
    Case{"en0: flags\n\tinet 10.0.1 netmask\n", {}},
    Case{"en0: flags\n\tinet6 ::1 inet 5.6.7.8\n", {{"en0", "5.6.7.8"}}},          // first place that fits
    Case{"en0: flags\r\n\tinet 10.0.0.1\r\nen1: flags\r\tinet 10.0.0.2", {{"en0", "10.0.0.1"}, {"en1", "10.0.0.2"}}},
    Case{"en0: x\n\tinet 10.0.0.1\n\tinet 10.0.0.2\nen1: y\n\tinet 10.0.0.1\n",
         {{"en0", "10.0.0.1"}, {"en0", "10.0.0.2"}, {"en1", "10.0.0.1"}}}));

// PATH pointed at a folder holding a stand-in `ifconfig` script, for one test.
class FakeIfconfig : public testing::Test {
 protected:
  // The ofstream temporary is closed at the end of its statement, so the script is complete before
  // chmod makes it executable and before any lookup through PATH can run it.
  void install(const std::string& body) {
    const auto script = folder_ / "ifconfig";
    std::ofstream(script) << "#!/bin/sh\n" << body;
    ::chmod(script.c_str(), 0755);
  }

  // Declared before path_, so it is built first and path_ can take its path.
  TempDir folder_;
  // The folder comes first, so its ifconfig wins the lookup, while /usr/bin and /bin still resolve
  // commands the script calls, such as sleep.
  ScopedEnv path_{"PATH", folder_.path().string() + ":/usr/bin:/bin"};  // a test may narrow it further
};

TEST_F(FakeIfconfig, ListingOfAllInterfaces) {
  // The script exits 3 unless called with exactly the one argument -a. The single expected pair
  // therefore shows the listing was asked for with -a, and that the line on standard error is not
  // parsed.
  install(R"([ "$#" = 1 ] && [ "$1" = -a ] || exit 3
echo 'noise on standard error' >&2
printf 'en0: flags=8863<UP>\n\tinet 192.168.1.23 netmask 0xffffff00\n'
)");
  EXPECT_EQ(net::_from_ifconfig(), (Pairs{{"en0", "192.168.1.23"}}));
}

TEST_F(FakeIfconfig, FailureYieldsNothing) {
  // A listing that would parse is printed first, so the empty result comes from the exit status of
  // 1, not from empty output.
  install("printf 'en0: flags\\n\\tinet 192.168.1.23\\n'\nexit 1\n");
  EXPECT_TRUE(net::_from_ifconfig().empty());
}

// With PATH narrowed to the folder and no script installed, no ifconfig can be found at all.
TEST_F(FakeIfconfig, MissingYieldsNothing) {
  ::setenv("PATH", folder_.path().c_str(), 1);
  EXPECT_TRUE(net::_from_ifconfig().empty());
}

TEST_F(FakeIfconfig, OverrunIsStoppedAndYieldsNothing) {
  const auto pid_file = folder_ / "pid";
  // exec replaces the shell with sleep in the same process, so the PID written to the file is the
  // one still running after the listing.
  install("printf 'en0: flags\\n\\tinet 192.168.1.23\\n'\necho $$ > '" + pid_file.string() + "'\nexec sleep 30\n");
  EXPECT_TRUE(net::_from_ifconfig().empty());
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  // A pid of 0 means the file was not read, and kill(0, 0) would address the whole process group
  // instead.
  ASSERT_GT(pid, 0);
  // kill with signal 0 still succeeds on an unreaped zombie, so ESRCH shows the child was both
  // stopped and reaped.
  EXPECT_EQ(::kill(pid, 0), -1) << "the overrunning child is still there";
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
