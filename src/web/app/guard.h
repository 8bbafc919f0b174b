// web guard: which requests reach the routes at all, and the headers every
// answer carries.
//
// The server listens on the home network, where any page a phone or the
// laptop opens may try to use it. A request is served only under a name of
// this server (an IP address, localhost, the machine's own name alone or in
// one of the home network's domains, or the name given in VELMO_HOST), so
// that a foreign name made to point at this machine (DNS rebinding) reads and
// writes nothing; a POST sent by a page of another origin is refused, so that
// no other site can act for a player; and no page may be shown inside another
// site's frame. Pure apart from `own_names`; any thread may call all of this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/http/message.h"

namespace web {

// The names, besides IP address literals and localhost, under which the
// server answers. Lower case; empty when unknown or unset.
struct OwnNames {
  std::string machine;               // the machine's host name up to its first dot
  std::vector<std::string> domains;  // "local", the host name's own domain, the resolver's search domains
  std::string forced;                // VELMO_HOST
};

// The machine's host name, the search domains of the resolver (Windows: none)
// and VELMO_HOST, as they are now.
OwnNames own_names();

// The domains that the `search` and `domain` lines of a resolver
// configuration (resolv.conf) name, lower case, without a final dot, in order.
std::vector<std::string> search_domains(std::string_view resolv_conf);

// True when a Host header value (a name or an address, with or without a
// port) names this server: an IP address literal, "localhost", the machine's
// name alone or followed by exactly one of its domains ("laptop",
// "laptop.local", "laptop.fritz.box"), or VELMO_HOST; letter case and one
// final dot do not matter. A longer name that merely begins like one of these
// ("laptop.attacker.example") is not this server. An absent Host (an HTTP/1.0
// client) is served as before.
bool serves_host(std::string_view host, const OwnNames& names);

// What a request says about the page that sent it; an absent header is empty.
struct Sender {
  std::string_view origin;
  std::string_view referer;     // looked at only when there is no Origin
  std::string_view fetch_site;  // Sec-Fetch-Site
};

// True when a request was sent by a page of another origin than the one in
// `host`: its Origin names another scheme-less host and port (or is "null"),
// or, without an Origin, its Referer is an address of another origin (or no
// address at all), or its Sec-Fetch-Site says "cross-site". Without any of
// these headers (scripts, older browsers) it is not.
bool cross_site(const Sender& sender, std::string_view host);

// The 421 answer for a Host this server does not answer to, and the 403
// answer for a write sent by another site.
Response unknown_host(std::string_view host);
Response foreign_write();

// Adds the headers every answer carries: no framing by any page, no guessing
// of media types, no referrer beyond this server.
void add_security_headers(Response& answer);

}  // namespace web
