// web export: the download of the whole database, offered at the foot of the
// hall of fame: a consistent copy of the file as it is now, which every
// download in flight at once shares.
#pragma once

#include "web/app/app.h"
#include "web/app/request.h"

namespace web {

// The route named "export" (a reserved word in C++, hence the name): the whole
// database as a consistent copy to download, named by today's date; 503 with
// Retry-After while another download holds a copy the file has since outgrown.
Response export_db(Request& request, const App& app);

}  // namespace web
