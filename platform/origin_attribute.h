#pragma once
// The address a file was downloaded from, kept with the file itself in the extended attribute
// user.xdg.origin.url (the convention file managers and browsers share). It is how the program
// later tells a file it made for a URL from anything else that holds the same name.

#include <string>

namespace tolvane {

constexpr const char* kOriginAttribute = "user.xdg.origin.url";

enum class OriginStatus {
    Recorded,      // the file carries a URL (Read: in url)
    Absent,        // the file system keeps attributes, this file has none
    NotSupported,  // the file system (or the kind of file) keeps no user attributes
    Failed,        // the file is missing or could not be read or written
};

// Records url on the file at path (following a symbolic link, as opening it would).
OriginStatus WriteOriginUrl(const std::string& path, const std::string& url);

// The URL recorded on the file at path, if any.
OriginStatus ReadOriginUrl(const std::string& path, std::string& url);

}  // namespace tolvane
