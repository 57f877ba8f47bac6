/*
 * Opens an address by spawning the open tool with the address as a single argument; the child is
 * not waited for and a failed spawn is ignored.
 */
#include <spawn.h>

#include <array>

#include "agent/open_in_browser.h"

extern char** environ;

namespace dorvek {

void open_in_browser(const std::string& address) noexcept {
    std::array<char*, 3> argv{const_cast<char*>("open"), const_cast<char*>(address.c_str()), nullptr};
    pid_t child = 0;
    posix_spawnp(&child, "open", nullptr, nullptr, argv.data(), environ);
}

}  // namespace dorvek
