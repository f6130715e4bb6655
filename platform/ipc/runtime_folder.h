#pragma once
// The per-user folder that holds the instance lock and the hand-over socket. Whoever can write
// there can pose as the running copy, so only a private folder of our own is used.

#include <optional>
#include <string>

namespace tolvane::ipc {

// The name the running copy is found by: the lock file adds ".lock", the socket is the name itself.
inline constexpr const char* kInstanceName = "Tolvane Download Accelerator";

// $XDG_RUNTIME_DIR when set, else /tmp/tolvane-<uid> (made 0700 when missing). Nothing when the
// folder cannot be made or is not safe; *why then says what was wrong.
std::optional<std::string> RuntimeFolder(std::string* why = nullptr);

// The same rule with its inputs given: runtimeDir stands for $XDG_RUNTIME_DIR (null or empty:
// unset) and fallbackParent for /tmp.
std::optional<std::string> RuntimeFolderFrom(const char* runtimeDir,
                                             const std::string& fallbackParent,
                                             std::string* why = nullptr);

std::string LockPath(const std::string& runtimeFolder);
std::string SocketPath(const std::string& runtimeFolder);

}  // namespace tolvane::ipc
