// The trace hook: silent by default, to a file when asked, never with a credential in it.

#include "platform/trace.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/settings.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

TEST(MaskUrlCredentials, HidesUserAndPasswordOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"\nStart Downloading http://bob:secret@host/f.zip", "\nStart Downloading http://***@host/f.zip"},
        {"ftp://anon@ftp.example/pub", "ftp://***@ftp.example/pub"},
        {"a http://h/x?mail=a@b.c b", "a http://h/x?mail=a@b.c b"},
        {"two: http://u:p@a/ and https://v:q@b:8080/x",
         "two: http://***@a/ and https://***@b:8080/x"},
        {"no url here, user@example.org", "no url here, user@example.org"},
        {"http://host:80/", "http://host:80/"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskUrlCredentials(c.in), c.out) << c.in;
}

TEST(Trace, CaptureSeesExactTextsAndTheLogFileGetsThemMasked) {
    testing::TempDir dir;
    const std::string log = dir.File("debug.log");
    SetTraceDestination(log);
    {
        TraceCapture capture;
        Trace("\nStart Downloading %s", "http://u:pw@h/x");
        Trace("m_strRoot %s", "/tmp");
        EXPECT_EQ(capture.Text(), "\nStart Downloading http://***@h/x" "m_strRoot /tmp");
        EXPECT_EQ(capture.Count("\nStart"), 1);
    }
    Trace("\n%s", std::string(3000, 'z').c_str());  // longer than the formatting buffer
    SetTraceDestination("");
    Trace("\nnot written");
    const std::string written = testing::ReadText(log);
    EXPECT_EQ(written, "\nStart Downloading http://***@h/xm_strRoot /tmp\n" + std::string(3000, 'z'));
}

TEST(Settings, EnvironmentOverridesDefaults) {
    unsetenv("TOLVANE_HTTP_USER");
    unsetenv("TOLVANE_HTTP_PASSWORD");
    unsetenv("TOLVANE_SEND_TIMEOUT_MS");
    unsetenv("TOLVANE_HTTPS");
    unsetenv("TOLVANE_CA_FILE");
    Settings defaults = LoadSettings();
    EXPECT_TRUE(defaults.httpsEnabled);
    EXPECT_EQ(defaults.caFile, "");
    EXPECT_EQ(defaults.httpUser, "user");
    EXPECT_EQ(defaults.httpPassword, "quilbent");
    EXPECT_EQ(defaults.sendTimeoutMs, 60000);
    EXPECT_EQ(defaults.userAgent, "Tolvane/" + std::string(TOLVANE_TEST_VERSION));

    setenv("TOLVANE_HTTP_USER", "alice", 1);
    setenv("TOLVANE_HTTP_PASSWORD", "pw", 1);
    setenv("TOLVANE_SEND_TIMEOUT_MS", "1500", 1);
    setenv("TOLVANE_HTTPS", "0", 1);
    setenv("TOLVANE_CA_FILE", "/etc/tolvane/ca.pem", 1);
    setenv("TOLVANE_USER_AGENT", "Mozilla/5.0 (X11; Linux x86_64)", 1);
    Settings given = LoadSettings();
    EXPECT_EQ(given.userAgent, "Mozilla/5.0 (X11; Linux x86_64)");
    unsetenv("TOLVANE_USER_AGENT");
    EXPECT_FALSE(given.httpsEnabled);
    EXPECT_EQ(given.caFile, "/etc/tolvane/ca.pem");
    EXPECT_EQ(CaFileSetting(), "/etc/tolvane/ca.pem");
    EXPECT_EQ(given.httpUser, "alice");
    EXPECT_EQ(given.httpPassword, "pw");
    EXPECT_EQ(given.sendTimeoutMs, 1500);
    setenv("TOLVANE_SEND_TIMEOUT_MS", "soon", 1);
    EXPECT_EQ(LoadSettings().sendTimeoutMs, 60000);  // nonsense keeps the default
    unsetenv("TOLVANE_HTTP_USER");
    unsetenv("TOLVANE_HTTP_PASSWORD");
    unsetenv("TOLVANE_SEND_TIMEOUT_MS");
    setenv("TOLVANE_HTTPS", "1", 1);
    EXPECT_TRUE(LoadSettings().httpsEnabled);  // only "0" switches it off
    unsetenv("TOLVANE_HTTPS");
    unsetenv("TOLVANE_CA_FILE");

    setenv("TOLVANE_HOME", "/opt/tolvane/", 1);
    EXPECT_EQ(ProgramFolder(), "/opt/tolvane");
    unsetenv("TOLVANE_HOME");
    // Without it: the desktop's data folder, made private when missing.
    char base[] = "/tmp/tolvane_xdg_XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    std::string data = std::string(base) + "/share";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    EXPECT_EQ(ProgramFolder(), data + "/tolvane");
    struct stat info {};
    ASSERT_EQ(stat((data + "/tolvane").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace tolvane
