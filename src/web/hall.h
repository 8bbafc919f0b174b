// web hall: looking back over all games. The hall of fame with the records, the
// careers and the latest games, and the download of the whole database.
#pragma once

#include "web/app.h"
#include "web/frame.h"

namespace web {

Response hall(Request& request, const App& app);
// The route named "export" (a reserved word in C++, hence the name).
Response export_db(Request& request, const App& app);

}  // namespace web
