// Being built: answers 404 until the hall of fame lands.
#include "web/hall.h"

namespace web {

Response hall(Request&, const App&) { return plain_status(404); }
Response export_db(Request&, const App&) { return plain_status(404); }

}  // namespace web
