/*
 * Stands in for the window where nobody can be asked: questions get a refusal at once, and texts
 * are queued as plain lines. The queue is guarded by mutex_, so texts may be added on one thread
 * and taken on another. Main empties it after each AddUrl, which ties the messages to that URL,
 * and again on each round of its loop.
 */
#include "app/cli/cli_view_host.h"

#include <cctype>

namespace tolvane::cli {

std::string PlainText(const std::string& html) {
    std::string out;
    for (size_t i = 0; i < html.size(); ++i) {
        char c = html[i];
        if (c == '<') {
            size_t end = html.find('>', i);
            // A tag that is never closed drops the rest of the text.
            if (end == std::string::npos) break;
            std::string tag = html.substr(i + 1, end - i - 1);
            for (char& t : tag) t = static_cast<char>(std::tolower(static_cast<unsigned char>(t)));
            if (tag == "br" || tag == "br/" || tag == "br /" || tag == "p" || tag == "/p") out += ' ';
            i = end;
        } else if (c == '&') {
            static const struct {
                const char* entity;
                char text;
            } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&nbsp;", ' '}};
            bool decoded = false;
            for (const auto& e : kEntities) {
                // Decoding is a single pass: &amp;lt; gives &lt; and not <, because i moves past
                // the whole entity and the decoded & is not looked at again. An unknown entity
                // keeps its & and is copied as it stands.
                if (html.compare(i, std::char_traits<char>::length(e.entity), e.entity) == 0) {
                    out += e.text;
                    i += std::char_traits<char>::length(e.entity) - 1;
                    decoded = true;
                    break;
                }
            }
            if (!decoded) out += c;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out += ' ';
        } else {
            out += c;
        }
    }
    // Collapse runs of spaces left by tags.
    std::string collapsed;
    // The test for an empty result drops leading spaces too, so at most one space is left to trim
    // at the end.
    for (char c : out) {
        if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
        collapsed += c;
    }
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    return collapsed;
}

void CliViewHost::ShowTip(const std::string& html, const std::string& title,
                          std::optional<ScreenPoint>) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(PlainText(title) + ": " + PlainText(html));
}

std::optional<std::string> CliViewHost::AskSavePath(const std::string& proposedName,
                                                    const std::string&, const std::string&, bool) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back("no usable file name" +
                        (proposedName.empty() ? std::string() : " (\"" + proposedName + "\")") +
                        "; the window would ask for one");
    return std::nullopt;
}

// Answers no to every question and leaves no message about it.
bool CliViewHost::AskYesNo(const std::string&, const std::string&) { return false; }

void CliViewHost::ShowMessage(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(PlainText(text));
}

std::vector<std::string> CliViewHost::TakeMessages() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> taken;
    // The swap empties the queue under the lock, so each message is handed out once.
    taken.swap(messages_);
    return taken;
}

}  // namespace tolvane::cli
