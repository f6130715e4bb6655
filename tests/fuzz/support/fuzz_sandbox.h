#pragma once
// The private folder a fuzz target works in. It becomes the current folder, so inputs and
// seeds can name files by short relative paths that do not depend on where it was made.

#include <map>
#include <set>
#include <string>

namespace tolvane::fuzzing {

// Made on first use, removed when the process ends.
void EnterSandbox();

void PutFile(const std::string& path, const std::string& bytes);
void RemoveFile(const std::string& path);
std::string FileText(const std::string& path);  // empty when missing
bool Exists(const std::string& path);

// Every file and folder under the sandbox, relative path -> content ("<folder>" for folders).
std::map<std::string, std::string> Snapshot();

// Aborts (so libFuzzer keeps the input) unless the sandbox, leaving aside the paths in
// `mayChange`, holds exactly `expected`.
void CheckUntouched(const std::map<std::string, std::string>& expected,
                    const std::set<std::string>& mayChange);

[[noreturn]] void Fail(const std::string& what);

}  // namespace tolvane::fuzzing
