// Discovery on a real system: each test forks a child that moves into fresh
// network, mount and host-name namespaces, builds interfaces and routes there
// with `ip`, runs discovery and reports back through a pipe. Needs root (as in
// CI); skipped where the namespaces or `ip` are not available.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <system_error>

#include "net.h"
#include "net/sources.h"
#include "temp_dir.h"

namespace {

// Every setup may `add NAME ADDRESS/BITS` an interface, up, with that address.
constexpr const char* SHELL_HELPERS = "set -e\n. '" VELMO_SOURCE_DIR "/tests/support/interfaces.sh'\n";

// Four interfaces besides loopback, with no default route. The expected outputs below give eth0
// kind lan, tun0 kind tailnet, and the two bridges kind virtual.
constexpr const char* HOME_NETWORK = R"(ip link set lo up
add docker0 172.17.0.1/16
add eth0 192.168.77.5/24
add tun0 100.101.1.2/32
add br-0123456789ab 172.18.0.1/16
)";

// The child writes the status and the text to the pipe as one newline-separated message.
struct Report {
  std::string status;  // "ok", "skip" or "error"
  std::string text;
};

// Loops because one write may take only part of the text. It gives up quietly on an error, and the
// parent then sees an incomplete message.
void _write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Runs `setup` (shell) and then `probe` in a child in fresh namespaces.
Report _in_namespace(const std::string& setup, const std::function<std::string()>& probe) {
  int ends[2];
  if (::pipe(ends) != 0) return {"error", std::strerror(errno)};
  // Fork first and unshare in the child: the namespaces, routes, host name and seccomp filter then
  // end with the child, and the test process keeps its own network.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    // Each report writes once and exits, so a failing check ends the child and the checks after it
    // never run. _exit skips the atexit handlers and gtest teardown inherited in the forked copy.
    const auto report = [&](const std::string& status, const std::string& text) {
      _write_all(ends[1], status + "\n" + text);
      ::_exit(0);
    };
    if (::geteuid() != 0) report("skip", "not root");
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS) != 0) report("skip", std::strerror(errno));
    // Makes every mount in the new mount namespace private, so a bind mount made by a setup, such
    // as over /etc/hosts, does not spread back to the host.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) report("skip", std::strerror(errno));
    if (std::system("command -v ip >/dev/null") != 0) report("skip", "no ip command");
    // The helpers begin with set -e, so any failing setup command makes the whole shell return
    // non-zero.
    if (std::system((SHELL_HELPERS + setup).c_str()) != 0) report("error", "setup failed:\n" + setup);
    try {
      report("ok", probe());
    } catch (const std::exception& e) {
      report("error", std::string("exception: ") + e.what());
    }
  }
  ::close(ends[1]);
  // After a failed fork there is no child to wait for. The write end is already closed, so only
  // the read end is left to close.
  if (pid < 0) {
    ::close(ends[0]);
    return {"error", "fork failed"};
  }
  std::string all;
  char buffer[4096];
  // Reading stops only at end of file, which needs every write end closed. The parent closed its
  // copy above, so end of file comes when the child exits. An interrupted read is retried.
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  // Reaps the child after its output has been read, so no zombie is left behind.
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto line_end = all.find('\n');
  // The child died before reporting, for example on a crash, since every report holds a newline.
  if (line_end == std::string::npos) return {"error", "the child reported nothing"};
  return {all.substr(0, line_end), all.substr(line_end + 1)};
}

// Declares `result` in the test's scope. A skip from the child skips the test, and any other
// non-ok status ends it through ASSERT_EQ.
#define RUN_IN_NAMESPACE(result, setup, ...)                      \
  const Report result = _in_namespace(setup, __VA_ARGS__);        \
  if (result.status == "skip") GTEST_SKIP() << result.text;       \
  ASSERT_EQ(result.status, "ok") << result.text

// One line per address in the order discovery gives. An empty interface shows as two spaces
// between the bars.
std::string _describe(const std::vector<net::Address>& addresses) {
  std::string out;
  for (const auto& a : addresses) {
    out += a.ip + " | " + a.interface + " | " + a.kind + (a.primary ? " | primary" : "") + "\n";
  }
  return out;
}

