// console: makes standard output and standard error fit for a server whose
// output may go to a file: UTF-8, unencodable characters replaced rather than
// fatal, and every line handed to the system at its end. Call once, on the main
// thread, before anything is printed.
#pragma once

namespace console {

void utf8();

}  // namespace console
