// node bench.mjs PAGE_DIR [WINDOW_FIGURES]
// The page's figures in the headless system chromium: the single file's
// size gzipped, the time from navigation to the first frame on the canvas,
// and the CPU of all the browser's processes while the show waits for a key
// after the fanfare has sounded (the page puts its AudioContext to sleep
// over the silence) and during the wireframe at 800x600, 1280x720 and
// 1280x960, by process, beside what any page with moving pictures costs this
// browser at those sizes. WINDOW_FIGURES, when given, holds the window's CPU
// at the key prompt and during the wireframe from the same ./benchmark run
// ("IDLE_PCT WIRE_PCT"), printed beside the browser's.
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

// Each process of a tree with its CPU time in microseconds, from the
// scheduler's nanosecond counts.
function forTree(root, each) {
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
  const walk = (pid) => {
    let us = 0;
    try {
      for (const t of fs.readdirSync(`/proc/${pid}/task`))
        us += Number(fs.readFileSync(`/proc/${pid}/task/${t}/schedstat`, "utf8").split(" ")[0]) / 1000;
    } catch { /* gone */ }
    each(pid, us);
    for (const c of children.get(pid) || []) walk(c);
  };
  walk(root);
}
// CPU time of a process and all its descendants, in microseconds.
function treeCpuUs(root) {
  let total = 0;
  forTree(root, (pid, us) => { total += us; });
  return total;
}
// The same by kind of process (chromium's --type=: renderer, gpu-process,
// utility; "browser" for the first), as percent of a core, with the total.
function cpuUsByKind(root) {
  const out = {};
  forTree(root, (pid, us) => {
    let kind = "browser";
    try {
      const m = /--type=([\w-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, "utf8"));
      if (m) kind = m[1];
    } catch { /* gone */ }
    out[kind] = (out[kind] || 0) + us;
  });
  return out;
}
async function cpuByProcess(pid, ms) {
  const a = cpuUsByKind(pid), t0 = performance.now();
  await sleep(ms);
  const b = cpuUsByKind(pid), span = (performance.now() - t0) * 1000;
  const r = { total: 0 };
  for (const k of Object.keys(b)) {
    r[k] = (100 * (b[k] - (a[k] || 0))) / span;
    r.total += r[k];
  }
  return r;
}
async function cpuPercent(pid, ms) {
  const c0 = treeCpuUs(pid), t0 = performance.now();
  await sleep(ms);
  return (100 * (treeCpuUs(pid) - c0)) / ((performance.now() - t0) * 1000);
}

const wireSizes = [[800, 600], [1280, 720], [1280, 960]];
// The floor pages: a full-window canvas; "square" changes a corner of it
// on every frame, "frames" only asks for them.
const floorPage = (change) => `<!doctype html><style>html,body{margin:0;height:100%;overflow:hidden;background:#000}
  canvas{position:fixed;left:0;top:0;width:100%;height:100%}</style><canvas id=c></canvas><script>
  const c = document.getElementById("c"); c.width = innerWidth; c.height = innerHeight;
  const g = c.getContext("2d", { alpha: false }); let ticks = 0; const began = performance.now();
  function tick() { ++ticks; ${change} requestAnimationFrame(tick); } requestAnimationFrame(tick);</script>`;
