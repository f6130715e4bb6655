#pragma once
// File names from outside (a URL's last segment, a server's Content-Disposition, a name given on
// the command line) turned into names a Linux file system and a user's shell take as they are.

#include <optional>
#include <string>

namespace tolvane {

// Percent-escapes decoded ("a%20b" -> "a b"), except those that would give a separator, a
// control character or a zero byte, which stay as written.
std::string DecodeNameEscapes(const std::string& text);

// Each of ? : * " < > | replaced by "_", which a file name may hold but shells and other
// systems' file managers trip over.
std::string ReplaceAwkwardCharacters(std::string name);

// The name a URL gives its file: the last segment (after the last "/", else after the last "\"),
// without the fragment, escapes decoded and awkward characters replaced. Nothing when the URL has
// no segment past its first character. Not yet checked with IsAcceptableFileName.
std::optional<std::string> NameFromUrl(const std::string& url);

// A name supplied whole (a server's file name, the user's -o): only the part after the last
// separator, escapes decoded, awkward characters replaced, leading dots dropped so it never
// hides. Nothing when what is left is no acceptable name.
std::optional<std::string> SuppliedFileName(const std::string& text);

}  // namespace tolvane