// Takes the pairs by value and sorts them, so the comparison does not depend on the order a source
// reports its interfaces in.
std::string _describe(net::Pairs pairs) {
  std::sort(pairs.begin(), pairs.end());
  std::string out;
  for (const auto& [interface, ip] : pairs) out += interface + " " + ip + "\n";
  return out;
}

// The child inherits the test's environment, and a set VELMO_HOST replaces discovery outright, as
// the VELMO_HOST test shows.
std::string _discover() {
  ::unsetenv("VELMO_HOST");
  return _describe(net::addresses());
}

TEST(Discovery, EveryInterfaceBestFirstWithTheDefaultRouteLeading) {
  RUN_IN_NAMESPACE(result, std::string(HOME_NETWORK) + "ip route add default via 192.168.77.1 dev eth0\n", [] {
    ::setenv("VELMO_HOST", "", 1);  // empty counts as unset
    return net::default_route_address().value_or("none") + "\n" + _describe(net::addresses());
  });
  EXPECT_EQ(result.text,
            "192.168.77.5\n"
            "192.168.77.5 | eth0 | lan | primary\n"
            "100.101.1.2 | tun0 | tailnet\n"
            "172.17.0.1 | docker0 | virtual\n"
            "172.18.0.1 | br-0123456789ab | virtual\n");
}

// Only the default route leads to the probe's destination: a VPN's narrower
// 10.0.0.0/8 route beside it does not win, and on a 10/8 home network (where
// 10.255.255.255 is the broadcast address) the default route is still found.
TEST(Discovery, TheDefaultRouteIsFoundWhateverNarrowerRoutesLieBesideIt) {
  const struct {
    std::string network, setup, primary;
  } cases[] = {
      {"home Wi-Fi and a VPN pushing 10/8",
       "ip link set lo up\nadd wlan0 192.168.77.5/24\nadd tun0 10.8.0.2/24\n"
       "ip route add default via 192.168.77.1 dev wlan0\nip route add 10.0.0.0/8 via 10.8.0.1 dev tun0\n",
       "192.168.77.5"},
      {"a 10/8 home network", "ip link set lo up\nadd eth0 10.1.2.3/8\n"
       "ip route add default via 10.0.0.1 dev eth0\n", "10.1.2.3"},
  };
  // Each case forks its own namespace, so routes from the first case cannot linger into the
  // second.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.network);
    RUN_IN_NAMESPACE(result, c.setup, [] { return net::default_route_address().value_or("none"); });
    EXPECT_EQ(result.text, c.primary);
  }
}

TEST(Discovery, WithoutDefaultRouteNothingIsPrimary) {
  RUN_IN_NAMESPACE(result, HOME_NETWORK, [] {
    return net::default_route_address().value_or("none") + "\n" + _discover();
  });
  EXPECT_EQ(result.text,
            "none\n"
            "192.168.77.5 | eth0 | lan\n"
            "100.101.1.2 | tun0 | tailnet\n"
            "172.17.0.1 | docker0 | virtual\n"
            "172.18.0.1 | br-0123456789ab | virtual\n");
}

TEST(Discovery, DefaultRouteAddressUnknownToTheSourceIsAppendedAndLeads) {
  // The interface request reports only an interface's first address.
  RUN_IN_NAMESPACE(result,
                   "ip link set lo up\nadd eth0 192.168.77.5/24\nip addr add 192.168.77.77/24 dev eth0\n"
                   "ip route add default via 192.168.77.1 dev eth0 src 192.168.77.77\n",
                   _discover);
  EXPECT_EQ(result.text,
            "192.168.77.77 |  | lan | primary\n"
            "192.168.77.5 | eth0 | lan\n");
}

TEST(Discovery, LoopbackOnlyFindsNothing) {
  RUN_IN_NAMESPACE(result, "ip link set lo up\n", [] { return _describe(net::_from_interfaces()) + _discover(); });
  // The interface source does report loopback, but addresses() drops it, leaving nothing after the
  // sorted lo line.
  EXPECT_EQ(result.text, "lo 127.0.0.1\n");
}

