#pragma once
// File names from outside (a URL's last segment, a server's Content-Disposition, a name given on
// the command line) turned into names a Linux file system and a user's shell take as they are.

#include <optional>
#include <string>

namespace tolvane {

// Percent-escapes decoded ("a%20b" -> "a b"), except those that would give a separator, a
// control character or a zero byte, which stay as written.
std::string DecodeNameEscapes(const std::string& text);

// Control characters (C0, DEL, C1) and the Unicode bidirectional controls removed: a name never
// holds what a listing would not show, nor text that shows in another order than it reads.
std::string StripInvisibleCharacters(const std::string& text);

// Each of ? : * " < > | replaced by "_", which a file name may hold but shells and other
// systems' file managers trip over.
std::string ReplaceAwkwardCharacters(std::string name);

// The name a URL gives its file: the last segment of its path (after the last "/", else after
// the last "\"), without query and fragment, escapes decoded, invisible characters dropped and
// awkward characters replaced. Only when that segment is empty or has no type ("dl", "dir/")
// may the query name the file, by a value that is itself a file name ("dl?file=x.bin" gives
// "x.bin"); an empty segment otherwise gives "index.html". Nothing when the URL has no segment
// past its first character. Not yet checked with IsAcceptableFileName.
std::optional<std::string> NameFromUrl(const std::string& url);

// A name supplied whole (a server's file name, the user's -o): only the part after the last
// separator, escapes decoded, invisible characters dropped, awkward characters replaced, leading dots dropped so it never
// hides. Nothing when what is left is no acceptable name.
std::optional<std::string> SuppliedFileName(const std::string& text);

}  // namespace tolvane
