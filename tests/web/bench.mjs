// node bench.mjs PAGE_DIR [WINDOW_FIGURES]
// The page's figures in the headless system chromium: the single file's
// size gzipped, the time from navigation to the first frame on the canvas,
// and the CPU of all the browser's processes while the show waits for a key
// after the fanfare has sounded (the page puts its AudioContext to sleep
// over the silence) and during the wireframe. WINDOW_FIGURES, when given, holds the window's
// CPU at the key prompt and during the wireframe from the same ./benchmark
// run ("IDLE_PCT WIRE_PCT"), printed beside the browser's.
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { haveChromium, launch, serve } from "./browser.mjs";

const [pageDir, windowFile] = process.argv.slice(2);
const figure = (name, value, aim = "", ok = true) =>
  console.log(`  ${name.padEnd(54)} ${String(value).padEnd(24)} ${(aim ? `aim: ${aim}` : "").padEnd(28)} ${aim ? (ok ? "ok" : "MISSED") : ""}`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

console.log("The page in headless chromium (build/web/whisker20.html)");
const page = fs.readFileSync(path.join(pageDir, "whisker20.html"));
const gz = zlib.gzipSync(page, { level: 9 }).length;
figure("single file, gzipped (gzip -9)", `${(gz / 1024).toFixed(1)} KB`, "<= 150 KB", gz <= 150 * 1024);
figure("single file, as it is", `${(page.length / 1024).toFixed(1)} KB`);
if (!haveChromium()) {
  console.log("  (chromium is not installed: no browser figures)");
  process.exit(0);
}

// CPU time of a process and all its descendants, in microseconds, from the
// scheduler's nanosecond counts.
function treeCpuUs(root) {
  const children = new Map();
  for (const d of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch { /* gone */ }
  }
  let total = 0;
  const walk = (pid) => {
    try {
      for (const t of fs.readdirSync(`/proc/${pid}/task`))
        total += Number(fs.readFileSync(`/proc/${pid}/task/${t}/schedstat`, "utf8").split(" ")[0]) / 1000;
    } catch { /* gone */ }
    for (const c of children.get(pid) || []) walk(c);
  };
  walk(root);
  return total;
}
async function cpuPercent(pid, ms) {
  const c0 = treeCpuUs(pid), t0 = performance.now();
  await sleep(ms);
  return (100 * (treeCpuUs(pid) - c0)) / ((performance.now() - t0) * 1000);
}

const browser = await launch();
const { server, url } = await serve(pageDir);
try {
  const page = `${url}whisker20.html?autostart=1&time=12:34:56.78`;
  // Navigation to the first frame drawn on the canvas: five loads.
  const first = [];
  for (let i = 0; i < 5; ++i) {
    await browser.navigate("about:blank");
    await browser.navigate(page);
    first.push(await browser.waitFor("whisker.firstFrame", 10000, "the first frame"));
  }
  const sorted = [...first].sort((a, b) => a - b), median = sorted[2];
  figure("navigation to the first frame (median of 5 loads)", `${median.toFixed(1)} ms`, "<= 100 ms", median <= 100);
  figure("  each load", first.map((t) => t.toFixed(0)).join(", ") + " ms");

  // The last load plays on with its sound (a click is the gesture that
  // lets it): the key prompt, then through the menu to the wireframe.
  await browser.client.Input.dispatchMouseEvent({ type: "mousePressed", x: 10, y: 10, button: "left", clickCount: 1 });
  await browser.client.Input.dispatchMouseEvent({ type: "mouseReleased", x: 10, y: 10, button: "left", clickCount: 1 });
  await browser.waitFor("whisker.state === 'key'", 30000, "the key prompt");
  const sounded = await browser.evaluate("whisker.soundScheduled");
  await browser.waitFor("whisker.sound === 'quiet'", 10000, "the sound to sleep over the silence").catch(() => {});
  const soundState = await browser.evaluate("whisker.sound");
  await sleep(500);
  const idle = await cpuPercent(browser.pid, 8000);
  for (const k of [" ", "2", "\r", "s", "\r"]) {
    await browser.waitFor("whisker.state === 'key'", 30000, "a key wait");
    await browser.typeKey(k);
    await sleep(50);
  }
  while ((await browser.evaluate("whisker.scene")) < 6) {
    if ((await browser.evaluate("whisker.state")) === "key") await browser.typeKey(" ");
    await sleep(100);
  }
  await sleep(1000);
  const frames0 = await browser.evaluate("whisker.framesDrawn");
  const t0 = performance.now();
  const wire = await cpuPercent(browser.pid, 3000);
  const fps = ((await browser.evaluate("whisker.framesDrawn")) - frames0) / ((performance.now() - t0) / 1000);
  const sceneAfter = await browser.evaluate("whisker.scene");

  let windowIdle = NaN, windowWire = NaN;
  if (windowFile && fs.existsSync(windowFile)) [windowIdle, windowWire] = fs.readFileSync(windowFile, "utf8").trim().split(/\s+/).map(Number);
  figure(`CPU at the key prompt (8 s, after ${sounded} stretches of sound; sound ${soundState})`, `${idle.toFixed(2)} % of a core`,
    "<= 1 %", idle <= 1);
  if (windowIdle > 0) figure("  the window, same run", `${windowIdle.toFixed(2)} % of a core`);
  if (!(windowWire > 0)) figure("  (no window figures from this run to set beside them)", "");
  figure(`CPU during the wireframe (3 s${sceneAfter === 6 ? "" : ", ran into scene 7"})`, `${wire.toFixed(1)} % at ${fps.toFixed(1)} fps`,
    "<= 10 %", wire <= 10);
  if (windowWire > 0) {
    figure("  the window, same run", `${windowWire.toFixed(1)} % of a core`);
    figure("  page / window", `${(wire / windowWire).toFixed(2)}x`);
  }
} finally {
  await browser.close();
  server.close();
}
