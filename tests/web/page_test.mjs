// The whole show in the system chromium, checked against the recorder:
//   node page_test.mjs PAGE_DIR REFERENCE_DIR (http|file) KEYS
// PAGE_DIR holds whisker20.html; REFERENCE_DIR is what whisker-record wrote
// for the same --time and keys. Types each key when the page says it waits
// for one; then every scene picture must equal scene-N.png and the sound up
// to the first key wait must equal show.wav, sample for sample.
// Exit 0 passed, 1 failed, 77 chromium is not installed.
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import {
  decodePicture, haveChromium, launch, pictureExpression, pixelsDiffering, readPng, readWav, serve,
} from "./browser.mjs";

const [pageDir, refDir, how, keyText] = process.argv.slice(2);
if (!haveChromium()) {
  console.log("SKIP: chromium is not installed (scripts/bootstrap installs it)");
  process.exit(77);
}
const keys = [...(keyText ?? " 2\rs\r          ").replace(/\\r/g, "\r")];
const time = "12:34:56.78";
let failures = 0;
const check = (ok, what) => {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) ++failures;
};

// The recorder's first wait for a key: its first poll_key.
function firstKeyWaitNs() {
  const lines = fs.readFileSync(path.join(refDir, "trace.tsv"), "utf8").split("\n");
  const head = lines[0].split("\t"), op = head.indexOf("op"), t = head.indexOf("time_ns");
  for (const line of lines.slice(1)) {
    const f = line.split("\t");
    if (f[op] === "poll_key") return BigInt(f[t]);
  }
  throw new Error("no poll_key in the recorder's trace");
}

