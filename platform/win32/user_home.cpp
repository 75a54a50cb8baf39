/*
 * Finds the home folder from the environment first and the password database second, accepting
 * only absolute paths.
 */
#include "platform/win32/user_home.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

std::string GetUserHomeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    // The entry's strings point into this buffer, so it must outlive the copy into the result.
    std::vector<char> text(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, text.data(), text.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return std::string();
}
