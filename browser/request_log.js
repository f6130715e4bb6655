// What the browser's own requests showed, looked up by URL once a download of that URL begins:
// the method (a POST cannot be repeated by another program), who started the request (which
// cookies it carried) and the size its answer announced (Firefox reports none at first).
"use strict";

const REQUEST_LOG_LIMIT = 500;
const requestLog = new Map();

function rememberRequest(url, fields) {
  const known = requestLog.get(url) || {};
  requestLog.delete(url);
  requestLog.set(url, Object.assign(known, fields));
  while (requestLog.size > REQUEST_LOG_LIMIT) requestLog.delete(requestLog.keys().next().value);
}

function headerValue(headers, name) {
  const found = (headers || []).find((header) => header.name.toLowerCase() === name);
  return found ? found.value || "" : "";
}

// The whole file's size: the total of a Content-Range, else the Content-Length of a whole answer.
function announcedSize(statusCode, headers) {
  const range = /\/(\d+)\s*$/.exec(headerValue(headers, "content-range"));
  if (statusCode === 206) return range ? Number(range[1]) : undefined;
  const length = headerValue(headers, "content-length").trim();
  return statusCode === 200 && /^\d+$/.test(length) ? Number(length) : undefined;
}

// The record of the request behind a download: its final URL's, else its first URL's.
function requestBehind(item) {
  return requestLog.get(item.finalUrl || item.url) || requestLog.get(item.url);
}

const REQUEST_POLL_MS = 20;

// A browser may tell of the download before it tells of the request behind it (Firefox does; a
// busy Chromium too): the record is waited for, with the answer's headers, up to waitMs.
async function requestSeenFor(item, waitMs) {
  for (let waited = 0; ; waited += REQUEST_POLL_MS) {
    const seen = requestBehind(item);
    if ((seen && seen.answered) || waited >= waitMs) return seen;
    await new Promise((resolve) => setTimeout(resolve, REQUEST_POLL_MS));
  }
}

function watchRequests(webRequest) {
  const filter = { urls: ["http://*/*", "https://*/*"] };
  webRequest.onBeforeRequest.addListener((details) => {
    rememberRequest(details.url, {
      method: details.method,
      topLevel: details.type === "main_frame",
      // Chromium names the origin that started it, Firefox the document; neither is there when
      // the user started it in the browser itself (typed, bookmarked).
      initiator: details.initiator ?? details.originUrl ?? null,
      answered: false,
      size: undefined,
    });
  }, filter);
  webRequest.onHeadersReceived.addListener((details) => {
    rememberRequest(details.url, {
      answered: true,
      size: announcedSize(details.statusCode, details.responseHeaders),
    });
  }, filter, ["responseHeaders"]);
}

if (typeof module !== "undefined") module.exports = { announcedSize };