const browser = await launch();
let server = null;
try {
  let url;
  if (how === "file") {
    url = pathToFileURL(path.resolve(pageDir, "whisker20.html")).href;
  } else {
    server = await serve(pageDir);
    url = server.url + "whisker20.html";
  }
  url += `?autostart=1&time=${time}`;
  await browser.navigate(url);
  await browser.waitFor("window.whisker && window.whisker.state !== 'waiting'", 20000, "the show to start");

  const scenesSeen = [];
  // Count the waits for a key from the events, so each key answers its own
  // wait even when the show asks again at once.
  // And what the live region says, change by change, and what the show
  // says it waits for.
  await browser.evaluate(`window.__scenes = []; window.__waits = whisker.state === "key" ? 1 : 0;
    window.__said = []; window.__asked = []; window.__names = [];
    new MutationObserver((records) => { for (const r of records) __said.push(r.addedNodes.length ? r.addedNodes[0].textContent : ""); })
      .observe(document.getElementById("ask"), { childList: true });
    addEventListener("whisker-wait", e => __asked.push(e.detail.wait ? [e.detail.wait.kind, e.detail.wait.prompt, e.detail.wait.scene].join("|") : "over"));
    addEventListener("whisker-scene", e => __names.push(e.detail.name));
    addEventListener("whisker-scene", e => __scenes.push(e.detail.scene));
    addEventListener("whisker-state", e => { if (e.detail.state === "key") ++__waits; }); 1`);
  // Each key as the show asks for it, as the recorder types them.
  for (let i = 0; i < keys.length; ++i) {
    const state = await browser.waitFor(
      `(__waits > ${i} || whisker.state === "ended") && whisker.state`, 90000,
      `the show to wait for key ${i + 1} (${JSON.stringify(keys[i])})`);
    if (state === "ended") break;
    await browser.typeKey(keys[i]);
  }
  await browser.waitFor("whisker.state === 'ended'", 90000, "the end of the show");
  check(true, `${how}: the page reached "ended"`);
  scenesSeen.push(...(await browser.evaluate("__scenes")));
  check(JSON.stringify(scenesSeen) === JSON.stringify([2, 3, 4, 5, 6, 7]),
    `${how}: whisker-scene events for scenes 2-7 after the start (${scenesSeen.join(" ")})`);
  check(await browser.evaluate("document.getElementById('ended').hidden === false"), `${how}: the page offers to play again`);

  // The live region follows the show: each wait as it comes, cleared when
  // it is over (so nothing stands through the wireframe), then the end.
  const said = await browser.evaluate("__said"), asked = await browser.evaluate("__asked");
  const head = ["[-Slam a key-]", "", "please select a screen mode (0-3)...9 to exit?", "",
                "stopping (S) or no stopping (N)...n/s?", ""];
  let pages = 0, at = head.length;
  while (said[at] === "-- More --" && said[at + 1] === "") { ++pages; at += 2; }
  check(JSON.stringify(said.slice(0, head.length)) === JSON.stringify(head) && pages >= 2 &&
        JSON.stringify(said.slice(at)) === JSON.stringify(["The show has ended."]),
    `${how}: the live region says each wait and its end, then the show's end (${JSON.stringify(said)})`);
  const askedHead = ["key|[-Slam a key-]|typed-credit", "over",
                     "line|please select a screen mode (0-3)...9 to exit?|art-menu", "over",
                     "line|stopping (S) or no stopping (N)...n/s?|art-menu", "over"];
  check(JSON.stringify(asked.slice(0, askedHead.length)) === JSON.stringify(askedHead) &&
        asked.length === askedHead.length + 2 * pages &&
        asked.slice(askedHead.length).every((a, i) => a === (i % 2 ? "over" : "pager|-- More --|art-menu")),
    `${how}: whisker-wait events name the kind, the prompt and the scene (${JSON.stringify(asked)})`);
  check(JSON.stringify(await browser.evaluate("__names")) ===
        JSON.stringify(["fanfare", "ring-burst", "typed-credit", "art-menu", "wireframe", "closing-credits"]),
    `${how}: whisker-scene events name the scenes`);

  for (let n = 1; n <= 7; ++n) {
    const want = readPng(path.join(refDir, `scene-${n}.png`));
    const got = decodePicture(await browser.evaluate(pictureExpression(`whisker.scenePicture(${n})`)));
    const diff = pixelsDiffering(got, want);
    check(diff === 0, `${how}: scene ${n} picture ${got ? `${got.width}x${got.height}` : "missing"}, ${diff} pixels differ from scene-${n}.png`);
  }

  const wav = readWav(path.join(refDir, "show.wav"));
  const upTo = Number((firstKeyWaitNs() * 48000n) / 1000000000n);
  const got = await browser.evaluate(`(() => { const s = whisker.samples(0, ${upTo}); return s && Array.from(s); })()`);
  let differ = got ? 0 : Infinity, loud = 0;
  if (got) {
    for (let i = 0; i < upTo; ++i) {
      if (got[i] !== wav[i]) ++differ;
      if (wav[i] !== 0) ++loud;
    }
  }
  check(differ === 0 && loud > 48000, `${how}: samples 0-${upTo} (${(upTo / 48000).toFixed(2)} s, ${loud} not silent): ${differ} differ from show.wav`);

  // The API takes whole numbers in range and the pictures' own entries
  // only; anything else is null, never a piece of the heap or a property.
  const answered = await browser.evaluate(`(() => {
    const n = whisker.sampleCount();
    const calls = {
      "samples(0, 2**32 + 5)": () => whisker.samples(0, 2 ** 32 + 5),
      "samples(0, '10')": () => whisker.samples(0, "10"),
      "samples('0', 10)": () => whisker.samples("0", 10),
      "samples(0.5, 10)": () => whisker.samples(0.5, 10),
      "samples(0, 1.5)": () => whisker.samples(0, 1.5),
      "samples(-1, 10)": () => whisker.samples(-1, 10),
      "samples(0, -1)": () => whisker.samples(0, -1),
      "samples(0, NaN)": () => whisker.samples(0, NaN),
      "samples(0, Infinity)": () => whisker.samples(0, Infinity),
      "samples(0, [10])": () => whisker.samples(0, [10]),
      "samples(2**53, 1)": () => whisker.samples(2 ** 53, 1),
      "samples(n - 5, 10)": () => whisker.samples(n - 5, 10),
      "scenePicture('length')": () => whisker.scenePicture("length"),
      "scenePicture('__proto__')": () => whisker.scenePicture("__proto__"),
      "scenePicture('constructor')": () => whisker.scenePicture("constructor"),
      "scenePicture('1')": () => whisker.scenePicture("1"),
      "scenePicture(0)": () => whisker.scenePicture(0),
      "scenePicture(8)": () => whisker.scenePicture(8),
      "scenePicture(1.5)": () => whisker.scenePicture(1.5),
    };
    const wrong = Object.entries(calls).filter(([, call]) => call() !== null).map(([name]) => name);
    const last = whisker.samples(n - 3, 3), none = whisker.samples(0, 0);
    return { wrong, last: last && last.length, none: none && none.length };
  })()`);
  check(answered.wrong.length === 0 && answered.last === 3 && answered.none === 0,
    `${how}: the API answers null to what is not a whole number in range (${answered.wrong.join(", ") || "all null"}; ` +
    `the last 3 samples: ${answered.last}, none: ${answered.none})`);

  // Play again: a new show from the start, nothing kept from the last one.
  await browser.evaluate("document.getElementById('again').click(), 1");
  await browser.waitFor("whisker.state === 'running' && whisker.scene === 1", 5000, "the show to start again");
  check(await browser.evaluate("whisker.scenePicture(1) === null && document.getElementById('ended').hidden"),
    `${how}: "play again" starts the show afresh`);
} catch (e) {
  check(false, `${how}: ${e.message}`);
} finally {
  await browser.close();
  if (server) server.server.close();
}
process.exit(failures ? 1 : 0);
