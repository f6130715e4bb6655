// Which cookies go with a handed-over file, and the size an answer announced: cases in a table.
// usage: node cookie_choice_test.js <browser source folder>
"use strict";

const assert = require("node:assert/strict");
const path = require("node:path");
const folder = path.resolve(process.argv[2] || path.join(__dirname, "../../browser"));
const { cookiesToSend, cookieHeaderOf } = require(path.join(folder, "cookie_choice.js"));
const { announcedSize } = require(path.join(folder, "request_log.js"));

const jar = [
  { name: "plain", value: "1" },
  { name: "none", value: "2", sameSite: "no_restriction" },
  { name: "lax", value: "3", sameSite: "lax" },
  { name: "strict", value: "4", sameSite: "strict" },
  { name: "unspec", value: "5", sameSite: "unspecified" },
  { name: "parted", value: "6", sameSite: "no_restriction", partitionKey: { topLevelSite: "https://other.test" } },
  { name: "emptykey", value: "7", sameSite: "no_restriction", partitionKey: {} },
];

const file = "https://files.example.com/big.bin?x=1";
const cases = [
  // what, page, topLevel, laxByDefault, expected names
  ["same host, link", "https://files.example.com/page", true, true,
    ["plain", "none", "lax", "strict", "unspec", "emptykey"]],
  ["same host, origin only, port differs", "https://FILES.example.com:8443", false, true,
    ["plain", "none", "lax", "strict", "unspec", "emptykey"]],
  ["typed in the browser", null, true, true, ["plain", "none", "lax", "strict", "unspec", "emptykey"]],
  ["other site, top-level, Chromium", "https://elsewhere.test/", true, true,
    ["plain", "none", "lax", "unspec", "emptykey"]],
  ["other site, top-level, Firefox", "https://elsewhere.test/", true, false,
    ["plain", "none", "lax", "unspec", "emptykey"]],
  ["other site, in a frame, Chromium", "https://elsewhere.test/", false, true, ["none", "emptykey"]],
  ["other site, in a frame, Firefox", "https://elsewhere.test/", false, false,
    ["plain", "none", "unspec", "emptykey"]],
  ["sibling subdomain counts as another host", "https://www.example.com/", false, true,
    ["none", "emptykey"]],
  ["page not known", undefined, true, true, ["plain", "none", "lax", "unspec", "emptykey"]],
  ["opaque origin", "null", true, true, ["plain", "none", "lax", "unspec", "emptykey"]],
  ["page not a URL", "not a url", false, false, ["plain", "none", "unspec", "emptykey"]],
];

for (const [what, page, topLevel, laxByDefault, expected] of cases) {
  const sent = cookiesToSend(jar, { fileUrl: file, page, topLevel, laxByDefault });
  assert.deepEqual(sent.map((c) => c.name), expected, what);
}
assert.equal(cookieHeaderOf(jar.slice(0, 3)), "plain=1; none=2; lax=3");
assert.equal(cookieHeaderOf([]), "");

const headers = (pairs) => Object.entries(pairs).map(([name, value]) => ({ name, value }));
const sizes = [
  [200, { "Content-Length": "1048576" }, 1048576],
  [200, { "content-length": " 17 " }, 17],
  [200, {}, undefined],
  [200, { "Content-Length": "12abc" }, undefined],
  [206, { "Content-Range": "bytes 0-99/5000", "Content-Length": "100" }, 5000],
  [206, { "Content-Range": "bytes 0-99/*", "Content-Length": "100" }, undefined],
  [304, { "Content-Length": "10" }, undefined],
];
for (const [status, pairs, expected] of sizes) {
  assert.equal(announcedSize(status, headers(pairs)), expected, `${status} ${JSON.stringify(pairs)}`);
}
console.log(`cookie choice: ${cases.length} cases; announced size: ${sizes.length} cases`);
