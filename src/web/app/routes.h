// web routes: the one table of every route the server answers, each row its
// method, path pattern, name and handler (web/app/routing.h reads it). Adding
// a page or an action is adding its row here. Built and checked on first use,
// then only read; any thread may use it.
#pragma once

#include "web/app/routing.h"

namespace web {

// Throws std::logic_error on first use when a row is faulty (web/app/routing.h).
const Routes& routes();

}  // namespace web
