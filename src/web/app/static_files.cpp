/*
 * Loads every regular file under the static folder into memory once and answers requests from that
 * map. The constructor walks the folder recursively, resolves each entry through links and keeps
 * only targets that lie inside the canonical root. For each kept file it stores the bytes, a media
 * type chosen by extension and an ETag made from a hash and the length. answer looks a file up by
 * its slash-joined relative path, and etag_matches compares a client's If-None-Match header
 * against such a tag.
 */
#include "web/app/static_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "text.h"

namespace web {

namespace {

// The type is chosen by the extension of the entry's own name, not the link target's. An unknown
// or missing extension falls back to a generic byte stream.
std::string _media_type(const std::filesystem::path& file) {
  const auto ext = file.extension().string();
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".webmanifest") return "application/manifest+json";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// A quoted tag that changes with every byte: a hash of the contents, and their length.
std::string _etag(std::string_view bytes) {
  char tag[48];
  // For example, 10 bytes with hash 0xabc give "a-0000000000000abc", quotes included. Even the
  // widest size and hash fit well within 48 characters.
  std::snprintf(tag, sizeof tag, "\"%zx-%016llx\"", bytes.size(), static_cast<unsigned long long>(text::fnv1a(bytes)));
  return tag;
}

// Whether `file` lies inside `root` once links are followed (both canonical).
bool _inside(const std::filesystem::path& root, const std::filesystem::path& file) {
  const auto [root_end, file_at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  // The root must be a whole prefix of the file's components, and the file needs at least one
  // more. The root itself therefore does not count as inside.
  return root_end == root.end() && file_at != file.end();
}

}  // namespace

StaticFiles::StaticFiles(const std::filesystem::path& folder) {
  std::error_code error;
  const auto root = std::filesystem::weakly_canonical(folder, error);
  // A missing or unresolvable folder leaves the map empty instead of throwing. An error while
  // iterating ends the walk quietly.
  if (error || !std::filesystem::is_directory(root, error)) return;
  for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    std::error_code own;
    const auto target = std::filesystem::weakly_canonical(entry->path(), own);
    // Each entry has its own error code, so one broken link skips only that entry and the walk
    // goes on.
    if (own || !_inside(root, target) || !std::filesystem::is_regular_file(target, own)) continue;
    File file;
    file.media_type = _media_type(entry->path());
    if (auto bytes = text::read_file(target)) {
      file.bytes = std::move(*bytes);
      file.etag = _etag(file.bytes);
    } else {
      file.failure = "nelze přečíst";
    }
    std::string name;  // its parts joined by "/" on every system
    // The key comes from the entry's path as found, so a link is served under its own name while
    // its bytes come from the target.
    for (const auto& part : entry->path().lexically_relative(root)) name += (name.empty() ? "" : "/") + text::from_path(part);
    files_.emplace(std::move(name), std::move(file));
  }
}

Response StaticFiles::answer(std::string_view name) const {
  const auto found = files_.find(name);
  if (found == files_.end()) return plain_status(404);
  const File& file = found->second;
  // An unreadable file throws here on each request for it, instead of being served.
  if (!file.failure.empty())
    throw std::runtime_error("statický soubor " + std::string(name) + " " + file.failure);
  Response r;
  r.content_type = file.media_type;
  r.headers = {{"ETag", file.etag}, {"Cache-Control", "no-cache"}};
  r.body = file.bytes;
  return r;
}

bool etag_matches(std::string_view if_none_match, std::string_view etag) {
  while (!if_none_match.empty()) {
    const auto comma = if_none_match.find(',');
    std::string_view tag = text::trim(if_none_match.substr(0, comma));
    if_none_match = comma == std::string_view::npos ? std::string_view{} : if_none_match.substr(comma + 1);
    if (tag == "*") return true;
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    // The emptiness check keeps a blank item, such as the gap in "a,,b", from matching.
    if (!tag.empty() && tag == etag) return true;
  }
  return false;
}

}  // namespace web
