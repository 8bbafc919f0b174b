// The domains of a resolver configuration, under which the machine's name is
// served: the search and domain lines, as a router's DHCP server writes them
// and as people edit them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/app/guard.h"

namespace {

TEST(SearchDomains, TheSearchAndDomainLinesNameTheDomains) {
  using Domains = std::vector<std::string>;
  const struct {
    std::string what, conf;
    Domains domains;
  } cases[] = {
      {"none", "nameserver 10.0.0.1\n", {}},
      {"a search list", "nameserver 10.0.0.1\nsearch fritz.box home lan\n", {"fritz.box", "home", "lan"}},
      {"search and domain lines", "domain Home.Arpa.\r\nsearch\tlan \t box\n", {"home.arpa", "lan", "box"}},
      {"comments", "# search old.example\n; domain older.example\nsearch lan # the router's\n", {"lan"}},
      {"a word that only begins like a keyword", "searching x.example\ndomains y.example\n", {}},
      {"a keyword alone, a root domain", "search\ndomain .\nsearch lan", {"lan"}},
  };
  for (const auto& c : cases) EXPECT_EQ(web::search_domains(c.conf), c.domains) << c.what;
}

}  // namespace
