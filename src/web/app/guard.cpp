#include "web/app/guard.h"

#include <asio/ip/address.hpp>
#include <asio/ip/host_name.hpp>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "text.h"
#include "web/app/request.h"

namespace web {

namespace {

std::string _lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

struct Authority {
  std::string name;  // lower case, without brackets or one final dot
  std::string port;  // empty when none was given
};

// "name", "name:port", "1.2.3.4:port", "[::1]:port"; the port is not checked.
Authority _authority(std::string_view text) {
  Authority out;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    out.name = _lower(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    if (close != std::string_view::npos && text.substr(close + 1).starts_with(':')) out.port = text.substr(close + 2);
    return out;
  }
  const auto colon = text.rfind(':');
  out.name = _lower(text.substr(0, colon));
  if (colon != std::string_view::npos) out.port = text.substr(colon + 1);
  if (out.name.ends_with('.')) out.name.pop_back();
  return out;
}

// A domain as a Host would end in it: lower case, without a final dot.
std::string _domain(std::string_view text) {
  std::string out = _lower(text);
  if (out.ends_with('.')) out.pop_back();
  return out;
}

bool _ip_literal(const std::string& name) {
  std::error_code error;
  asio::ip::make_address(name, error);
  return !error;
}

// The origin of a page's address (a Referer): its scheme and authority; the
// text itself when it is no such address.
std::string _page_origin(std::string_view address) {
  const auto separator = address.find("://");
  if (separator == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, address.find_first_of("/?#", separator + 3)));
}

// The authority of an origin or a Host as one comparable text: the port that
// the scheme implies is left out, so "http://velmo.lan" and Host
// "velmo.lan:80" are one origin.
std::string _comparable(const Authority& a, std::string_view scheme) {
  const bool implied = a.port.empty() || (scheme == "http" && a.port == "80") || (scheme == "https" && a.port == "443");
  return implied ? a.name : a.name + ":" + a.port;
}

}  // namespace

OwnNames own_names() {
  OwnNames names;
  names.domains.emplace_back("local");  // multicast DNS, which phones and laptops answer to
  std::error_code error;
  const std::string machine = asio::ip::host_name(error);
  if (!error) {
    const auto dot = machine.find('.');
    names.machine = _lower(machine.substr(0, dot));
    if (dot != std::string::npos) names.domains.push_back(_domain(machine.substr(dot + 1)));
  }
#ifndef _WIN32
  // The domains the home router hands out (fritz.box, home, lan), under which
  // the phones find the laptop by its name. Windows keeps them in the
  // registry instead; there the machine's name and VELMO_HOST have to do.
  if (const auto conf = text::read_file("/etc/resolv.conf")) {
    const auto found = search_domains(*conf);
    names.domains.insert(names.domains.end(), found.begin(), found.end());
  }
#endif
  if (const char* forced = std::getenv("VELMO_HOST")) names.forced = _domain(forced);
  return names;
}

std::vector<std::string> search_domains(std::string_view resolv_conf) {
  std::vector<std::string> domains;
  constexpr std::string_view BLANK = " \t\r";
  while (!resolv_conf.empty()) {
    const auto end = resolv_conf.find('\n');
    std::string_view line = resolv_conf.substr(0, end);
    resolv_conf = end == std::string_view::npos ? std::string_view{} : resolv_conf.substr(end + 1);
    const auto word_end = std::min(line.find_first_of(BLANK), line.size());
    const std::string_view keyword = line.substr(0, word_end);
    if (keyword != "search" && keyword != "domain") continue;
    line.remove_prefix(word_end);
    while (true) {
      const auto start = line.find_first_not_of(BLANK);
      if (start == std::string_view::npos || line[start] == '#' || line[start] == ';') break;
      line.remove_prefix(start);
      const auto stop = std::min(line.find_first_of(BLANK), line.size());
      const std::string domain = _domain(line.substr(0, stop));
      line.remove_prefix(stop);
      if (!domain.empty()) domains.push_back(domain);
    }
  }
  return domains;
}

bool serves_host(std::string_view host, const OwnNames& names) {
  if (host.empty()) return true;
  const std::string name = _authority(host).name;
  if (name.empty()) return false;
  if (name == "localhost" || _ip_literal(name)) return true;
  if (!names.forced.empty() && name == names.forced) return true;
  if (names.machine.empty() || !name.starts_with(names.machine)) return false;
  const std::string_view rest = std::string_view(name).substr(names.machine.size());
  if (rest.empty()) return true;
  return rest.starts_with('.') &&
         std::find(names.domains.begin(), names.domains.end(), rest.substr(1)) != names.domains.end();
}

bool cross_site(const Sender& sender, std::string_view host) {
  if (sender.fetch_site == "cross-site") return true;
  const std::string origin = sender.origin.empty() ? _page_origin(sender.referer) : std::string(sender.origin);
  if (origin.empty()) return false;
  const auto separator = origin.find("://");
  if (separator == std::string_view::npos) return true;  // "null": a sandboxed frame, a file or a data URL
  const std::string scheme = _lower(origin.substr(0, separator));
  // The server itself speaks plain HTTP; a proxy in front of it may add TLS.
  const std::string sent_to = _comparable(_authority(host), scheme);
  return _comparable(_authority(origin.substr(separator + 3)), scheme) != sent_to;
}

Response unknown_host(std::string_view host) {
  const std::string name = _authority(host).name;
  return plain_status(421, "Server pod jménem „" + name +
                               "“ neodpovídá. Chceš-li ho otevírat pod tímto jménem, spusť ho s proměnnou "
                               "prostředí VELMO_HOST=" + name + ".");
}

Response foreign_write() {
  return plain_status(403, "Tenhle požadavek poslala stránka jiného webu, a proto se nic nezměnilo. "
                           "Otevři počitadlo přímo a zkus to znovu.");
}

void add_security_headers(Response& answer) {
  answer.headers.emplace_back("X-Frame-Options", "DENY");
  answer.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  answer.headers.emplace_back("Referrer-Policy", "same-origin");
}

}  // namespace web
