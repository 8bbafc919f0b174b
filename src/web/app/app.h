// web application: what every handler is given besides its request: the route
// table (for the URLs it builds), the page templates, the static files, the
// port and the names the server answers to.
//
// Built once at start over the resource folder's templates and static files,
// then only read: any number of worker threads may use it at once.
#pragma once

#include <filesystem>
#include <string_view>

#include "net.h"
#include "web/app/guard.h"
#include "web/app/request.h"
#include "web/app/routing.h"
#include "web/app/static_files.h"
#include "web/app/templates.h"

namespace web {

class App {
 public:
  // Takes the names it answers to (web/app/guard.h) as they are at this moment;
  // a Host that is none of them is looked up again among the names as they
  // are then (a laptop that joined another network, a renamed machine).
  // `routes` must outlive it.
  App(const std::filesystem::path& template_folder, const std::filesystem::path& static_folder, net::Port port,
      const Routes& routes);

  // A 200 answer of a page rendered inside base.html, or of a fragment alone.
  Response page(std::string_view name, const Data& values) const;
  Response fragment(std::string_view name, const Data& values) const;

  const Routes& routes;
  const Templates templates;
  const StaticFiles static_files;  // read at start
  const net::Port port;  // the port the server listens on, for the addresses the board offers
  const OwnNames host_names;  // the names and addresses of this machine at start, which a Host may give
};

// The route "static": the file of the static folder that the path names, from
// memory; 404 for anything else, a path that would leave the folder included;
// 500 for a file that could not be read.
Response static_file(Request& request, const App& app);

}  // namespace web
