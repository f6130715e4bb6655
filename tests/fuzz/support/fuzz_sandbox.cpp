/*
 * Gives a fuzz target a temporary working folder and a way to prove which files a run touched.
 * EnterSandbox has to come first, since the file helpers resolve relative paths against the
 * current folder it sets. A target then writes its inputs, takes a Snapshot, runs the code under
 * test and hands that snapshot to CheckUntouched, which compares it with a fresh one. Any mismatch
 * ends in Fail.
 */
#include "tests/fuzz/support/fuzz_sandbox.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/trace.h"

namespace tolvane::fuzzing {
namespace {

std::string& Root() {
    static std::string root;
    return root;
}

void RemoveSandbox() {
    std::error_code ignored;
    if (!Root().empty()) std::filesystem::remove_all(Root(), ignored);
}

}  // namespace

void EnterSandbox() {
    // A non-empty root means the sandbox exists, so repeated calls do nothing.
    if (!Root().empty()) return;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tolvane-fuzz-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy; the real
    // name is then read from the buffer, not from the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()) || chdir(buffer.data()) != 0) Fail("cannot make the sandbox");
    Root() = buffer.data();
    // Registered after Root() has built its static string, so the handler runs before that string
    // is destroyed.
    std::atexit(RemoveSandbox);
    SetTraceDestination("");
}

void PutFile(const std::string& path, const std::string& bytes) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent and needs no folder.
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail("cannot write " + path);
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
        const std::string path = entry.path().lexically_relative(".").string();
        // Folders get a marker so that even an empty one created or removed shows up as a
        // difference.
        files[path] = entry.is_directory() ? "<folder>" : FileText(path);
    }
    return files;
}

void CheckUntouched(const std::map<std::string, std::string>& expected,
                    const std::set<std::string>& mayChange) {
    std::map<std::string, std::string> now = Snapshot();
    // Dropped from both sides, so a listed path may appear, change or vanish; a new parent folder
    // still counts as created unless it is listed too.
    for (const std::string& path : mayChange) now.erase(path);
    std::map<std::string, std::string> wanted = expected;
    for (const std::string& path : mayChange) wanted.erase(path);
    for (const auto& [path, content] : wanted) {
        auto found = now.find(path);
        if (found == now.end()) Fail("removed outside the tracking set: " + path);
        if (found->second != content) Fail("changed outside the tracking set: " + path);
    }
    for (const auto& [path, content] : now) {
        if (!wanted.count(path)) Fail("created outside the tracking set: " + path);
    }
}

void Fail(const std::string& what) {
    fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    // abort skips atexit handlers, so the sandbox folder stays on disk after a failed check.
    abort();
}

}  // namespace tolvane::fuzzing
