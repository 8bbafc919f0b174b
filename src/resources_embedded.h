// The files a packaged build carries inside its executable (generated at build time).
#pragma once

#include <cstddef>

namespace resources {

struct EmbeddedFile {
  const char* name;  // path inside the resource folder, "/" separated
  const unsigned char* data;
  std::size_t size;
};

extern const EmbeddedFile EMBEDDED[];
extern const std::size_t EMBEDDED_COUNT;

}  // namespace resources
