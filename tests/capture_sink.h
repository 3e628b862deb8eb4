// A byte sink that keeps whatever is written to it, for the tests and fuzz targets that compare
// a conversion's bytes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "byte_stream.h"

namespace tessarin::test {

class Capture final : public ByteSink {
  public:
    ssize_t Write(const void* buf, size_t count) override {
        written.append(static_cast<const char*>(buf), count);
        return static_cast<ssize_t>(count);
    }
    std::string written;
};

}  // namespace tessarin::test
