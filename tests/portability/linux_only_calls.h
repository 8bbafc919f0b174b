// Forced in front of every source of the program by the portability check: a
// call or constant that Linux has and macOS lacks (or has with another meaning)
// then fails the build here, on Linux, where macOS itself cannot be built.
// Everything a source may include is read first (the standard headers by name:
// libc++ has no header that brings them all), so only the program's own code
// meets the poisoned names. A Linux-only call behind `#if defined(__linux__)`
// would need a way around this check; there is none in the program today.
#pragma once
#pragma GCC system_header

#include <algorithm>
#include <any>
#include <array>
#include <atomic>
#include <bit>
#include <bitset>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <compare>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <ostream>
#include <queue>
#include <random>
#include <ranges>
#include <set>
#include <shared_mutex>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <kainjow/mustache.hpp>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <qrcodegen.hpp>
#include <restinio/all.hpp>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utf8proc.h>

// Descriptors, sockets and files.
#pragma GCC poison pipe2 dup3 accept4 SOCK_CLOEXEC SOCK_NONBLOCK MSG_NOSIGNAL MSG_MORE O_PATH O_TMPFILE O_NOATIME
#pragma GCC poison sendfile splice vmsplice copy_file_range fallocate posix_fallocate statx renameat2 close_range
#pragma GCC poison memfd_create mremap ppoll syncfs
// Event and process interfaces of Linux's own.
#pragma GCC poison epoll_create epoll_create1 epoll_ctl epoll_wait epoll_pwait eventfd signalfd timerfd_create
#pragma GCC poison inotify_init inotify_init1 inotify_add_watch prctl clone unshare setns
#pragma GCC poison sigtimedwait sigwaitinfo clock_nanosleep sem_timedwait pthread_timedjoin_np pthread_tryjoin_np
#pragma GCC poison pthread_getattr_np sched_setaffinity sched_getcpu gettid get_nprocs getrandom getauxval
// GNU extensions of the C library.
#pragma GCC poison secure_getenv get_current_dir_name program_invocation_name canonicalize_file_name euidaccess
#pragma GCC poison strchrnul memrchr rawmemchr mempcpy malloc_usable_size
