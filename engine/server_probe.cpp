#include "engine/server_probe.h"

#include <sys/stat.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "engine/part_answer.h"
#include "engine/part_planning.h"
#include "platform/http/client.h"
#include "platform/http/content_range.h"
#include "platform/http/retry_after.h"
#include "platform/http/url.h"
#include "platform/trace.h"
#include "tracking/completion_record.h"
#include "tracking/download_lock.h"
#include "tracking/file_info.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

constexpr size_t kQueryBuffer = 1000;

bool Aborted(const PrepareDataContext* context) {
    return context && context->abort.load();
}

// A header value as the engine sees it: absent, or too long for the query buffer.
std::optional<std::string> QueryText(http::Request& request, const std::string& name) {
    std::optional<std::string> value = request.Header(name);
    if (!value || value->size() >= kQueryBuffer) return std::nullopt;
    return value;
}

void LogDiagnostics(http::Request& request, int status) {
    struct Line {
        const char* header;
        const char* present;
        const char* absent;
    };
    static const Line kLines[] = {
        {"Content-Range", "\n[QUERY] Content Range Returns :  %s",
         "\n[QUERY] Content Range Returns :  NULL"},
        {"Location", "\n[QUERY] Location Returns :  %s", "\n[QUERY] Location Returns : NULL"},
        {"Content-ID", "\n[QUERY] Content-ID Returns :  %s", "\n[QUERY] Content-ID Returns : NULL"},
        {"Title", "\n[QUERY] Title Returns :  %s", "\n[QUERY] Title Returns : NULL"},
    };
    for (const Line& line : kLines) {
        if (auto value = QueryText(request, line.header)) {
            Trace(line.present, value->c_str());
        } else {
            Trace("%s", line.absent);
        }
    }
    std::string raw = request.RawHeaders();
    if (!raw.empty() && raw.size() < kQueryBuffer) {
        Trace("\n[QUERY] Raw Headers Returns :  %s", raw.c_str());
    } else {
        Trace("\n[QUERY] Raw Headers Returns : NULL");
    }
    Trace("\nStatus Return : %d", status);
}

// What the middle range test asked and got: the answer's Content-Range, or why there is none.
struct MiddleAnswer {
    bool failed = false;  // sending or querying raised
    std::optional<std::string> range;
    bool Matches(int64_t size) const;
};

// Sends the middle range request; traces nothing.
MiddleAnswer AskMiddleRange(http::Request& request, int64_t size) {
    char header[64];
    snprintf(header, sizeof header, "Range: bytes=%" PRId64 "-%" PRId64, size / 4, size / 2);
    MiddleAnswer answer;
    try {
        request.AddHeader(header);
        request.Send();
        answer.range = QueryText(request, "Content-Range");
    } catch (const std::exception&) {
        answer.failed = true;
    }
    return answer;
}

// Both bounds must appear after the start of the Content-Range value.
bool MiddleAnswer::Matches(int64_t size) const {
    if (failed || !range || range->empty()) return false;
    char quarterText[24];
    char halfText[24];
    snprintf(quarterText, sizeof quarterText, "%" PRId64, size / 4);
    snprintf(halfText, sizeof halfText, "%" PRId64, size / 2);
    const size_t atQuarter = range->find(quarterText);
    const size_t atHalf = range->find(halfText);
    return atQuarter != std::string::npos && atQuarter > 0 && atHalf != std::string::npos &&
           atHalf > 0;
}

PrepareResult JudgeMiddleRange(const MiddleAnswer& answer, int64_t size) {
    if (answer.failed) {
        Trace("\nException thrown in Query Info");
        Trace("\nPartial Content Not Supported ");
        return PrepareResult::Single;
    }
    if (!answer.range || answer.range->empty()) {
        Trace("\n[NEW] Partial Content Range : NULL");
        Trace("\nPartial Content Not Supported ");
        return PrepareResult::Single;
    }
    Trace("\n[NEW] Partial Content Range :  %s", answer.range->c_str());
    if (answer.Matches(size)) {
        Trace("\nPartial Content Match! Resumable Download Detected ! ");
        return PrepareResult::Launched;
    }
    Trace("\nPartial Content Does Not Match ");
    return PrepareResult::Single;
}

