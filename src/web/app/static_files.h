// web static files: the stylesheet and scripts, read once at start and
// answered from memory, so that serving them never touches the disk.
//
// Each file of the static folder (and of its sub-folders) is kept with its
// media type and an ETag made from its bytes. Its answer carries
// "Cache-Control: no-cache": a phone keeps the file and asks again with
// If-None-Match, which is answered 304 without a body while the file is the
// same, and with the new bytes once a new build brings other ones. Nothing
// outside the folder is kept, whatever a link inside it points to. Built once,
// then only read: any thread may ask at once.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "web/app/request.h"

namespace web {

class StaticFiles {
 public:
  // Reads every regular file under `folder`; a folder that is missing holds
  // nothing. A file that cannot be read is remembered as failing.
  explicit StaticFiles(const std::filesystem::path& folder);

  // The answer for the file `name` (a path relative to the folder, "/"
  // between its parts): 200 with its bytes, media type and validators; 404
  // for a name that is not one of them; std::runtime_error, naming the file
  // and why, for one that could not be read at start.
  Response answer(std::string_view name) const;

 private:
  struct File {
    std::string bytes;
    std::string media_type;
    std::string etag;
    std::string failure;  // why it could not be read; empty when it was
  };
  std::map<std::string, File, std::less<>> files_;
};

// Whether an If-None-Match header names the ETag (or is "*"): the answer the
// client holds is still the current one. Weak tags compare by their value.
bool etag_matches(std::string_view if_none_match, std::string_view etag);

}  // namespace web
