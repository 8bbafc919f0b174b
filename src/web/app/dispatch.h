// web dispatch: the one entry of every request into the application, which
// finds its route in the application's table (web/app/routes.h) and runs the
// route's handler.
//
// Any number of worker threads may call `respond` at once. Each call runs one
// request from start to end on the calling thread, with its own database
// connection, and always produces an answer: unknown paths 404, wrong methods
// 405 with Allow, unreadable input 400, any error no handler takes 500 with a
// report on standard error.
#pragma once

#include <string_view>

#include "web/app/app.h"
#include "web/app/request.h"
#include "web/http/message.h"

namespace web {

// The answer of `app` to one request. A Host this server does not answer to
// gets 421 and a POST sent by a page of another site 403, before any route
// runs. HEAD is answered as GET, body included: the server sends only its
// length. An answer to a post wakes the pages that wait for its game
// (web/app/waiting.h). Every answer carries the security headers. A 200 answer with an
// ETag that the request's If-None-Match names goes as 304, without its body.
Response respond(const App& app, const Incoming& request);

// True for a GET or HEAD of the static files' route: its answer comes from
// memory (web/app/static_files.h) and never waits for the store, so the
// transport may make it on its own thread. Decides the thread, never the answer.
bool answered_in_place(std::string_view method, std::string_view target);

}  // namespace web
