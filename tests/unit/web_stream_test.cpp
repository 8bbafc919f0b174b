// The filter over what a client sends: requests pass unchanged but for a method
// the parser does not know, which becomes the stand-in, and a head that asks
// for 100 Continue is noticed once. The bytes arrive however the network cuts
// them, so every case is read whole and a byte at a time.
#include <gtest/gtest.h>

#include <http_parser.h>

#include <string>
#include <vector>

#include "web/http/stream.h"

namespace {

// Holds everything given on, and one take_continue answer per piece read.
struct Read {
  std::string out;
  std::vector<bool> continues;  // take_continue after each read
};

// A fresh filter per call. take_continue is asked after every piece, so each flag shows whether
// that piece raised the request.
Read _read(const std::vector<std::string>& pieces) {
  web::RequestFilter filter;
  Read result;
  for (const auto& piece : pieces) {
    filter.read(piece, result.out);
    result.continues.push_back(filter.take_continue());
  }
  return result;
}

// One-byte pieces test every point at which the network could cut the text.
std::vector<std::string> _bytes(const std::string& text) {
  std::vector<std::string> bytes;
  for (const char c : text) bytes.emplace_back(1, c);
  return bytes;
}

TEST(RequestFilter, UnknownMethodsBecomeTheStandInAndNothingElseChanges) {
  const struct {
    std::string what, in, out;
  } cases[] = {
      {"a known method", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"an unknown one", "FOO / HTTP/1.1\r\nHost: x\r\n\r\n", "UNLINK / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a known one in lower case", "get / HTTP/1.1\r\nHost: x\r\n\r\n", "UNLINK / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"CONNECT, which would leave HTTP", "CONNECT / HTTP/1.1\r\nHost: x\r\n\r\n",
       "UNLINK / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", "GET / HTTP/1.0\r\n\r\n"},
      {"blank lines before a request", "\r\n\r\nFOO / HTTP/1.0\r\n\r\n", "\r\n\r\nUNLINK / HTTP/1.0\r\n\r\n"},
      {"requests one after another, a body between them",
       "POST /game HTTP/1.0\r\nContent-Length: 8\r\n\r\nFOO / HTFOO /x HTTP/1.0\r\n\r\nGET / HTTP/1.0\r\n\r\n",
       "POST /game HTTP/1.0\r\nContent-Length: 8\r\n\r\nFOO / HTUNLINK /x HTTP/1.0\r\n\r\nGET / HTTP/1.0\r\n\r\n"},
      {"a chunked body",
       "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nFOO \r\n0\r\n\r\nBAR / HTTP/1.0\r\n\r\n",
       "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nFOO \r\n0\r\n\r\nUNLINK / HTTP/1.0\r\n\r\n"},
      {"the longest target, field name, field value and body",
       "POST /" + std::string(web::MAX_TARGET - 1, 't') + " HTTP/1.1\r\nHost: x\r\n" +
           std::string(web::MAX_FIELD_NAME, 'n') + ": " + std::string(web::MAX_FIELD_VALUE, 'v') +
           "\r\nContent-Length: 65536\r\n\r\n" + std::string(web::MAX_BODY, 'b'),
       "POST /" + std::string(web::MAX_TARGET - 1, 't') + " HTTP/1.1\r\nHost: x\r\n" + std::string(web::MAX_FIELD_NAME, 'n') +
           ": " + std::string(web::MAX_FIELD_VALUE, 'v') + "\r\nContent-Length: 65536\r\n\r\n" +
           std::string(web::MAX_BODY, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole text and the byte-at-a-time text must give identical output.
    EXPECT_EQ(_read({c.in}).out, c.out);
    EXPECT_EQ(_read(_bytes(c.in)).out, c.out);
  }
}

// "FO" could still become a known or longer name, so nothing is given on. The space ends the name,
// and UNLINK comes out with the bytes after it.
TEST(RequestFilter, AMethodIsHeldBackUntilItIsWhole) {
  web::RequestFilter filter;
  std::string out;
  filter.read("FO", out);
  EXPECT_EQ(out, "");
  filter.read("O /", out);
  EXPECT_EQ(out, "UNLINK /");
}

// What the filter gave on before a refusal is what the server's parser reads:
// it must parse without an error, or the server would close without a word.
bool _parses(const std::string& given) {
  // The parser runs with default settings and no callbacks. Only its error number is read, not the
  // count it returns.
  http_parser parser{};
  http_parser_settings settings{};
  http_parser_init(&parser, HTTP_REQUEST);
  http_parser_settings_init(&settings);
  http_parser_execute(&parser, &settings, given.data(), given.size());
  return HTTP_PARSER_ERRNO(&parser) == HPE_OK;
}

// Each bad request follows a good one. The output must hold the good request and parse cleanly, so
// nothing of the refused one reached the parser.
TEST(RequestFilter, ARequestPastALimitOrMalformedIsRefusedAndNothingOfItIsGivenOn) {
  const std::string good = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string fields;
  // Because of <=, the loop makes MAX_FIELDS+1 fields, one over the limit.
  for (std::size_t i = 0; i <= web::MAX_FIELDS; ++i) fields += "X-" + std::to_string(i) + ": x\r\n";
  const std::string chunk = "1000\r\n" + std::string(0x1000, 'b') + "\r\n";  // 4 KB
  std::string chunks;
  // MAX_BODY/0x1000 + 1 chunks of 4096 bytes is one chunk past the limit. At 65536 that is 17
  // chunks, 69632 bytes.
  for (std::size_t i = 0; i <= web::MAX_BODY / 0x1000; ++i) chunks += chunk;
  const struct {
    std::string what, in;
    // refusal() gives no value when nothing was refused, so 0 here is a refusal that sends no
    // answer.
    int status;  // 0: closed without an answer
  } cases[] = {
      {"a target too long", "GET /" + std::string(web::MAX_TARGET, 't') + " HTTP/1.1\r\n\r\n", 414},
      {"a field name too long", "GET / HTTP/1.1\r\n" + std::string(web::MAX_FIELD_NAME + 1, 'n') + ": x\r\n\r\n", 431},
      {"a field value too long", "GET / HTTP/1.1\r\nX: " + std::string(web::MAX_FIELD_VALUE + 1, 'v') + "\r\n\r\n", 431},
      {"too many fields", "GET / HTTP/1.1\r\n" + fields + "\r\n", 431},
      {"a declared body too long", "POST / HTTP/1.1\r\nContent-Length: 65537\r\n\r\n", 413},
      {"a chunked body too long", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n",
       413},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"a method too long for any", std::string(40, 'X') + " / HTTP/1.1\r\n\r\n", 400},
      {"a method that is not a token", "G@T / HTTP/1.1\r\n\r\n", 400},
      {"a line that begins with a space", " / HTTP/1.1\r\n\r\n", 400},
      {"garbage", "\xff\xfe\r\n\x01FOO / HTTP/1.1\r\n\r\n", 400},
      {"HTTP/0.9", "GET /\r\n", 0},
      // Heads the parser takes and HTTP/1.1 refuses.
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n", 400},
      {"two Host fields", "GET / HTTP/1.1\r\nHost: x\r\nhost: x\r\n\r\n", 400},
      {"two Host fields in HTTP/1.0", "GET / HTTP/1.0\r\nHost: x\r\nHost: y\r\n\r\n", 400},
      {"a space before a colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
      {"a space inside a field name", "GET / HTTP/1.1\r\nHost: x\r\nX Y: z\r\n\r\n", 400},
      {"a first field line that begins with a space", "GET / HTTP/1.1\r\n Host: x\r\n\r\n", 400},
      {"CONNECT to an authority", "CONNECT x:443 HTTP/1.1\r\nHost: x:443\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is read whole and a byte at a time, and must be refused the same way both times.
    for (const auto& pieces : {std::vector<std::string>{good + c.in}, _bytes(good + c.in)}) {
      web::RequestFilter filter;
      std::string out;
      for (const auto& piece : pieces) filter.read(piece, out);
      EXPECT_EQ(filter.refusal(), c.status);
      EXPECT_TRUE(out.starts_with(good));
      EXPECT_TRUE(_parses(out)) << out.substr(0, 200);
    }
  }
}

// Whether the server's parser, reading what the filter gave on, would take
// the connection for another protocol from the end of the first head on.
bool _upgrades(const std::string& given) {
  http_parser parser{};
  http_parser_settings settings{};
  http_parser_init(&parser, HTTP_REQUEST);
  http_parser_settings_init(&settings);
  http_parser_execute(&parser, &settings, given.data(), given.size());
  // The parser sets upgrade when it would hand the rest of the connection to another protocol.
  return parser.upgrade != 0;
}

// The server would answer the first request and leave the next unanswered.
TEST(RequestFilter, AnUpgradeIsGivenOnAsAnOrdinaryRequestAndWhatFollowsIsFiltered) {
  const std::string next = "FOO / HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string next_given = "UNLINK / HTTP/1.1\r\nHost: x\r\n\r\n";
  const struct {
    std::string what, head, given;
  } cases[] = {
      {"Upgrade", "GET / HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n",
       "GET / HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrad_: websocket\r\n\r\n"},
      {"upgrade in lower case, first, with a body",
       "POST / HTTP/1.1\r\nupgrade: h2c\r\nHost: x\r\nConnection: keep-alive, upgrade\r\nContent-Length: 2\r\n\r\nab",
       "POST / HTTP/1.1\r\nupgrad_: h2c\r\nHost: x\r\nConnection: keep-alive, upgrade\r\nContent-Length: 2\r\n\r\nab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = c.head + next;
    // "pgrade" finds both letter cases. The third split ends the first piece just before the
    // colon, so the name is there but not yet known to be whole.
    const std::size_t colon = in.find(':', in.find("pgrade"));
    for (const auto& pieces : {std::vector<std::string>{in}, _bytes(in),
                               std::vector<std::string>{in.substr(0, colon), in.substr(colon)}}) {
      web::RequestFilter filter;
      std::string out;
      for (const auto& piece : pieces) filter.read(piece, out);
      // An upgrade is rewritten, not refused.
      EXPECT_EQ(filter.refusal(), std::nullopt);
      EXPECT_EQ(out, c.given + next_given);
      EXPECT_FALSE(_upgrades(out));
    }
  }
}

// The bytes after the first piece are a space: a filter that looked past its
// piece would take the overlong name for an unknown method.
TEST(RequestFilter, AMethodTooLongForAnyIsRefusedWhereverItsBytesEnd) {
  // The first read ends exactly at the name's last byte. The refusal must come whether it is
  // decided then or on the space that follows.
  const std::string text = std::string(33, 'X') + " / HTTP/1.1\r\n\r\n";
  web::RequestFilter filter;
  std::string out;
  filter.read(std::string_view(text).substr(0, 33), out);
  filter.read(std::string_view(text).substr(33), out);
  EXPECT_EQ(filter.refusal(), 400);
}

// The Expect value is compared ignoring letter case and trailing space, as "100-Continue " shows.
// The flag rises only on the read that completes an HTTP/1.1 head whose body is still to come.
TEST(RequestFilter, AHeadThatAsksForContinueIsNoticedOnceWhileItsBodyIsToCome) {
  const std::string head = "POST /game HTTP/1.1\r\nHost: x\r\nExpect: 100-Continue \r\nContent-Length: 3\r\n\r\n";
  const struct {
    std::string what;
    std::vector<std::string> pieces;
    std::vector<bool> continues;
  } cases[] = {
      {"the head, then the body", {head, "abc"}, {true, false}},
      {"the head cut anywhere",
       {head.substr(0, 25), head.substr(25, 14), head.substr(39), "abc"},
       {false, false, true, false}},
      {"the body with the head", {head + "abc"}, {false}},
      {"HTTP/1.0", {"POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n", "abc"}, {false, false}},
      {"no body", {"GET / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n\r\n"}, {false}},
      {"another expectation", {"POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continuez\r\nContent-Length: 3\r\n\r\n"}, {false}},
      {"a chunked body",
       {"POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n", "0\r\n\r\n"},
       {true, false}},
      {"the next request asks again", {head, "abc" + head, "abc"}, {true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(_read(c.pieces).continues, c.continues);
  }
}

}  // namespace
