#include "console.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace console {

namespace {

// A stream sent to a file or pipe is block-buffered by default, and a server
// never ends, so its lines would not show until the buffer fills. Windows' C
// runtime takes line buffering for full buffering, so there every write goes
// out at once, which costs nothing for the few lines a server prints.
void _line_buffered(std::FILE* stream) {
  if (stream == nullptr) return;
#ifdef _WIN32
  std::setvbuf(stream, nullptr, _IONBF, 0);
#else
  std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
#endif
}

}  // namespace

void utf8() {
#ifdef _WIN32
  // A redirected stream would otherwise use a legacy code page, in which the
  // first Czech letter or the arrow of the announcement cannot be written.
  SetConsoleOutputCP(CP_UTF8);
#endif
  // Elsewhere the program writes UTF-8 bytes as they are: macOS and Linux
  // terminals and files take them, so there is nothing to re-encode or replace.
  _line_buffered(stdout);
  _line_buffered(stderr);
}

}  // namespace console
