// web server: serves a function of the request over HTTP/1.1 with RESTinio,
// the requests carried out by worker threads, one per processor.
//
// The transport (accepting, reading, writing) runs on threads of its own that
// never carry out a request, so a connection's bytes never wait behind a page
// being made. Every request is carried out from start to end on one worker:
// reads on page_workers(), in arrival order, and actions (every POST: a
// turn, an undo, a new game) on ACTION_THREADS of their own, so that a phone's
// turn does not wait behind the reads that many refreshing boards keep queued.
// Only answers made from memory that never wait (the stylesheet and scripts)
// are made on the transport's thread that read the request, as the caller says.
//
// An answer that would rather wait for a change (Response::wait_for) is held:
// the request waits on a timer of the transport, on no thread and on its own
// connection, and is carried out again among the reads when an answer names
// one of its topics in Response::wakes, and at its time limit at the latest.
//
// Event-driven: idle and slow connections hold no thread. Requests are capped in
// size (an oversized one is refused with its 4xx answer, web/http/stream.h) and a connection
// that sends nothing complete for a while is closed. Connections are held up to
// a cap below the descriptor limit, and accepting never stops (web/http/accepting.h);
// one client address holds at most a quarter of them, and at the cap an idle
// connection makes room for a new client (web/http/connections.h);
// the requests of one connection are carried out and answered one at a time, in
// order.
#pragma once

#include <functional>
#include <string_view>

#include "net.h"
#include "web/http/message.h"

namespace web {

inline constexpr int ACTION_THREADS = 2;
inline constexpr int IO_THREADS = 2;

// The answer to one request; called on the worker, action and transport threads, any number at once.
using Respond = std::function<Response(const Incoming&)>;
// Whether the request with this method and target is answered on the transport's
// thread that read it, without the hand-over to a worker: only one whose answer
// is made from memory and never waits. Any number of threads may ask at once.
using InPlace = std::function<bool(std::string_view method, std::string_view target)>;

// The threads that make the pages: one per processor, at least 2 and at most 8.
// Every request is processor work from start to end (its reads never wait for
// a write), so more threads than processors would only take turns on them.
int page_workers();

// Told the port listened on (the one the system picked when asked for port 0),
// once, after the port listens and before any connection is taken; what it
// throws ends serve.
using Listening = std::function<void(net::Port)>;

// Listens on 0.0.0.0:port and serves until SIGINT, SIGTERM or SIGHUP arrives
// (one that was ignored at start stays ignored; on Windows: Ctrl+C, Ctrl+Break,
// the console window closing, log-off or shut-down), then stops cleanly and
// returns. Throws when the port is outside 0 to 65535 or
// cannot be listened on. Raises the soft descriptor limit to the hard one first.
// Call on the main thread before any other thread starts.
void serve(const Respond& respond, const InPlace& in_place, net::Port port, const Listening& listening = {});

}  // namespace web
