// The calling user's home folder.
#pragma once

#include <string>

// HOME when it is an absolute path, else the home folder of the password database entry of the
// effective user; empty when neither gives an absolute path. Callers that would build a
// per-user folder below it make none when it is empty: never one at the file-system root.
std::string GetUserHomeFolder();
