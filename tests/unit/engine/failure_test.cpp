// A failure's text is made from its kind and fields. Texts the downloads' own tests already
// show are not repeated here; these are the rest, the trust failures the HTTP layer tells
// apart, and the first cause being the one kept.

#include "engine/state/failure_state.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/http/client.h"

namespace tolvane {
namespace {

TEST(FailureText, KindsTheDownloadTestsDoNotShow) {
    struct Case {
        Failure failure;
        std::string text;
    } cases[] = {
        {Failure{}, ""},
        {Failure{FailureKind::ConnectionFailed, 0, 0, 7, "could not connect"}, ""},
        {LocalFileFailure(kReadFailedText, "/data/part.3", EACCES),
         "Unable to read from /data: Permission denied"},
        {LocalFileFailure(kCreateFailedText, "/top.bin", ENOSPC),
         "Unable to create a file in /: No space left on device"},
        {LocalFileFailure(kWriteFailedText, "here.bin", 0), "Unable to write to .: Input/output error"},
        {Failure{FailureKind::LockForeign, 0, 0, 0, "/d/x.bin.lock"},
         "Left alone, not this download's: /d/x.bin.lock"},
        {Failure{FailureKind::LockBusy, 0, 0, 0, "/d/x.bin"},
         "Already being downloaded by another run: /d/x.bin"},
        {Failure{FailureKind::CredentialsRefused, 403, 0, 0, {}}, "403 Forbidden"},
        {Failure{FailureKind::NeverWhole, 0, 0, 0, {}},
         "The file never arrived whole: 5 tries in a row ended before its end"},
    };
    for (const Case& c : cases) EXPECT_EQ(FailureText(c.failure), c.text);
}

TEST(FailureState, TheHttpLayerSaysWhichTrustFailedAndTheFirstCauseIsKept) {
    ErrorReasons reasons;
    FailureState refused(reasons);
    refused.OnCertificate(http::HttpError("self-signed certificate",
                                          http::HttpError::Trust::CertificateRefused, 60));
    refused.OnServerAnswer("404 Not Found", 404);
    EXPECT_TRUE(refused.raised.load());
    EXPECT_EQ(refused.First().kind, FailureKind::CertificateRefused);
    EXPECT_EQ(refused.First().curlCode, 60);
    EXPECT_EQ(refused.Reason(), "The server's certificate was refused: self-signed certificate");

    // The CA file's text is the user's setting's whole reason, whatever words it begins with.
    FailureState caFile(reasons);
    caFile.OnCertificate(http::HttpError("cannot read /etc/mine.pem",
                                         http::HttpError::Trust::CaFileUnreadable, 0));
    EXPECT_EQ(caFile.First().kind, FailureKind::CaFileUnreadable);
    EXPECT_EQ(caFile.reason.Get(), "cannot read /etc/mine.pem");

    caFile.Clear();
    EXPECT_FALSE(caFile.raised.load());
    EXPECT_EQ(caFile.First(), Failure{});
    EXPECT_EQ(caFile.Reason(), "");
}

TEST(ErrorReasons, AFailureWithNothingToTellForgetsTheEntrysLastOne) {
    ErrorReasons reasons;
    const EntryId entry = EntryId::Next();
    reasons.Set(entry, Failure{FailureKind::ServerAnswer, 404, 0, 0, "404 Not Found"});
    EXPECT_EQ(reasons.Get(entry), "404 Not Found");
    EXPECT_EQ(reasons.Of(entry).httpStatus, 404);
    reasons.Set(entry, Failure{FailureKind::ConnectionFailed, 0, 0, 0, {}});
    EXPECT_EQ(reasons.Get(entry), "");
    EXPECT_EQ(reasons.Of(entry).kind, FailureKind::None);
}

}  // namespace
}  // namespace tolvane
