// Takes over the browser's downloads: asks the native host to queue each one, and cancels the
// browser's own download only once the host said the window has it. Whatever it cannot repeat
// (a POST) or the window did not take stays the browser's, and a download let through because of
// a fault shows a badge with the reason.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;
// Chromium runs this as a service worker; Firefox loads the helpers from the manifest.
if (typeof importScripts === "function") importScripts("request_log.js", "cookie_choice.js");

const HOST = "org.tolvane.native_host";
const ANSWER_LIMIT_MS = 2000;
const DEFAULTS = { takeOver: true, thresholdMiB: 1 };
// Only Chromium holds a download back until its name is chosen.
const IN_CHROMIUM = Boolean(api.downloads.onDeterminingFilename);
// A cookie without SameSite: Lax in Chromium, None in Firefox.
const LAX_BY_DEFAULT = IN_CHROMIUM;
const ANSWERS = ["listed", "full", "refused", "unavailable"];
// How long a download waits for the record of its request: Chromium holds the download meanwhile
// at no cost; in Firefox it runs on, and a short one is better left to finish in the browser.
const REQUEST_WAIT_MS = IN_CHROMIUM ? 1500 : 500;

let chosen = null;
function settings() {
  if (chosen) return Promise.resolve(chosen);
  return api.storage.local.get(DEFAULTS).then((values) => (chosen = values));
}
api.storage.onChanged.addListener((changes, area) => {
  if (area === "local") chosen = null;
});

watchRequests(api.webRequest);

// The host's answer, or one of our own when it is missing or slow.
function askHost(message) {
  const answer = api.runtime.sendNativeMessage(HOST, message).catch((error) => ({
    taken: false,
    answer: "unavailable",
    reason: String(error && error.message ? error.message : error),
  }));
  const late = new Promise((resolve) =>
    setTimeout(() => resolve({ taken: false, answer: "unavailable", reason: "no answer within 2 s" }),
      ANSWER_LIMIT_MS));
  return Promise.race([answer, late]);
}

// "taken", or why not: "listed" (the window has it already), "full", "refused", "unavailable".
function outcomeOf(answer) {
  if (answer && answer.taken === true) return "taken";
  const kind = answer && answer.answer;
  return ANSWERS.includes(kind) ? kind : "unavailable";
}

// The window has the URL either way: the browser's copy would be a second one.
function windowHasIt(outcome) {
  return outcome === "taken" || outcome === "listed";
}

// The last download let through because of a fault, until the popup showed it.
let trouble = "";
function showTrouble(reason) {
  trouble = reason || "the window did not take it";
  api.action.setBadgeBackgroundColor({ color: "#b3261e" }).catch(() => {});
  api.action.setBadgeText({ text: "!" }).catch(() => {});
  api.action.setTitle({ title: `Tolvane: left to the browser: ${trouble}` }).catch(() => {});
}
function clearTrouble() {
  trouble = "";
  api.action.setBadgeText({ text: "" }).catch(() => {});
  api.action.setTitle({ title: "Tolvane" }).catch(() => {});
}

// Firefox leaves the sites to the user: without them no request is seen and no cookie can be
// read, so a hand-over could fail where the browser's own download works.
const SITES = { origins: ["http://*/*", "https://*/*"] };
async function maySeeSites() {
  const allowed = await api.permissions.contains(SITES).catch(() => false);
  if (!allowed) showTrouble("no access to the sites yet: allow it in Tolvane's popup");
  return allowed;
}

function isWebUrl(url) {
  return /^https?:\/\//i.test(url || "");
}

// The Cookie header the browser would send with this request; none from a private window's store.
async function cookieHeader(url, request) {
  if (request.incognito) return "";
  try {
    const query = { url };
    if (request.cookieStoreId) query.storeId = request.cookieStoreId;
    const cookies = await api.cookies.getAll(query);
    return cookieHeaderOf(cookiesToSend(cookies, {
      fileUrl: url,
      page: request.page,
      topLevel: request.topLevel,
      laxByDefault: LAX_BY_DEFAULT,
    }));
  } catch (error) {
    return "";
  }
}

async function handOver(url, referrer, fileName, request) {
  const answer = await askHost({
    url,
    referrer: referrer || "",
    fileName: fileName || "",
    userAgent: navigator.userAgent,
    cookie: await cookieHeader(url, request),
  });
  const outcome = outcomeOf(answer);
  if (outcome === "taken") clearTrouble();
  else if (outcome !== "listed") showTrouble(answer && answer.reason);
  return outcome;
}

// How the cookies of a download are chosen: from the request the browser made for it when that
// was seen, else from its referrer as a top-level navigation.
function cookieContext(item, seen) {
  const privateStore = item.cookieStoreId === "firefox-private";
  const context = {
    incognito: item.incognito === true || privateStore,
    cookieStoreId: privateStore ? undefined : item.cookieStoreId,
  };
  if (seen) return { ...context, page: seen.initiator, topLevel: seen.topLevel };
  return { ...context, page: item.referrer || undefined, topLevel: true };
}