TEST(Discovery, IfconfigSeesWhatTheInterfaceRequestSees) {
  RUN_IN_NAMESPACE(result, HOME_NETWORK, [] {
    if (std::system("command -v ifconfig >/dev/null") != 0) return std::string("no ifconfig");
    return _describe(net::_from_ifconfig()) + "--\n" + _describe(net::_from_interfaces());
  });
  // "no ifconfig" comes back with an ok status from the child and is turned into a skip here.
  if (result.text == "no ifconfig") GTEST_SKIP() << result.text;
  const std::string expected =
      "br-0123456789ab 172.18.0.1\ndocker0 172.17.0.1\neth0 192.168.77.5\nlo 127.0.0.1\ntun0 100.101.1.2\n";
  EXPECT_EQ(result.text, expected + "--\n" + expected);
}

TEST(Discovery, HostNameIsTheLastResort) {
  // Nothing is up, so neither the interface request nor ifconfig finds an
  // IPv4 address; the host's name resolves through a hosts file of our own.
  TempDir folder;
  // The hosts file is written by the parent before the fork. The child's private mount and UTS
  // namespaces keep the bind mount and the new host name to the child.
  std::ofstream(folder / "hosts") << "192.168.1.23 velmo-test\n";
  RUN_IN_NAMESPACE(result, "mount --bind '" + (folder / "hosts").string() + "' /etc/hosts\nhostname velmo-test\n", [] {
    std::string out;
    for (const auto& [interface, ip] : net::_from_hostname()) out += "(" + interface + ") " + ip + "\n";
    return out + "--\n" + _discover();
  });
  const auto split = result.text.find("--\n");
  ASSERT_NE(split, std::string::npos) << result.text;
  const std::string answers = result.text.substr(0, split);
  ASSERT_FALSE(answers.empty());
  // The host-name source may answer more than once. Every answer must be this exact line, with no
  // interface, stepping through the text one line length at a time.
  for (std::size_t at = 0; at < answers.size(); at += std::strlen("() 192.168.1.23\n")) {
    EXPECT_EQ(answers.substr(at, std::strlen("() 192.168.1.23\n")), "() 192.168.1.23\n") << answers;
  }
  // Skips the three characters of the separator line. Discovery lists the host-name address once,
  // kind lan, and not primary.
  EXPECT_EQ(result.text.substr(split + 3), "192.168.1.23 |  | lan\n");
}

TEST(Discovery, VelmoHostIsTakenAsWrittenAndNothingElseIsAsked) {
  RUN_IN_NAMESPACE(result, "ip link set lo up\n", [] {
    std::string out;
    // Surrounding spaces, a host name and a non-ASCII name all come back exactly as given, as a
    // single primary lan entry.
    for (const char* host : {"192.168.1.50", " 192.168.1.50 ", "laptop.local", "počítač"}) {
      ::setenv("VELMO_HOST", host, 1);
      const auto found = net::addresses();
      out += _describe(found);
      if (!found.empty()) out += found.front().label() + "\n";
    }
    return out;
  });
  EXPECT_EQ(result.text,
            "192.168.1.50 |  | lan | primary\nmístní síť\n"
            " 192.168.1.50  |  | lan | primary\nmístní síť\n"
            "laptop.local |  | lan | primary\nmístní síť\n"
            "počítač |  | lan | primary\nmístní síť\n");
}

// From now on every socket() call of this process fails with EACCES.
bool _refuse_sockets() {
  // Loads the system call number and compares it with socket. On a match the call returns EACCES;
  // every other call passes.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // The filter cannot be removed once set, so it is only used inside the forked child. Setting
  // no_new_privs first lets a filter be installed without extra privileges.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(Discovery, SocketsThatCannotBeOpenedAreReported) {
  RUN_IN_NAMESPACE(result, "ip link set lo up\n", [] {
    ::unsetenv("VELMO_HOST");
    if (!_refuse_sockets()) return std::string("no seccomp");
    // Maps a permission-denied system_error to "refused". Any other system_error shows its
    // message, and a call that returns normally shows "no error".
    const auto attempt = [](auto call) -> std::string {
      try {
        call();
        return "no error\n";
      } catch (const std::system_error& e) {
        return e.code() == std::errc::permission_denied ? "refused\n" : e.what() + std::string("\n");
      }
    };
    // Both the whole discovery and the interface source must throw, not return an empty list, when
    // no socket can be opened.
    return attempt(net::addresses) + attempt(net::_from_interfaces);
  });
  if (result.text == "no seccomp") GTEST_SKIP() << result.text;
  EXPECT_EQ(result.text, "refused\nrefused\n");
}

}  // namespace
