// Takes over the browser's downloads: asks the native host to queue each one, and cancels the
// browser's own download only once the host said the URL was taken. Without a timely "taken"
// the browser's download simply goes on.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;
const HOST = "org.tolvane.native_host";
const ANSWER_LIMIT_MS = 2000;
const DEFAULTS = { takeOver: true, thresholdMiB: 1 };

function settings() {
  return api.storage.local.get(DEFAULTS);
}

// The host's answer, or a refusal of our own when it is missing or slow.
function askHost(message) {
  const answer = api.runtime.sendNativeMessage(HOST, message).catch((error) => ({
    taken: false,
    reason: String(error && error.message ? error.message : error),
  }));
  const late = new Promise((resolve) =>
    setTimeout(() => resolve({ taken: false, reason: "no answer within 2 s" }), ANSWER_LIMIT_MS));
  return Promise.race([answer, late]);
}

function isWebUrl(url) {
  return /^https?:\/\//i.test(url || "");
}

// One Cookie header value: what the browser would send with this URL.
async function cookieHeader(url) {
  try {
    const cookies = await api.cookies.getAll({ url });
    return cookies.map((c) => `${c.name}=${c.value}`).join("; ");
  } catch (error) {
    return "";
  }
}

async function handOver(url, referrer, fileName) {
  return askHost({
    url,
    referrer: referrer || "",
    fileName: fileName || "",
    userAgent: navigator.userAgent,
    cookie: await cookieHeader(url),
  });
}

// Whether a download of this item should go to Tolvane at all.
async function wanted(item) {
  const url = item.finalUrl || item.url;
  if (!isWebUrl(url)) return false;
  const { takeOver, thresholdMiB } = await settings();
  if (!takeOver) return false;
  const size = item.totalBytes > 0 ? item.totalBytes : item.fileSize;
  // An unknown size counts as large.
  return !(size > 0) || size >= Number(thresholdMiB) * 1024 * 1024;
}

function baseName(path) {
  return (path || "").split(/[\\/]/).pop();
}

async function takeOver(item) {
  if (!(await wanted(item))) return false;
  const answer = await handOver(item.finalUrl || item.url, item.referrer, baseName(item.filename));
  if (!answer || answer.taken !== true) return false;
  await api.downloads.cancel(item.id).catch(() => {});
  await api.downloads.erase({ id: item.id }).catch(() => {});
  return true;
}

if (api.downloads.onDeterminingFilename) {
  // Chromium: the download waits for suggest(), so nothing is written before the answer.
  api.downloads.onDeterminingFilename.addListener((item, suggest) => {
    takeOver(item)
      .catch(() => false)
      .then((taken) => {
        if (!taken) suggest();
      });
    return true;
  });
} else {
  // Firefox: the download has already begun; it is cancelled once the host took it.
  api.downloads.onCreated.addListener((item) => {
    takeOver(item).catch(() => {});
  });
}

const MENU_ID = "download-with-tolvane";

api.runtime.onInstalled.addListener(() => {
  api.contextMenus.create({ id: MENU_ID, title: "Download with Tolvane", contexts: ["link"] });
});

api.contextMenus.onClicked.addListener((info) => {
  if (info.menuItemId !== MENU_ID || !isWebUrl(info.linkUrl)) return;
  handOver(info.linkUrl, info.pageUrl, "").catch(() => {});
});

// The popup asks for the host's state.
api.runtime.onMessage.addListener((message, sender, reply) => {
  if (!message || message.kind !== "status") return false;
  askHost({ ping: true }).then((answer) =>
    reply(answer && answer.connected === true ? "connected" : (answer && answer.reason) || "no answer"));
  return true;
});
