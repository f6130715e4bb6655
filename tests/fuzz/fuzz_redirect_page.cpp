// The two redirect-page scanners, fed arbitrary page text. Whatever they find must be an
// http:// address cut from the page itself, and an iframe target must be of a known type.

#include <cstddef>
#include <cstdint>
#include <string>

#include "intake/file_extension.h"
#include "intake/redirect_page.h"
#include "tests/fuzz/support/fuzz_sandbox.h"

using namespace tolvane;
using namespace tolvane::fuzzing;

namespace {

void CheckFound(const std::string& page, const std::string& url) {
    if (url.size() < 2) Fail("an address of one character or none");
    const std::string lower = LowerCase(url);
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) {
        Fail("an address that starts with neither http:// nor https://");
    }
    if (page.find(url) == std::string::npos) Fail("an address that is not in the page");
    if (url.find('"') != std::string::npos) Fail("an address running past its closing quote");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (EnterSandbox(), true);
    (void)ready;
    const std::string page(reinterpret_cast<const char*>(data), size);

    std::string url = "stale";
    if (FindMetaRefreshUrl(page, url)) {
        CheckFound(page, url);
    } else if (!url.empty()) {
        Fail("a miss that left an address");
    }

    url = "stale";
    if (FindIframeUrl(page, url)) {
        CheckFound(page, url);
        std::string extension;
        if (!FindKnownExtension(url, extension)) Fail("an iframe target of an unknown type");
    } else if (!url.empty()) {
        Fail("a miss that left an address");
    }
    return 0;
}
