#pragma once
// Moving a file to the desktop's Trash the way every Linux file manager reads it back: the file
// goes to <trash>/files/<name> and <trash>/info/<name>.trashinfo says where it came from and
// when. A file on the home folder's disk goes to the home trash ($XDG_DATA_HOME/Trash); one on
// another mount to that mount's own trash (<top>/.Trash/<uid> when the administrator made it
// safely, else <top>/.Trash-<uid>). A file is never copied across disks: when no trash on its own
// disk can be used, it stays where it is.

#include <string>

namespace tolvane {

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash; empty when neither is known.
std::string HomeTrashFolder();

struct TrashedFile {
    std::string file;  // where the file is now
    std::string info;  // its .trashinfo
};

// Where a file goes when the home trash is on another disk.
enum class OtherDisks { kMountTrash, kStay };

// Moves path (a file, or a symbolic link as itself) to the trash; homeTrash is the home trash
// folder to use (made when missing). False, with errno's value in *error, when the file stays.
bool MoveToTrash(const std::string& path, const std::string& homeTrash, TrashedFile* moved = nullptr,
                 int* error = nullptr, OtherDisks otherDisks = OtherDisks::kMountTrash);

// The trash of the mount whose top folder is top, made when missing: <top>/.Trash/<uid> when
// <top>/.Trash is a real folder with the sticky bit, else <top>/.Trash-<uid>; empty when neither
// is a folder of this user's (a link, another user's, or one that cannot be made).
std::string MountTrashFolder(const std::string& top);

// A path as the .trashinfo's Path= line holds it: every byte but unreserved ones and '/'
// percent-encoded.
std::string TrashInfoPath(const std::string& path);

}  // namespace tolvane
