// What the settings' places are found from and made with: the account's home folder, the
// running executable, and the private folders made for a per-user file.
#pragma once

#include <string>

namespace tessarin {

// The home folder of the account running the program; empty when unknown.
std::string AccountHome();

// Full path of the running executable.
std::string ExecutablePath();

// Creates `folder` and any missing folder above it, private to the user.
void CreateFolders(const std::string& folder);

}  // namespace tessarin
