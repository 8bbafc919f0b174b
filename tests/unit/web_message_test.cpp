// The request as it came: form and path decoding, the origin form of a target,
// the form media type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/http/message.h"

namespace {

using web::BadRequest;
using web::Params;

// Decoding gives a flat list of name-value pairs and not a map, so the repeated player fields stay
// separate and in the order sent.
TEST(DecodeForm, KeepsRepeatedNamesInOrderAndDecodesEscapes) {
  const Params decoded = web::decode_form("player=Eva&player=Adam+B%C3%ADl%C3%BD&final_score=500&player=%C5%A1");
  const Params expected = {
      {"player", "Eva"}, {"player", "Adam Bílý"}, {"final_score", "500"}, {"player", "š"}};
  EXPECT_EQ(decoded, expected);
  // params gathers all values of one name, and param gives nullopt for a name that was never sent.
  EXPECT_EQ(web::params(decoded, "player"), (std::vector<std::string>{"Eva", "Adam Bílý", "š"}));
  EXPECT_EQ(web::param(decoded, "final_score"), "500");
  EXPECT_EQ(web::param(decoded, "value"), std::nullopt);
}

// Splitting edges: empty input gives no pairs, and a bare name or a trailing equals gives an empty
// value. The first equals divides name from value, and an empty segment between ampersands is
// skipped.
TEST(DecodeForm, EdgesOfThePairSyntax) {
  EXPECT_EQ(web::decode_form(""), Params{});
  EXPECT_EQ(web::decode_form("value="), (Params{{"value", ""}}));
  EXPECT_EQ(web::decode_form("value"), (Params{{"value", ""}}));
  EXPECT_EQ(web::decode_form("a=1=2&&b=%2B%26%3D"), (Params{{"a", "1=2"}, {"b", "+&="}}));
  EXPECT_EQ(web::decode_form("chyba=%3Cb%3E"), (Params{{"chyba", "<b>"}}));
}

// Each input has a broken escape, bytes that are not valid UTF-8, or an encoded NUL, in either
// name or value. All of them must throw BadRequest and none may pass through.
TEST(DecodeForm, MalformedOrNonTextInputIsABadRequest) {
  for (const std::string text : {"a=%G1", "a=%1G", "a=%", "a=%4", "%=1", "a=%E9", "a=%C5", "a=%C0%AF",
                                 "a=%ED%A0%80", "a=%00", "a%00=1", "a=%FF"}) {
    EXPECT_THROW(web::decode_form(text), BadRequest) << text;
  }
}

// Path decoding resolves percent escapes but leaves + untouched and does not normalize dot
// segments.
TEST(DecodePath, DecodesEscapesButNotPlus) {
  EXPECT_EQ(web::decode_path("/game/7"), "/game/7");
  EXPECT_EQ(web::decode_path("/static/a+b%20c.css"), "/static/a+b c.css");
  EXPECT_EQ(web::decode_path("/static/%2e%2e/x"), "/static/../x");
  for (const std::string raw : {"/a%", "/a%zz", "/a%E9", "/a%00b"}) EXPECT_THROW(web::decode_path(raw), BadRequest) << raw;
}

// An absolute target loses its scheme and authority, and the scheme may be in any case and may
// contain +. A leading digit means the target is not absolute.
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
  for (const auto& c : cases) {
    EXPECT_EQ(web::target_host(c.target), c.host) << c.target;
    EXPECT_EQ(web::origin_form(c.target), c.origin) << c.target;
  }
}

// Letter case and surrounding space are ignored, and parameters after ";" are dropped before the
// type is compared.
TEST(MediaType, AFormIsKnownWhateverItsCaseAndSpacing) {
  for (const std::string type :
       {"application/x-www-form-urlencoded", "Application/X-WWW-Form-Urlencoded",
        "application/x-www-form-urlencoded ; charset=UTF-8", " application/x-www-form-urlencoded\t"})
    EXPECT_TRUE(web::is_form(type)) << type;
  for (const std::string type : {"", "multipart/form-data", "application/x-www-form-urlencodedx",
                                 "text/plain;application/x-www-form-urlencoded"})
    EXPECT_FALSE(web::is_form(type)) << type;
}

}  // namespace
