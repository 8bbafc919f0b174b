// The web frame's pure parts: the Czech text filters, the whole-number fields,
// form and path decoding, URL building and the refusal redirect.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "text.h"
#include "web/app/routes.h"
#include "web/draw/filters.h"
#include "web/http/message.h"

namespace {

using web::BadRequest;
using web::Params;

// The no-break space that cislo puts between groups of three digits.
const std::string NBSP = "\u00A0";

// A stored value may carry a time after T or be a bare date. Either way only day, month and year
// show, without leading zeros.
TEST(Filters, DatumShowsTheDateAloneInCzechOrder) {
  const struct {
    std::string stored, shown;
  } cases[] = {
      {"", ""},
      {"2026-08-12T20:15:00", "12. 8. 2026"},
      {"2026-01-05", "5. 1. 2026"},
      {"2026-12-31T23:59:59", "31. 12. 2026"},
      {"2026-10-01T00:00:00", "1. 10. 2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(web::datum(c.stored), c.shown) << c.stored;
}

// 1 has its own form and 2 through 4 share one; every other count, negatives included, takes the
// form used for 0 and 5.
TEST(Filters, KolaDeclinesByTheExactCount) {
  const struct {
    std::int64_t count;
    std::string text;
  } cases[] = {
      {0, "0 kol"},   {1, "1 kolo"},  {2, "2 kola"},  {3, "3 kola"},     {4, "4 kola"}, {5, "5 kol"},
      {11, "11 kol"}, {21, "21 kol"}, {22, "22 kol"}, {101, "101 kol"}, {-1, "-1 kol"},
  };
  for (const auto& c : cases) EXPECT_EQ(web::kola(c.count), c.text) << c.count;
}

// Negative numbers group only their digits and keep the minus in front; both int64 limits render
// in full.
TEST(Filters, CisloGroupsDigitsByThreeWithNoBreakSpaces) {
  const struct {
    std::int64_t number;
    std::string text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {-999, "-999"},
      {1000, "1" + NBSP + "000"},
      {10000, "10" + NBSP + "000"},
      {-10000, "-10" + NBSP + "000"},
      {123456, "123" + NBSP + "456"},
      {-1234567, "-1" + NBSP + "234" + NBSP + "567"},
      {std::numeric_limits<std::int64_t>::max(),
       "9" + NBSP + "223" + NBSP + "372" + NBSP + "036" + NBSP + "854" + NBSP + "775" + NBSP + "807"},
      {std::numeric_limits<std::int64_t>::min(),
       "-9" + NBSP + "223" + NBSP + "372" + NBSP + "036" + NBSP + "854" + NBSP + "775" + NBSP + "808"},
  };
  for (const auto& c : cases) EXPECT_EQ(web::cislo(c.number), c.text) << c.number;
}

// Whitespace around the digits, one leading plus or minus, and leading zeros are accepted. "-0"
// gives zero, and both int64 limits parse exactly.
TEST(WholeNumberField, AcceptsSignedDecimalDigitsWithSpaceAround) {
  const struct {
    std::string text;
    std::int64_t value;
  } cases[] = {
      {"500", 500},
      {" 500 ", 500},
      {"\t42\n", 42},
      {"+5", 5},
      {"-7", -7},
      {"0", 0},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(text::parse_whole(c.text), std::optional<std::int64_t>(c.value)) << c.text;
}

// Everything else gives nullopt, never a partial or clamped value. That covers blank text, inner
// spaces, exponents, decimal points or commas, a lone or doubled sign, a space after the sign,
// hex, trailing letters, and values one past either limit.
TEST(WholeNumberField, RefusesEverythingElse) {
  for (const std::string text :
       {"", "  ", "abc", "10 000", "1e4", "1.5", "1,5", "5.", "+", "-", "+-5", "--5", "- 5", "0x10", "5a",
        "9223372036854775808", "-9223372036854775809", "99999999999999999999"}) {
    EXPECT_EQ(text::parse_whole(text), std::nullopt) << '"' << text << '"';
  }
}

// Decoding keeps order and duplicates, turns + into a space, and joins percent escapes into UTF-8
// text.
TEST(DecodeForm, KeepsRepeatedNamesInOrderAndDecodesEscapes) {
  const Params decoded = web::decode_form("player=Eva&player=Adam+B%C3%ADl%C3%BD&final_score=500&player=%C5%A1");
  const Params expected = {
      {"player", "Eva"}, {"player", "Adam Bílý"}, {"final_score", "500"}, {"player", "š"}};
  EXPECT_EQ(decoded, expected);
  // params returns every value of a name in the order it was sent. param returns the value of a
  // name sent once, or nullopt for a name never sent.
  EXPECT_EQ(web::params(decoded, "player"), (std::vector<std::string>{"Eva", "Adam Bílý", "š"}));
  EXPECT_EQ(web::param(decoded, "final_score"), "500");
  EXPECT_EQ(web::param(decoded, "value"), std::nullopt);
}

// A bare name gives an empty value, and only the first equals sign splits a pair. An empty segment
// between two ampersands adds nothing, and escaped +, & and = decode to those literal characters.
TEST(DecodeForm, EdgesOfThePairSyntax) {
  EXPECT_EQ(web::decode_form(""), Params{});
  EXPECT_EQ(web::decode_form("value="), (Params{{"value", ""}}));
  EXPECT_EQ(web::decode_form("value"), (Params{{"value", ""}}));
  EXPECT_EQ(web::decode_form("a=1=2&&b=%2B%26%3D"), (Params{{"a", "1=2"}, {"b", "+&="}}));
  EXPECT_EQ(web::decode_form("chyba=%3Cb%3E"), (Params{{"chyba", "<b>"}}));
}

// Each input must throw BadRequest. The inputs hold a non-hex or truncated escape, a bare percent
// in a name, bytes that are not valid UTF-8, or an encoded NUL.
TEST(DecodeForm, MalformedOrNonTextInputIsABadRequest) {
  for (const std::string text : {"a=%G1", "a=%1G", "a=%", "a=%4", "%=1", "a=%E9", "a=%C5", "a=%C0%AF",
                                 "a=%ED%A0%80", "a=%00", "a%00=1", "a=%FF"}) {
    EXPECT_THROW(web::decode_form(text), BadRequest) << text;
  }
}

// Unlike a form, a path keeps + as itself, while %20 still becomes a space.
TEST(DecodePath, DecodesEscapesButNotPlus) {
  EXPECT_EQ(web::decode_path("/game/7"), "/game/7");
  EXPECT_EQ(web::decode_path("/static/a+b%20c.css"), "/static/a+b c.css");
  // Encoded dots decode to a literal ".." segment, which decode_path neither rejects nor
  // collapses.
  EXPECT_EQ(web::decode_path("/static/%2e%2e/x"), "/static/../x");
  // A path goes through the same escape, UTF-8 and NUL checks as a form.
  for (const std::string raw : {"/a%", "/a%zz", "/a%E9", "/a%00b"}) EXPECT_THROW(web::decode_path(raw), BadRequest) << raw;
}

// An absolute-form target is split into its authority and the rest. An origin-form target or "*"
// gives an empty host and comes back unchanged.
TEST(OriginForm, AnAbsoluteTargetIsSplitIntoItsHostAndItsPath) {
  const struct {
    std::string target, host, origin;
  } cases[] = {
      {"/stats?x=1", "", "/stats?x=1"},
      {"http://10.0.0.5:8000/stats", "10.0.0.5:8000", "/stats"},
      {"HTTP://laptop.local/game/7?chyba=x", "laptop.local", "/game/7?chyba=x"},
      {"http://10.0.0.5:8000", "10.0.0.5:8000", "/"},
      {"http://10.0.0.5:8000?chyba=x", "10.0.0.5:8000", "/?chyba=x"},
      {"svn+ssh://host/a", "host", "/a"},
      {"*", "", "*"},
      {"/game/http://x/y", "", "/game/http://x/y"},  // a path that merely holds "://"
      {"1http://x/y", "", "1http://x/y"},            // no scheme begins with a digit
  };
  // Both functions see each target, so they must agree on where the authority ends: a missing path
  // becomes "/", and a query right after the authority gets "/" put before it.
  for (const auto& c : cases) {
    EXPECT_EQ(web::target_host(c.target), c.host) << c.target;
    EXPECT_EQ(web::origin_form(c.target), c.origin) << c.target;
  }
}

// is_form ignores letter case, surrounding whitespace and any parameters after a semicolon.
TEST(MediaType, AFormIsKnownWhateverItsCaseAndSpacing) {
  for (const std::string type :
       {"application/x-www-form-urlencoded", "Application/X-WWW-Form-Urlencoded",
        "application/x-www-form-urlencoded ; charset=UTF-8", " application/x-www-form-urlencoded\t"})
    EXPECT_TRUE(web::is_form(type)) << type;
  // The whole type before the semicolon must match. A longer token that starts with the form type
  // does not count, and neither does the form type appearing only as a parameter.
  for (const std::string type : {"", "multipart/form-data", "application/x-www-form-urlencodedx",
                                 "text/plain;application/x-www-form-urlencoded"})
    EXPECT_FALSE(web::is_form(type)) << type;
}

// Named values fill the route's path placeholders, and the ones left over go into the query
// string.
TEST(UrlFor, FillsPathParametersAndQueriesTheRest) {
  EXPECT_EQ(web::url_for("index"), "/");
  EXPECT_EQ(web::url_for("game_view", {{"game_id", "7"}}), "/game/7");
  EXPECT_EQ(web::url_for("add_turn", {{"game_id", "12"}}), "/game/12/turn");
  // Query values are percent-encoded as UTF-8 bytes, with a space as %20 and not as plus.
  EXPECT_EQ(web::url_for("index", {{"chyba", "Vyber aspoň jednoho hráče."}}),
            "/?chyba=Vyber%20aspo%C5%88%20jednoho%20hr%C3%A1%C4%8De.");
  EXPECT_EQ(web::url_for("game_view", {{"game_id", "3"}, {"chyba", "a&b=c?d#e+f"}}),
            "/game/3?chyba=a%26b%3Dc%3Fd%23e%2Bf");
  // An unknown route name throws std::out_of_range instead of giving a URL.
  EXPECT_THROW(web::url_for("no_such_route"), std::out_of_range);
}

// Whatever url_for encodes, decode_form must give back unchanged, including diacritics, markup
// characters and both kinds of quote.
TEST(UrlFor, EncodedMessageDecodesBackToTheSameText) {
  const std::string message = "Každý hráč může u stolu sedět jen jednou. <b>&\"'";
  const std::string url = web::url_for("index", {{"chyba", message}});
  ASSERT_TRUE(url.starts_with("/?chyba="));
  // substr(2) drops the leading "/?", leaving the bare query for decode_form.
  EXPECT_EQ(web::decode_form(url.substr(2)), (Params{{"chyba", message}}));
}

// refusal answers 302 with a single Location header: url_for of the route, with the message as
// chyba. nullopt leaves the route without an id.
TEST(Refusal, RedirectsBackWithTheMessage) {
  const web::Response to_index = web::refusal("index", std::nullopt, "Cílové skóre musí být číslo.");
  EXPECT_EQ(to_index.status, 302);
  EXPECT_EQ(to_index.headers, (std::vector<std::pair<std::string, std::string>>{
                                  {"Location", "/?chyba=C%C3%ADlov%C3%A9%20sk%C3%B3re%20mus%C3%AD%20b%C3%BDt%20%C4%8D%C3%ADslo."}}));

  // An id given here fills game_id, so the redirect goes back to that game's page.
  const web::Response to_game = web::refusal("game_view", 42, "Zadej skóre jako číslo.");
  EXPECT_EQ(to_game.status, 302);
  ASSERT_EQ(to_game.headers.size(), 1u);
  EXPECT_EQ(to_game.headers[0].first, "Location");
  EXPECT_EQ(to_game.headers[0].second, "/game/42?chyba=Zadej%20sk%C3%B3re%20jako%20%C4%8D%C3%ADslo.");
}

}  // namespace