function itemSize(item, seen) {
  if (item.totalBytes > 0) return item.totalBytes;
  if (item.fileSize > 0) return item.fileSize;
  return seen && seen.size > 0 ? seen.size : undefined;
}

// Whether a download of this item should go to Tolvane at all.
function wanted(item, seen, { takeOver, thresholdMiB }) {
  if (!takeOver || !isWebUrl(item.finalUrl || item.url)) return false;
  // Another program would ask with GET: what a form posted stays with the browser.
  if (seen && seen.method && seen.method !== "GET") return false;
  const size = itemSize(item, seen);
  // An unknown size counts as large.
  return size === undefined || size >= Number(thresholdMiB) * 1024 * 1024;
}

function baseName(path) {
  return (path || "").split(/[\\/]/).pop();
}

function handOverItem(item, seen) {
  return handOver(item.finalUrl || item.url, item.referrer, baseName(item.filename),
    cookieContext(item, seen));
}

async function dropBrowserCopy(id) {
  await api.downloads.cancel(id).catch(() => {});
  // Firefox keeps a file that was complete before it was cancelled.
  if (api.downloads.removeFile) await api.downloads.removeFile(id).catch(() => {});
  await api.downloads.erase({ id }).catch(() => {});
}

// Chromium: the download waits for suggest(), so nothing is written before the answer.
async function takeOverWaiting(item) {
  const seen = await requestSeenFor(item, REQUEST_WAIT_MS);
  if (!wanted(item, seen, await settings()) || !(await maySeeSites())) return false;
  if (!windowHasIt(await handOverItem(item, seen))) return false;
  await dropBrowserCopy(item.id);
  return true;
}

// A download held before it had written anything cannot resume: it starts again, the browser's.
async function startAgainInBrowser(item) {
  await dropBrowserCopy(item.id);
  const again = { url: item.url, conflictAction: "uniquify", saveAs: false };
  const name = baseName(item.filename);
  if (name) again.filename = name;
  if (item.incognito) again.incognito = true;
  else if (item.cookieStoreId) again.cookieStoreId = item.cookieStoreId;
  await api.downloads.download(again);
}

// Firefox: the download has begun already. It is held while the host decides and goes on unless
// the window has it. One that completed before it could be held stays the browser's alone: the
// host is not asked, so it is never saved twice.
async function takeOverRunning(item) {
  // Started again by us above, or by another extension: the browser's.
  if (item.byExtensionId) return;
  const seen = await requestSeenFor(item, REQUEST_WAIT_MS);
  const chosenNow = await settings();
  if (!wanted(item, seen, chosenNow) || !(await maySeeSites())) return;
  const held = await api.downloads.pause(item.id).then(() => true, () => false);
  const [now] = await api.downloads.search({ id: item.id });
  if (!held || !now || now.state === "complete") return;
  if (wanted(now, seen, chosenNow) && windowHasIt(await handOverItem(now, seen))) {
    await dropBrowserCopy(item.id);
    return;
  }
  const resumed = now.canResume &&
    (await api.downloads.resume(item.id).then(() => true, () => false));
  if (!resumed) await startAgainInBrowser(now);
}

if (IN_CHROMIUM) {
  api.downloads.onDeterminingFilename.addListener((item, suggest) => {
    takeOverWaiting(item)
      .catch(() => false)
      .then((taken) => {
        if (!taken) suggest();
      });
    return true;
  });
} else {
  api.downloads.onCreated.addListener((item) => {
    takeOverRunning(item).catch(() => {});
  });
}

const MENU_ID = "download-with-tolvane";

api.runtime.onInstalled.addListener(() => {
  api.contextMenus.create({ id: MENU_ID, title: "Download with Tolvane", contexts: ["link"] });
});

api.contextMenus.onClicked.addListener((info, tab) => {
  if (info.menuItemId !== MENU_ID || !isWebUrl(info.linkUrl)) return;
  // Asked for by the user: sent even without access to the sites (then without cookies).
  // Chosen by the user on the page, as if the link were followed.
  const request = {
    page: info.pageUrl,
    topLevel: true,
    incognito: Boolean(tab && tab.incognito),
    cookieStoreId: tab && tab.cookieStoreId !== "firefox-private" ? tab.cookieStoreId : undefined,
  };
  handOver(info.linkUrl, info.pageUrl, "", request).catch(() => {});
});

// The popup asks for the host's state and the last download left to the browser by a fault.
api.runtime.onMessage.addListener((message, sender, reply) => {
  if (!message || message.kind !== "status") return false;
  askHost({ ping: true }).then((answer) => {
    const status = answer && answer.connected === true ? "connected" : (answer && answer.reason) || "no answer";
    reply({ status, trouble });
    clearTrouble();
  });
  return true;
});
