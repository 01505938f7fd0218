// Where the program keeps its files, and who runs it.
#pragma once

#include <string>

namespace platform {

// The per-user folder for application settings, ending in "/": $XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config/ (the home folder of the password database without HOME).
std::string ApplicationDataFolder();

// Makes a folder with every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& folder);

// The name the user logged in with (Windows-1252), at most 30 characters; empty when it
// cannot be told.
std::string CurrentUserName();

}  // namespace platform
