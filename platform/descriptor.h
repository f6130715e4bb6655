#pragma once
// A file descriptor owned by one scope, and the folder part of a path: what the code that
// works on files with plain descriptors shares.

#include <unistd.h>

#include <string>

namespace tolvane {

// Closes its descriptor when it goes; -1 holds nothing.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

// The folder a path names a file in: "." for a bare name, "/" for a file at the root.
inline std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace tolvane
