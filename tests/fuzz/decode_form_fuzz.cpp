// web::decode_form and web::decode_path: refusal only as BadRequest and only
// where there is a reason, output always UTF-8 without NUL, and url_encode
// of the output read back unchanged.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "web/http/message.h"

namespace {

// Plain text: nothing to decode and nothing to refuse.
bool _plain(std::string_view text, bool plus_is_space) {
  return fuzz::valid_text(text) && text.find('%') == std::string_view::npos &&
         (!plus_is_space || text.find('+') == std::string_view::npos);
}

std::size_t _nonempty_pieces(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t start = 0; start <= text.size();) {
    const auto amp = std::min(text.find('&', start), text.size());
    count += amp > start;
    start = amp + 1;
  }
  return count;
}

// The url_encode output alphabet: unreserved characters and %XX with capitals.
bool _encoded(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      for (const char h : text.substr(i + 1, 2))
        if (!((h >= '0' && h <= '9') || (h >= 'A' && h <= 'F'))) return false;
      i += 2;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                 c == '-' || c == '.' || c == '_' || c == '~')) {
      return false;
    }
  }
  return true;
}

// The decoding, or nothing when it refuses: refusing plain text is a fault.
template <typename Decode>
auto _decoded(Decode decode, std::string_view text, bool plus_is_space) -> std::optional<decltype(decode(text))> {
  try {
    return decode(text);
  } catch (const web::BadRequest&) {
    FUZZ_CHECK(!_plain(text, plus_is_space));
    return std::nullopt;
  }
}

void _form(std::string_view text) {
  const auto decoded = _decoded(web::decode_form, text, true);
  if (!decoded) return;
  FUZZ_CHECK(decoded->size() == _nonempty_pieces(text));
  std::string again;
  for (const auto& [key, value] : *decoded) {
    FUZZ_CHECK(fuzz::valid_text(key) && fuzz::valid_text(value));
    const std::string k = web::url_encode(key), v = web::url_encode(value);
    FUZZ_CHECK(_encoded(k) && _encoded(v));
    again += (again.empty() ? "" : "&") + k + "=" + v;
  }
  FUZZ_CHECK(web::decode_form(again) == *decoded);
}

void _path(std::string_view raw) {
  const auto decoded = _decoded(web::decode_path, raw, false);
  if (!decoded) return;
  FUZZ_CHECK(fuzz::valid_text(*decoded));
  if (_plain(raw, false)) FUZZ_CHECK(*decoded == raw);
  FUZZ_CHECK(web::decode_path(web::url_encode(*decoded)) == *decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  _form(text);
  _path(text);
  return 0;
}
