/*
 * Turns a status code into text by searching a small fixed table, with a generic form for codes
 * that have no entry.
 */
#include "platform/http/status_text.h"

namespace tolvane::http {

std::string StatusText(int status) {
    struct Phrase {
        int status;
        const char* text;
    };
    // Shared by all calls and never changed. Each code appears once, so the order of the entries
    // does not affect the result.
    static const Phrase kPhrases[] = {
        {400, "Bad Request"},        {401, "Unauthorized"},
        {402, "Payment Required"},   {403, "Forbidden"},
        {404, "Not Found"},          {405, "Method Not Allowed"},
        {406, "Not Acceptable"},     {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},    {409, "Conflict"},
        {410, "Gone"},               {411, "Length Required"},
        {412, "Precondition Failed"}, {413, "Content Too Large"},
        {414, "URI Too Long"},       {416, "Range Not Satisfiable"},
        {429, "Too Many Requests"},  {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"},        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},    {505, "HTTP Version Not Supported"},
    };
    for (const Phrase& phrase : kPhrases) {
        if (phrase.status == status) return std::to_string(status) + " " + phrase.text;
    }
    // Success and redirect codes have no entry and end here too: 206 gives "HTTP status 206".
    return "HTTP status " + std::to_string(status);
}

}  // namespace tolvane::http
