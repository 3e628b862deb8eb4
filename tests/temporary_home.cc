// Linked into every window test program: before main runs, HOME and the per-user folders point
// into a temporary folder, so that what the window and Qt itself keep per user (Qt's
// QtProject.conf of the file dialogs among it) never lands in the real home.
#include <cstdlib>
#include <string>

#include "test_support.h"

namespace {

class TemporaryHome {
  public:
    TemporaryHome() {
        ::setenv("HOME", home_.Path().c_str(), 1);
        for (const auto& [name, folder] :
             {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_CACHE_HOME", ".cache"},
              std::pair{"XDG_DATA_HOME", ".local/share"},
              std::pair{"XDG_STATE_HOME", ".local/state"}})
            ::setenv(name, home_.File(folder).c_str(), 1);
    }

  private:
    tessarin::test::TempDir home_{"home"};
};

const TemporaryHome kTemporaryHome;

}  // namespace
