// The dispatcher names a handler for every route of the table, so that no
// route added to the table answers 500 for want of one.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "web/app/dispatch.h"
#include "web/app/routes.h"

namespace {

TEST(Dispatch, EveryRouteHasAHandlerAndAnUnknownNameNone) {
  for (const web::Route& route : web::routes()) EXPECT_NO_THROW(web::handler(route.name)) << route.name;
  EXPECT_THROW(web::handler("no_such_route"), std::out_of_range);
}

}  // namespace
