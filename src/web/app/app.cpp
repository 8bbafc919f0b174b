/*
 * Bundles what every handler shares besides its request; the templates are built with
 * version::current(), and page and fragment put a rendered template into an otherwise default
 * Response.
 */
#include "web/app/app.h"

#include "version.h"

namespace web {

App::App(const std::filesystem::path& template_folder, const std::filesystem::path& static_folder_, net::Port port_,
         const Routes& routes_)
    : routes(routes_),
      templates(template_folder, version::current(), routes_),
      static_files(static_folder_),
      port(port_),
      host_names(own_names()) {}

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
  // A path without a file value asks static_files for the empty name.
  return app.static_files.answer(param(request.path_values, "file").value_or(""));
}

}  // namespace web
