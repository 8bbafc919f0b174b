// web hall: looking back over all games. The hall of fame with the records, the
// careers and the latest games; the download of the whole database, at its
// foot, is web/app/export.h.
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

}  // namespace web
