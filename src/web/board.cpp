// Being built: answers 404 until the board lands.
#include "web/board.h"

namespace web {

Links links(long port, const std::string&) { return Links{{}, port}; }
Response board_redirect(Request&, const App&) { return plain_status(404); }
Response board(Request&, const App&) { return plain_status(404); }
Response board_panel(Request&, const App&) { return plain_status(404); }

}  // namespace web
