#pragma once
// Starting the window when no copy of it runs yet.

#include <string>
#include <vector>

namespace tolvane::send {

inline constexpr const char* kWindowProgram = "tolvane";

// The window program beside this one (ownFolder) when it is an executable file there, else the
// first one on the search path pathVariable (a colon list, may be null); empty when none is.
std::string FindWindowProgram(const std::string& ownFolder, const char* pathVariable);

// Starts `program args...` in a session of its own and does not wait for it. True once the
// program is running (its exec succeeded); false when it could not be started.
bool StartDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace tolvane::send