const browser = await launch();
const { server, url } = await serve(pageDir, { pages: {
  "floor-frames.html": floorPage(""),
  "floor-square.html": floorPage(`g.fillStyle = ticks & 1 ? "#fff" : "#00f"; g.fillRect(10, 10, 20, 20);`),
} });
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
  // lets it) to the key prompt.
  await browser.client.Input.dispatchMouseEvent({ type: "mousePressed", x: 10, y: 10, button: "left", clickCount: 1 });
  await browser.client.Input.dispatchMouseEvent({ type: "mouseReleased", x: 10, y: 10, button: "left", clickCount: 1 });
  await browser.waitFor("whisker.state === 'key'", 30000, "the key prompt");
  const sounded = await browser.evaluate("whisker.soundScheduled");
  await browser.waitFor("whisker.sound === 'quiet'", 10000, "the sound to sleep over the silence").catch(() => {});
  const soundState = await browser.evaluate("whisker.sound");
  await sleep(500);
  const idle = await cpuPercent(browser.pid, 8000);
  // The wireframe at the sizes a viewer uses, a fresh load each (the scene
  // lasts about 6 s): the menu's answers left empty go straight to it.
  const wires = [];
  for (const [w, h] of wireSizes) {
    await browser.client.Emulation.setDeviceMetricsOverride({ width: w, height: h, deviceScaleFactor: 1, mobile: false });
    await browser.navigate(`${url}whisker20.html?autostart=1&time=12:34:56.78&mute=1`);
    await browser.waitFor("whisker.state === 'key'", 30000, "the key prompt");
    await browser.evaluate(`window.__waits = 1; addEventListener("whisker-state", e => { if (e.detail.state === "key") ++__waits; }); 1`);
    const keys = [" ", "\r", "\r"];
    for (let i = 0; i < keys.length; ++i) {
      await browser.waitFor(`__waits > ${i}`, 30000, "a key wait");
      await browser.typeKey(keys[i]);
    }
    await browser.waitFor("whisker.scene >= 6", 30000, "the wireframe");
    await sleep(1000);
    const frames0 = await browser.evaluate("whisker.framesDrawn");
    const t0 = performance.now();
    const cpu = await cpuByProcess(browser.pid, 3000);
    const fps = ((await browser.evaluate("whisker.framesDrawn")) - frames0) / ((performance.now() - t0) / 1000);
    wires.push({ w, h, cpu, fps, scene: await browser.evaluate("whisker.scene") });
  }
  // What any page costs this browser for moving pictures, at the same sizes:
  // a page that only asks for every frame, and one whose full-size canvas
  // changes a 20x20 square on every frame.
  const floors = [];
  for (const [w, h] of wireSizes) {
    await browser.client.Emulation.setDeviceMetricsOverride({ width: w, height: h, deviceScaleFactor: 1, mobile: false });
    const row = { w, h };
    for (const kind of ["frames", "square"]) {
      await browser.navigate(`${url}floor-${kind}.html`);
      await sleep(800);
      row[kind] = (await cpuByProcess(browser.pid, 3000)).total;
      row[`${kind}Fps`] = await browser.evaluate("ticks / ((performance.now() - began) / 1000)");
    }
    floors.push(row);
  }
  let windowIdle = NaN, windowWire = NaN;
  if (windowFile && fs.existsSync(windowFile)) [windowIdle, windowWire] = fs.readFileSync(windowFile, "utf8").trim().split(/\s+/).map(Number);
  figure(`CPU at the key prompt (8 s, after ${sounded} stretches of sound; sound ${soundState})`, `${idle.toFixed(2)} % of a core`,
    "<= 1 %", idle <= 1);
  if (windowIdle > 0) figure("  the window, same run", `${windowIdle.toFixed(2)} % of a core`);
  if (!(windowWire > 0)) figure("  (no window figures from this run to set beside them)", "");
  for (const r of wires) {
    const parts = Object.entries(r.cpu).filter(([k, v]) => k !== "total" && v >= 0.5).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(", ");
    figure(`CPU during the wireframe at ${r.w}x${r.h} (3 s${r.scene === 6 ? "" : ", ran into scene 7"})`,
      `${r.cpu.total.toFixed(1)} % at ${r.fps.toFixed(1)} fps`, "<= 10 %", r.cpu.total <= 10);
    figure(`  by process`, parts);
  }
  if (windowWire > 0) {
    figure("  the window, same run (1280x960)", `${windowWire.toFixed(1)} % of a core`);
    const big = wires.find((r) => r.w === 1280 && r.h === 960);
    if (big) figure("  page / window at 1280x960", `${(big.cpu.total / windowWire).toFixed(2)}x`);
  }
  for (const f of floors) {
    figure(`  any page at ${f.w}x${f.h}: only asking for frames`, `${f.frames.toFixed(1)} % at ${f.framesFps.toFixed(0)} fps`);
    figure(`    a full-size canvas, a square changed each frame`, `${f.square.toFixed(1)} % at ${f.squareFps.toFixed(0)} fps`);
    const r = wires.find((x) => x.w === f.w && x.h === f.h);
    // Per frame, as the show draws fewer frames than the display asks for.
    if (r) figure(`    the wireframe / that canvas, per frame`, `${((r.cpu.total / r.fps) / (f.square / f.squareFps)).toFixed(2)}x`);
  }

  // Seeking: the show rebuilt from the start to the moment, without
  // drawing or sounding (the player's seek()), from a paused link to the
  // end of a whole paged visit and to its middle; nine of each, the
  // median. The recorder's whole show is the "whole show" figure of
  // ./benchmark's recorder part.
  await browser.client.Emulation.setDeviceMetricsOverride({ width: 1280, height: 960, deviceScaleFactor: 1, mobile: false });
  const visit = encodeURIComponent(" 2\\rs\\r          ");
  await browser.navigate(`${url}whisker20.html?mute=1&time=12:34:56.78&keys=${visit}&t=1`);
  await browser.waitFor("whisker.paused && whisker.time === 1", 20000, "the link to open");
  const seekMs = async (t) => {
    const took = [];
    for (let i = 0; i < 9; ++i) {
      took.push(await browser.evaluate(`(async () => { await whisker.seek(1); const t0 = performance.now();
        await whisker.seek(${t}); return performance.now() - t0; })()`));
    }
    return took.sort((a, b) => a - b)[4];
  };
  const toEnd = await seekMs(19.6), toMiddle = await seekMs(12);
  figure("seek to the end of a paged visit, 19.6 s (median of 9)", `${toEnd.toFixed(1)} ms`, "<= 100 ms", toEnd <= 100);
  figure("seek to 12 s (the wireframe)", `${toMiddle.toFixed(1)} ms`);
} finally {
  await browser.close();
  server.close();
}
