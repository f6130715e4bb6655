"use strict";

const api = globalThis.browser ?? globalThis.chrome;
const DEFAULTS = { takeOver: true, thresholdMiB: 1 };

async function show() {
  const values = await api.storage.local.get(DEFAULTS);
  const takeOver = document.getElementById("takeOver");
  const threshold = document.getElementById("thresholdMiB");
  takeOver.checked = values.takeOver;
  threshold.value = values.thresholdMiB;
  takeOver.addEventListener("change", () => api.storage.local.set({ takeOver: takeOver.checked }));
  threshold.addEventListener("change", () => {
    const mib = Math.max(0, Number(threshold.value) || 0);
    api.storage.local.set({ thresholdMiB: mib });
  });
  const answer = await api.runtime.sendMessage({ kind: "status" })
    .catch((e) => ({ status: String(e), trouble: "" }));
  document.getElementById("status").textContent = "Host: " + answer.status;
  if (answer.trouble) {
    document.getElementById("trouble").textContent = "Left to the browser: " + answer.trouble;
  }
}

// Firefox leaves the sites to the user; Chromium grants them at install.
async function offerSites() {
  const sites = { origins: ["http://*/*", "https://*/*"] };
  if (await api.permissions.contains(sites).catch(() => true)) return;
  const button = document.getElementById("allowSites");
  button.hidden = false;
  button.addEventListener("click", () => {
    api.permissions.request(sites).then((granted) => {
      if (granted) button.hidden = true;
    }).catch(() => {});
  });
}

offerSites();
show();
