#include "web/app/app.h"

#include <cstdlib>
#include <stdexcept>

#include "resources.h"
#include "text.h"
#include "version.h"

namespace web {

net::Port read_port() {
  const char* raw = std::getenv("VELMO_PORT");
  if (raw == nullptr) return DEFAULT_PORT;
  const auto port = text::parse_whole(raw);
  if (!port) throw std::invalid_argument("VELMO_PORT není celé číslo: \"" + std::string(raw) + "\"");
  return *port;
}

std::string bundled(std::string_view folder) { return text::from_path(resources::folder() / folder); }

App::App(const std::filesystem::path& template_folder, const std::filesystem::path& static_folder_, net::Port port_)
    : templates(template_folder, version::current()), static_files(static_folder_), port(port_), names(own_names()) {}

Response App::page(std::string_view name, const Data& values) const {
  Response r;
  r.body = templates.page(name, values);
  return r;
}

Response App::fragment(std::string_view name, const Data& values) const {
  Response r;
  r.body = templates.fragment(name, values);
  return r;
}

Response static_file(Request& request, const App& app) {
  return app.static_files.answer(param(request.path_values, "file").value_or(""));
}

}  // namespace web
