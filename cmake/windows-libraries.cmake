# The header-only libraries of a Windows build (cmake/mingw-w64.cmake), from
# Debian's -dev packages as scripts/windows-deps links them into the dependency
# prefix, under the target names that their Linux CMake packages give; and what
# Asio needs of Windows.
# Windows 10 and later; the lean headers leave out the ones that make macros of
# `interface`, `min` and `max`.
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)

if(NOT EXISTS ${VELMO_WINDOWS_DEPS}/built-by)
  message(FATAL_ERROR "No Windows libraries in ${VELMO_WINDOWS_DEPS}: run ./scripts/install-deps --windows first")
endif()

find_path(VELMO_HEADER_ONLY_INCLUDE restinio/all.hpp REQUIRED)
find_library(VELMO_HTTP_PARSER http_parser REQUIRED)

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt INTERFACE ${VELMO_HEADER_ONLY_INCLUDE})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

add_library(kainjow::mustache INTERFACE IMPORTED)
target_include_directories(kainjow::mustache INTERFACE ${VELMO_HEADER_ONLY_INCLUDE})

# The same definitions as the Linux package's target.
add_library(restinio::restinio INTERFACE IMPORTED)
target_include_directories(restinio::restinio INTERFACE ${VELMO_HEADER_ONLY_INCLUDE})
target_compile_definitions(restinio::restinio INTERFACE
  ASIO_STANDALONE ASIO_HAS_STD_CHRONO ASIO_DISABLE_STD_STRING_VIEW)
target_link_libraries(restinio::restinio INTERFACE fmt::fmt ${VELMO_HTTP_PARSER} ws2_32 mswsock)
