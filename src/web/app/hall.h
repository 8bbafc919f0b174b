// web hall: looking back over all games. The hall of fame with the records, the
// careers and the latest games, and the download of the whole database.
#pragma once

#include "stats.h"
#include "web/app/app.h"
#include "web/app/request.h"
#include "web/app/templates.h"

namespace web {

// The hall of fame: the records with their holders, every player's career and
// the newest games, all read from one moment of the file.
Response hall(Request& request, const App& app);
// One row of the careers table as the pages write it: the player's name and
// id, games, wins, share of wins, average place, points per turn, wipeouts.
Data career_row(const stats::Career& career);
// The route named "export" (a reserved word in C++, hence the name): the whole
// database as a consistent copy to download, named by today's date; 503 with
// Retry-After while another download holds a copy the file has since outgrown.
Response export_db(Request& request, const App& app);

}  // namespace web