PrepareResult StartResultOf(PlanResult plan) {
    switch (plan) {
        case PlanResult::Launched:
            return PrepareResult::Launched;
        case PlanResult::AlreadyCompleted:
            return PrepareResult::AlreadyCompleted;
        default:  // given up, or another's files at the target's names
            return PrepareResult::Error;
    }
}

// A server that names the file may re-target an entry nothing was fetched for yet. Returns the
// plan the download goes on with.
std::shared_ptr<const StartPlan> TakeServerName(DownloadLane& lane,
                                                const std::shared_ptr<const StartPlan>& plan,
                                                const std::string& disposition) {
    if (disposition.empty() || !lane.nameStep) return plan;
    std::shared_ptr<const StartPlan> renamed = lane.nameStep(lane, *plan, disposition);
    if (!renamed) return plan;
    // The download's lock moves to the new name first; a name another run holds is not taken.
    // The scheduler takes the target for the launch from the plan.
    LockResult why = LockResult::Failed;
    int error = 0;
    if (std::unique_ptr<DownloadLock> lock =
            DownloadLock::Take(renamed->target, renamed->originUrl, why, error)) {
        lane.HoldDownloadLock(std::move(lock));
        lane.SetPlan(renamed);
        return renamed;
    }
    // The download goes on under its own name, and the entry says so again; the trace says why
    // the other one was not taken.
    lane.queue.WithColumns([&](DownloadQueue::Columns& columns) {
        const int index = columns.IndexOf(lane.progress.currentEntry.load());
        if (columns.Valid(index) &&
            columns.targetList[static_cast<size_t>(index)] == renamed->target) {
            columns.targetList[static_cast<size_t>(index)] = plan->target;
        }
    });
    lane.NotifyChange();
    Trace("\nThe server's name %s was not taken (%s); the name stays", renamed->target.c_str(),
          why == LockResult::Busy      ? "another run holds it"
          : why == LockResult::Foreign ? "its lock file is not this download's"
                                       : strerror(error));
    return plan;
}

// Whether the target already is this very file, finished by an earlier run; what a crash left
// beside it goes.
bool FinishedBefore(const StartPlan& plan, int64_t size, const std::string& validator) {
    const uint64_t hash = ValidatorHash(validator);
    if (ReadDoneMark(plan.target, plan.originUrl, size, hash) != MarkVerdict::Done) return false;
    SettleDoneRecord(DoneRecord::Attributes, plan.target, plan.originUrl, size, hash);
    return true;
}

}  // namespace

