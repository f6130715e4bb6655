// Which of a URL's cookies the browser itself would send with the file's request. "Same site"
// here means the same host name as the file (no list of public suffixes to find registrable
// domains by): stricter than the browser for sibling subdomains, never looser.
"use strict";

function hostOf(url) {
  try {
    return new URL(url).hostname.toLowerCase();
  } catch (error) {
    return null;
  }
}

// request: fileUrl; page, the URL or origin the request came from (null when the user started
// it in the browser itself, undefined when not known); topLevel, whether it navigated a tab;
// laxByDefault, whether a cookie without SameSite counts as Lax (Chromium) or None (Firefox).
function cookiesToSend(cookies, request) {
  const fileHost = hostOf(request.fileUrl);
  const sameHost = request.page === null ||
    (fileHost !== null && typeof request.page === "string" && hostOf(request.page) === fileHost);
  return cookies.filter((cookie) => {
    // A cookie kept for one top-level site goes only with that site's pages.
    if (cookie.partitionKey && cookie.partitionKey.topLevelSite) return false;
    let sameSite = cookie.sameSite;
    if (sameSite !== "strict" && sameSite !== "lax" && sameSite !== "no_restriction") {
      sameSite = request.laxByDefault ? "lax" : "no_restriction";
    }
    if (sameSite === "strict") return sameHost;
    if (sameSite === "lax") return sameHost || request.topLevel === true;
    return true;
  });
}

function cookieHeaderOf(cookies) {
  return cookies.map((cookie) => `${cookie.name}=${cookie.value}`).join("; ");
}

if (typeof module !== "undefined") module.exports = { cookiesToSend, cookieHeaderOf };
