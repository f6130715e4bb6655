#pragma once
// Whether an answer to a part's request belongs to the file the start planned: the range asked
// for, of a file of the planned length, with the validator the probe saw. Bytes of any other
// answer never reach the part.

#include <cstdint>
#include <optional>
#include <string>

namespace tolvane {

namespace http {
class Request;
}

enum class PartAnswer {
    Accepted,   // the range asked for, of the planned file
    Refused,    // an error status, or not the range asked for
    OtherFile,  // a range or whole body of a file of another length or validator
};

// What the start planned each part against; size -1 and an empty validator when unknown.
struct PlannedFile {
    int64_t size = -1;
    std::string validator;
};

// First byte of a "bytes a-b/c" Content-Range value; nullopt when it is not of that shape.
std::optional<int64_t> ContentRangeStart(const std::string& value);
// The whole length after the '/' of a Content-Range value; nullopt for "*" or a malformed one.
std::optional<int64_t> ContentRangeTotal(const std::string& value);

// What tells a file from a replaced one: a strong ETag (a weak one may not be used for ranges),
// else the Last-Modified date. Empty when the answer has neither (or an overlong one).
std::string FileValidator(const std::optional<std::string>& etag,
                          const std::optional<std::string>& lastModified);
std::string FileValidator(const http::Request& request);

// Judges the answer (status code) to a request for the range starting at firstByte.
PartAnswer JudgePartAnswer(const http::Request& request, int code, int64_t firstByte,
                           const PlannedFile& planned);

}  // namespace tolvane