PrepareResult PrepareData(DownloadLane& lane, const std::shared_ptr<const StartPlan>& plan,
                          PrepareDataContext* context) {
    lane.failure.Clear();
    lane.progress.mode.store(TransferMode::Parts);

    // Every request of this start goes through the start's session, which a stop closes.
    std::shared_ptr<http::Session> startSession =
        context ? context->session.Get() : std::make_shared<http::Session>(lane.SessionOptions());
    http::Session& session = *startSession;
    // Nothing to ask in parts: the single connection tries the URL and says what went wrong.
    auto noLength = [](const char* why) {
        Trace("%s", why);
        Trace("\nSupportMultiple : %d", static_cast<int>(ProbeResult::NoLength));
        return PrepareResult::Single;
    };

    const http::ParsedUrl& parsed = plan->request;
    if (!plan->parsed || !lane.FetchesInParts(parsed.serviceType) || parsed.server.empty()) {
        return noLength("\nError Opening Internet Connection to file");
    }

    std::unique_ptr<http::Connection> connection;
    try {
        connection = session.Connect(parsed.server, parsed.port, parsed.userName, parsed.password,
                                     parsed.serviceType == http::kServiceHttps);
    } catch (const std::exception&) {
        Trace("\nException thrown in getting connection");
    }
    if (!connection) {
        Trace("\nError getting http connection");
        session.Close();
        return PrepareResult::Error;
    }

    // The first answer brings the file's head along, kept by whichever transfer goes on from it,
    // unless the target already stands (a download found finished then costs the server a byte)
    // or an earlier start's ranges are there to go on from.
    struct stat standing {};
    const bool askHead = lstat(plan->target.c_str(), &standing) != 0 &&
                         lstat(FileInfoPath(plan->target).c_str(), &standing) != 0;
    const int64_t asked = askHead ? kFirstAnswerBytes : 1;
    std::shared_ptr<http::Request> request =
        connection->OpenRequest(parsed.object, askHead ? http::Body::kRead : http::Body::kSkip);
    if (!request) {
        Trace("\nError opening http request");
        connection->Close();
        session.Close();
        return PrepareResult::Error;
    }
    lane.starts.SetProbeRequest(request);
    auto closeAll = [&] {
        lane.starts.SetProbeRequest(nullptr);
        if (request) request->Close();
        connection->Close();
        session.Close();
    };
    if (Aborted(context)) request->Abort();

    // One request learns the file: its answer to the first byte tells the length (as well as all
    // of them would, and costs the server one byte to push instead of the file), whether ranges
    // are honoured, the validator, the digest and the server's name for the file.
    int status = 0;
    // A start given up meanwhile ends here, whatever the answer.
    auto givenUp = [&] {
        if (!Aborted(context)) return false;
        Trace("\nForce Abortion of PrepareData");
        closeAll();
        return true;
    };
    try {
        if (askHead) {
            char range[64];
            snprintf(range, sizeof range, "Range: bytes=0-%" PRId64, asked - 1);
            request->AddHeader(range);
        } else {
            request->AddHeader(http::kFirstByteRange);
        }
        request->Send();
        status = request->StatusCode();
    } catch (const http::HttpError& error) {
        if (givenUp()) return PrepareResult::Error;
        closeAll();
        // A refused certificate would be refused again over one connection: the start ends
        // here, before any file is made.
        if (error.Certificate()) {
            Trace("\nSupportMultiple : %d", static_cast<int>(ProbeResult::NoLength));
            Trace("\nCertificate refused : %s", error.what());
            lane.failure.OnCertificate(error);
            return PrepareResult::Error;
        }
        return noLength("\nError Opening Internet Connection to file");
    } catch (const std::exception&) {
        if (givenUp()) return PrepareResult::Error;
        closeAll();
        return noLength("\nError Opening Internet Connection to file");
    }
    if (givenUp()) return PrepareResult::Error;
    if (status == 503 || status == 429) {
        // Too busy for this request means too busy for any other: the start ends with the
        // refusal, and the next one comes no sooner than the server asked.
        if (context) {
            const std::optional<std::string> value = request->Header("Retry-After");
            const std::optional<std::chrono::seconds> wait =
                value ? http::ParseRetryAfter(*value, std::time(nullptr)) : std::nullopt;
            context->busyWait.store(wait ? static_cast<int64_t>(wait->count()) : -1);
            context->busyStatus.store(status);
        }
        closeAll();
        Trace("\nError sending request to server : return code %d", status);
        return PrepareResult::Error;
    }
    if (status < 200 || status > 299) {
        // Refused with the range: asked once more without it. A server that then answers with
        // the file refuses ranges for now and the start is an error; one that refuses the URL
        // itself is left to the single connection, which says what it answered.
        request->Close();
        request = connection->OpenRequest(parsed.object, http::Body::kSkip);
        lane.starts.SetProbeRequest(request);
        bool plainAnswered = false;
        try {
            if (request && !Aborted(context)) {
                request->Send();
                const int plain = request->StatusCode();
                plainAnswered = plain >= 200 && plain <= 299 && request->ContentLength().value_or(0) > 0;
            }
        } catch (const std::exception&) {
            plainAnswered = false;
        }
        if (givenUp()) return PrepareResult::Error;
        closeAll();
        if (plainAnswered) {
            Trace("\nSupportMultiple : %d", static_cast<int>(ProbeResult::LengthKnown));
            Trace("\nError sending request to server : return code %d", status);
            return PrepareResult::Error;
        }
        Trace("\nError sending request to server : return code %d", status);
        return noLength("\nServer does not support resume download");
    }
    const std::optional<int64_t> length = http::LengthFromHead(
        status, request->ContentLength(), request->Header("Content-Range"), asked);
    if (!length || *length <= 0) {
        closeAll();
        return noLength("\nServer does not support resume download");
    }
    const int64_t size = *length;
    Trace("\nSetFile Pointer returns %" PRId64, size);
    Trace("\nSupportMultiple : %d", static_cast<int>(ProbeResult::LengthKnown));

    lane.digests.Announce(plan->queuedUrl, AnnouncedDigest(request->Header("Repr-Digest"),
                                                             request->Header("Digest")));
    const std::string validator = FileValidator(*request);
    const std::string disposition = request->Header("Content-Disposition").value_or("");
    Trace("\nHttp Version %s", request->Version().c_str());
    LogDiagnostics(*request, status);
    // A single connection must bring a body of just as many bytes.
    if (context) context->probedSize.store(size);

    // What the answer's body holds of the file: its head, or all of it when the range was ignored.
    const bool whole = status != 206;
    FirstAnswer first;
    if (askHead) first = FirstAnswer{request, whole ? size : *request->ContentLength(), whole};
    // The answer goes on to the transfer that keeps its bytes; the probe lets go of it.
    auto handOver = [&] {
        lane.starts.SetProbeRequest(nullptr);
        request = nullptr;
        return std::exchange(first, FirstAnswer{});
    };

    if (size < kWholeFileBelow || (whole && askHead)) {
        // Parts would only cost requests, or the server sends the file whatever is asked: the
        // single connection reads it, from this very answer when it carries the file's bytes,
        // and checks it is the file this answer described.
        if (size < kWholeFileBelow) {
            Trace("\nTarget file is too small.");
        } else {
            JudgeMiddleRange(MiddleAnswer{}, size);
        }
        if (Aborted(context)) {
            closeAll();
            Trace("\nForce Abortion of PrepareData");
            return PrepareResult::Error;
        }
        const std::shared_ptr<const StartPlan> named = TakeServerName(lane, plan, disposition);
        lane.queue.SetSize(lane.progress.currentEntry.load(), static_cast<uint64_t>(size));
        if (FinishedBefore(*named, size, validator)) {
            closeAll();
            return PrepareResult::AlreadyCompleted;
        }
        if (context) {
            context->probedValidator.Set(validator);
            // A server that answered the first byte alone could resume; this start begins again
            // by choice, not for want of ranges.
            context->wholeBySize.store(status == 206);
            if (first.request) context->firstAnswer.Put(handOver());
        }
        if (request) closeAll();
        return PrepareResult::Single;
    }

    // The probe's answer stays open for the first range to read on; the middle range goes on
    // requests of its own.
    const FirstAnswer headAnswerHeld = handOver();
    std::shared_ptr<http::Request> head = headAnswerHeld.request;
    auto closeHead = [&] {
        if (head) head->Close();
        head = nullptr;
    };
    if (!askHead) {
        request = head;
        head = nullptr;
    }
    // The middle range is asked for first without a body: a server whose headers already show
    // it honours the range costs nothing more. Any other answer to that (a server that refuses
    // HEAD, or answers it otherwise) is decided by a real range request, as always.
    MiddleAnswer middle;
    for (const http::Body body : {http::Body::kNone, http::Body::kSkip}) {
        if (request) request->Close();
        request = connection->OpenRequest(parsed.object, body);
        lane.starts.SetProbeRequest(request);
        if (!request) {
            closeHead();
            closeAll();
            return PrepareResult::Error;
        }
        if (Aborted(context)) request->Abort();
        middle = AskMiddleRange(*request, size);
        if (middle.Matches(size)) break;
    }
    const PrepareResult rangeResult = JudgeMiddleRange(middle, size);
    if (rangeResult != PrepareResult::Launched) {
        closeHead();
        closeAll();
        return rangeResult;
    }

    if (Aborted(context)) {
        Trace("\nForce Abortion of PrepareData");
        closeHead();
        closeAll();
        return PrepareResult::Error;
    }

    // A validator that changes from one answer to the next (servers behind a balancer) cannot
    // tell files apart; the parts then go without one rather than fail on every request.
    const bool stable = FileValidator(*request) == validator;
    if (!stable) Trace("\nValidator changes between answers; not used");
    const std::shared_ptr<const StartPlan> named = TakeServerName(lane, plan, disposition);
    FirstAnswer headAnswer;
    if (head) headAnswer = FirstAnswer{head, headAnswerHeld.bytes, false};
    head = nullptr;
    const PartPlanInput input{named, size, size, stable ? validator : std::string(), &headAnswer};
    const PlanResult result = PlanAndLaunchParts(lane, input, context);
    // Not taken by the first range (kept bytes there already, or nothing launched): it goes.
    if (headAnswer.request) headAnswer.request->Close();
    lane.starts.SetProbeRequest(nullptr);
    if (request) request->Close();
    return StartResultOf(result);
}

}  // namespace tolvane
