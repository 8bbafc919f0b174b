/*
 * Decodes the text of requests: percent escapes in form data and paths, and targets in absolute
 * form. It also percent-encodes query values and names statuses. decode_form and decode_path both
 * decode through _decode_component and then check the whole result with _valid_text, throwing
 * BadRequest. origin_form and target_host share _authority_start to find where the host begins. It
 * holds no state.
 */
#include "web/http/message.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "text.h"

namespace web {

namespace {

// The value of one hex digit in either case, or -1, which _decode_component refuses as a bad
// escape.
int _hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape may yield any byte, including NUL or part of a UTF-8 sequence, so callers check the
// whole result afterwards rather than each byte. Paths pass plus_is_space false, since "+" stays
// literal there.
std::string _decode_component(std::string_view text, bool plus_is_space = true) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_space) {
      out += ' ';
    } else if (c == '%') {
      // Both digits must follow: for "%41", i is 0 and the size 3, so i + 2 = 2 is inside; for a
      // trailing "%4" it is not, and this throws.
      if (i + 2 >= text.size()) throw BadRequest("truncated percent escape");
      const int high = _hex(text[i + 1]);
      const int low = _hex(text[i + 2]);
      if (high < 0 || low < 0) throw BadRequest("bad percent escape");
      // "%41" gives 4 * 16 + 1 = 65, an 'A'.
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Where the host begins in a target in absolute form ("http://host:port/..."),
// or npos for any other target. A scheme is a letter followed by letters,
// digits, "+", "-" or ".", then "://".
std::size_t _authority_start(std::string_view target) {
  const auto colon = target.find("://");
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(target[0])))
    return std::string_view::npos;
  for (const char c : target.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::string_view::npos;
  return colon + 3;
}

// Well-formed UTF-8 (no overlong forms, no surrogates) without NUL bytes.
bool _valid_text(std::string_view s) { return s.find('\0') == std::string_view::npos && text::is_utf8(s); }

}  // namespace

std::optional<std::string> param(const Params& values, std::string_view name) {
  for (const auto& [key, value] : values)
    if (key == name) return value;
  return std::nullopt;
}

std::vector<std::string> params(const Params& values, std::string_view name) {
  std::vector<std::string> found;
  for (const auto& [key, value] : values)
    if (key == name) found.push_back(value);
  return found;
}

Params decode_form(std::string_view text) {
  Params out;
  while (!text.empty()) {
    // Empty pairs, as in "a=1&&b=2" or a trailing "&", are skipped. A pair without "=" keeps its
    // name with an empty value: "flag" gives ("flag", "").
    const auto amp = text.find('&');
    const auto pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    auto key = _decode_component(pair.substr(0, eq));
    auto value = eq == std::string_view::npos ? std::string{} : _decode_component(pair.substr(eq + 1));
    // The check runs after decoding, so text that is plain ASCII can still fail through an escape
    // such as "%FF" or "%00".
    if (!_valid_text(key) || !_valid_text(value)) throw BadRequest("form data is not UTF-8 text");
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

std::string decode_path(std::string_view raw) {
  std::string path = _decode_component(raw, false);
  if (!_valid_text(path)) throw BadRequest("path is not UTF-8 text");
  return path;
}

std::string origin_form(std::string_view target) {
  const auto at = _authority_start(target);
  if (at == std::string_view::npos) return std::string(target);
  const auto authority = target.substr(at);
  const auto rest = authority.substr(std::min(authority.find_first_of("/?"), authority.size()));
  return rest.starts_with('/') ? std::string(rest) : "/" + std::string(rest);
}

std::string_view target_host(std::string_view target) {
  const auto at = _authority_start(target);
  if (at == std::string_view::npos) return {};
  const auto authority = target.substr(at);
  // With no "/" or "?", substr(0, npos) keeps the whole rest, port included.
  return authority.substr(0, authority.find_first_of("/?"));
}

bool same_token(std::string_view text, std::string_view lower) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // The four-iterator std::equal also compares lengths. Only `text` is lowered, so `lower` must
  // already be lowercase ASCII.
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool is_form(std::string_view content_type) {
  // "application/x-www-form-urlencoded; charset=UTF-8" matches, since only the part before ";" is
  // compared.
  return same_token(content_type.substr(0, content_type.find(';')), "application/x-www-form-urlencoded");
}

std::string url_encode(std::string_view text) {
  static constexpr std::array<char, 16> digits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Only unreserved characters pass as they are; a space becomes "%20", never "+".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      // A byte 0xC3 is written as "%C3": its high nibble, then its low one.
      out += digits[c >> 4];
      out += digits[c & 0x0F];
    }
  }
  return out;
}

StatusTexts status_texts(int status) {
  switch (status) {
    case 200: return {"OK", "OK"};
    case 302: return {"Found", "Přesměrování"};
    case 304: return {"Not Modified", "Beze změny"};
    case 400: return {"Bad Request", "Chybný požadavek"};
    case 403: return {"Forbidden", "Zakázáno"};
    case 404: return {"Not Found", "Stránka nenalezena"};
    case 405: return {"Method Not Allowed", "Metoda není povolena"};
    case 413: return {"Content Too Large", "Požadavek je příliš velký"};
    case 414: return {"URI Too Long", "Adresa požadavku je příliš dlouhá"};
    case 421: return {"Misdirected Request", "Neznámá adresa serveru"};
    case 431: return {"Request Header Fields Too Large", "Hlavičky požadavku jsou příliš velké"};
    case 500: return {"Internal Server Error", "Chyba serveru"};
    case 503: return {"Service Unavailable", "Zkus to za chvíli"};
    // An unlisted status gets the reason phrase "Status" and the generic server-error heading.
    default: return {"Status", "Chyba serveru"};
  }
}

}  // namespace web
