// A failure of a conversion that the input itself causes: its text is worded for a person and
// names the input, so every front end shows what() as it stands.
#pragma once

#include <stdexcept>

namespace tessarin {

class ConversionFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tessarin
