#include "intake/redirect_page.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "intake/file_extension.h"
#include "intake/url_adding.h"
#include "platform/trace.h"

namespace tolvane {
namespace {

// The page twice, lower-cased (searched) and as written (cut from); always the same length,
// so an index found in one applies to the other.
struct PageText {
    std::string lower;
    std::string original;

    explicit PageText(const std::string& page) : lower(LowerCase(page)), original(page) {}

    size_t Find(const char* word, size_t from = 0) const { return lower.find(word, from); }
    bool Contains(const char* word) const { return lower.find(word) != std::string::npos; }
    size_t Size() const { return lower.size(); }

    // Keeps [begin, end) of both copies.
    void Keep(size_t begin, size_t end) {
        lower = lower.substr(begin, end - begin);
        original = original.substr(begin, end - begin);
    }
};

// Both kinds of page name "html" somewhere, in any letter case. Looked for in place, so a
// finished file that is no page is scanned once and never copied.
bool MentionsHtml(const std::string& page) {
    const char* const end = page.data() + page.size();
    for (const char first : {'h', 'H'}) {
        for (const char* at = page.data(); end - at >= 4; ++at) {
            at = static_cast<const char*>(std::memchr(at, first, static_cast<size_t>(end - at - 3)));
            if (!at) break;
            // Setting bit 5 lower-cases a letter and turns no other byte into one.
            if ((at[1] | 0x20) == 't' && (at[2] | 0x20) == 'm' && (at[3] | 0x20) == 'l') return true;
        }
    }
    return false;
}

// The double-quoted value after the first `name` of the window, its opening quote included.
bool QuotedValueAfter(PageText& text, const char* name) {
    size_t at = text.Find(name);
    if (at == std::string::npos) return false;
    size_t q1 = text.Find("\"", at);
    if (q1 == std::string::npos) return false;
    size_t q2 = text.Find("\"", q1 + 1);
    if (q2 == std::string::npos || q2 <= q1) return false;
    text.Keep(q1, q2);
    return true;
}

// From a quoted value, the part from the first "http://" (or "https://", when taken) on; false
// when there is none worth taking.
bool AbsoluteAddress(PageText& value, bool https) {
    if (value.Size() <= 5) return false;
    size_t at = value.Find("http://");
    if (https) at = std::min(at, value.Find("https://"));
    if (at == std::string::npos) return false;
    Trace("\n%d ", static_cast<int>(at));
    value.Keep(at, value.Size());
    return value.Size() > 1;
}

}  // namespace

bool ReadRedirectPage(const std::string& path, std::string& page) {
    page.clear();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return false;
    page.resize(kMaxRedirectPageBytes);
    size_t total = 0;
    while (total < page.size()) {
        size_t n = std::fread(page.data() + total, 1, page.size() - total, file.get());
        if (n == 0) break;
        total += n;
    }
    if (std::ferror(file.get()) || total == 0 || total >= kMaxRedirectPageBytes) {
        page.clear();
        return false;
    }
    page.resize(total);
    return true;
}

bool FindMetaRefreshUrl(const std::string& page, std::string& url, bool https) {
    url.clear();
    if (!MentionsHtml(page)) return false;
    PageText text(page);

    size_t head = text.Find("head");
    size_t headEnd = text.Find("/head");
    if (head == std::string::npos || headEnd == std::string::npos || headEnd <= head) return false;
    if (text.Size() <= 5) return false;

    size_t refresh = text.Find("refresh");
    Trace("\nRefresh Found");
    if (refresh == std::string::npos) return false;

    // The window runs from the first "<" of the page to the first ">" after "refresh".
    size_t close = text.Find(">", refresh);
    text.Keep(0, close == std::string::npos ? 0 : close + 1);
    size_t open = text.Find("<");
    if (open == std::string::npos) return false;
    text.Keep(open, text.Size());
    if (!text.Contains("meta") || !text.Contains("http-equiv")) return false;

    if (!QuotedValueAfter(text, "content")) return false;
    if (!AbsoluteAddress(text, https)) return false;

    Trace("\nRedirect URL : %s", text.lower.c_str());
    url = text.original;
    return true;
}

bool FindIframeUrl(const std::string& page, std::string& url, bool https) {
    url.clear();
    if (!MentionsHtml(page)) return false;
    PageText text(page);

    size_t open = text.Find("<iframe");
    size_t close = text.Find("/iframe");
    if (open == std::string::npos || close == std::string::npos || close <= open) return false;
    text.Keep(open, close);
    if (text.Size() <= 5) return false;

    if (!QuotedValueAfter(text, "src")) return false;
    if (!AbsoluteAddress(text, https)) return false;

    std::string extension;
    if (!FindKnownExtension(text.original, extension)) return false;

    Trace("\nRedirect URL : %s", text.original.c_str());
    url = text.original;
    return true;
}

void RunRedirectStep(DownloadLane& lane, const DownloadFolder& folder, const std::string& targetPath) {
    std::string page;
    std::string url;
    bool found = false;
    if (ReadRedirectPage(targetPath, page)) {
        const bool https = lane.HttpsEnabled();
        found = MentionsHtml(page) &&
                (FindMetaRefreshUrl(page, url, https) || FindIframeUrl(page, url, https));
    }
    Trace("\nRedirect returns %d", found ? 1 : 0);
    if (!found) return;

    Trace("\nRedirecting");
    const EntryId entry = lane.CurrentEntry();
    if (!entry.Valid() || url.empty()) return;
    bool retargeted = false;
    if (ReplaceUrl(lane, folder, url, entry, &retargeted) == AddResult::Refused) return;
    // The page stays under its old name, unless the new target is that very path: then the file
    // there is not the entry's content and must not be taken for a finished download.
    if (retargeted && lane.queue.Target(entry) == targetPath) unlink(targetPath.c_str());
    lane.scheduler.RequestStart();
}

std::function<void(DownloadLane&, const std::string&)> MakeRedirectStep(const DownloadFolder& folder) {
    return [&folder](DownloadLane& lane, const std::string& targetPath) {
        RunRedirectStep(lane, folder, targetPath);
    };
}

}  // namespace tolvane
