// The FTP fixture serves its folder byte-exact to an anonymous client and goes away with its object.

#include "tests/fixtures/ftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/fixtures/temp_dir.h"

namespace tolvane::testing {
namespace {

// Starts an FTP server over one temporary folder, runs curl through the shell against it, and
// judges by exit status and by the files left on either side. The command's error output is thrown
// away, so the returned status is only good for telling zero from non-zero.
int RunCommand(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

// True means only that something listens: the kernel completes the handshake for a listening
// socket, whether or not a server ever answers on it.
bool Accepts(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

TEST(FtpServer, ServesFilesByteExactAndRefusesUploads) {
    TempDir served;
    TempDir fetched;
    const auto bytes = MakeBytes(300000, 3);
    std::filesystem::create_directory(served.File("sub"));
    WriteFile(served.File("sub/data.bin"), bytes);

    auto server = std::make_unique<FtpServer>(served.Path());
    // Copied out now, because the last check needs the port after the server object is gone.
    const uint16_t port = server->Port();
    EXPECT_EQ(server->Url("sub/data.bin"),
              "ftp://127.0.0.1:" + std::to_string(port) + "/sub/data.bin");

    ASSERT_EQ(RunCommand("curl -s --max-time 30 -o " + fetched.File("data.bin") + " " +
                  server->Url("sub/data.bin")), 0);
    EXPECT_EQ(ReadFile(fetched.File("data.bin")), bytes);

    WriteFile(fetched.File("upload.txt"), std::string("no"));
    EXPECT_NE(RunCommand("curl -s --max-time 30 -T " + fetched.File("upload.txt") + " " +
                  server->Url("upload.txt")), 0);
    // curl can fail for many reasons, so the served folder is checked as well.
    EXPECT_FALSE(FileExists(served.File("upload.txt")));

    server.reset();
    EXPECT_FALSE(Accepts(port));
}

}  // namespace
}  // namespace tolvane::testing
