// The page as a player, in the system chromium:
//   node player_test.mjs PAGE_DIR FRAMES_DIR KEYS
// FRAMES_DIR is the recorder's --frames run with --time 12:34:56.78 and
// KEYS. A link to a moment opens paused on the recorder's very frame
// standing at that moment; so do seek() back and forth and a reopened
// link(); paused, the time stands, played, it moves; past the end the seek
// ends there with all seven scenes as chapters; the slider and the media
// session are there.
// Exit 0 passed, 1 failed, 77 chromium is not installed.
import fs from "node:fs";
import path from "node:path";
import { decodePicture, haveChromium, launch, pictureExpression, readPng, serve } from "./browser.mjs";

const [pageDir, framesDir, keys] = process.argv.slice(2);
if (!haveChromium()) {
  console.log("SKIP: chromium is not installed (scripts/bootstrap installs it)");
  process.exit(77);
}
let failures = 0;
const check = (ok, what) => {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) ++failures;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// frames.tsv: index, t_ns, mode, scene, name. The frame standing at t is
// the last one at or before it.
const frames = fs.readFileSync(path.join(framesDir, "frames.tsv"), "utf8").trim().split("\n")
  .filter((l) => /^\d/.test(l)).map((l) => { const f = l.split("\t"); return { t: Number(f[1]), file: f[4] }; });
function recorderFrame(seconds) {
  const ns = Math.round(seconds * 1e9);
  let at = null;
  for (const f of frames) if (f.t <= ns) at = f;
  const file = fs.existsSync(path.join(framesDir, "frames", at.file)) ? path.join(framesDir, "frames", at.file) : path.join(framesDir, at.file);
  return { ...readPng(file), t: at.t };
}
function differing(a, b) {
  if (a.width !== b.width || a.height !== b.height) return Infinity;
  let n = 0;
  for (let i = 0; i < a.data.length; i += 4)
    if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2]) ++n;
  return n;
}

const browser = await launch();
const { server, url } = await serve(pageDir);
async function samePicture(seconds, what) {
  const pic = decodePicture(await browser.evaluate(pictureExpression("whisker.picture()")));
  const ref = recorderFrame(seconds);
  const off = differing(pic, ref);
  check(off === 0, `${what}: the picture is the recorder's frame standing at ${seconds} s ` +
    `(${ref.t / 1e9} s, ${ref.width}x${ref.height}; ${off} pixels differ)`);
}
try {
  await browser.client.Emulation.setDeviceMetricsOverride({ width: 1280, height: 960, deviceScaleFactor: 1, mobile: false });
  const base = `${url}whisker20.html?mute=1&time=12:34:56.78&keys=${encodeURIComponent(keys)}`;

  await browser.navigate(`${base}&t=12`);
  await browser.waitFor("whisker.paused && whisker.time === 12 && whisker.picture()", 20000, "the page to open at 12 s");
  check(true, "?keys=…&t=12 opens paused at whisker.time 12");
  await samePicture(12, "opened at 12 s");
  await sleep(600);
  check(await browser.evaluate("whisker.time") === 12 && await browser.evaluate("whisker.paused"), "paused, the time stands");

  for (const t of [5, 19, 0.5]) {
    const shown = await browser.evaluate(`whisker.seek(${t})`);
    check(shown === t && await browser.evaluate("whisker.paused"), `seek(${t}) resolves at ${shown}, still paused`);
    await samePicture(t, `after seek(${t})`);
  }

  // A link reopens the very picture.
  await browser.evaluate("whisker.seek(13.37)");
  const link = await browser.evaluate("whisker.link()");
  const lp = new URL(link).searchParams;
  check(lp.get("keys") === keys && lp.get("time") === "12:34:56.78" && Number(lp.get("t")) >= 13.37,
    `link() carries the visit's keys, its time of day and the moment (${link.slice(link.indexOf("?"))})`);
  await browser.navigate(link);
  await browser.waitFor("whisker.paused && whisker.picture() && Math.abs(whisker.time - 13.37) < 1e-5", 20000, "the link to open");
  await samePicture(13.37, "the link reopened");

  // Played, the time moves, and the show goes on to its end.
  await browser.evaluate("whisker.play(), 1");
  await sleep(700);
  const moved = await browser.evaluate("whisker.time");
  check(moved > 13.5 && !(await browser.evaluate("whisker.paused")), `played, the time moves (13.37 s -> ${moved.toFixed(3)} s)`);
  await browser.evaluate("whisker.pause(), 1");
  const held = await browser.evaluate("whisker.time");
  await sleep(400);
  check(await browser.evaluate("whisker.time") === held, `paused again, the time stands at ${held.toFixed(3)} s`);

  // Past the end: the seek ends at the show's end, every scene a chapter.
  const end = await browser.evaluate("whisker.seek(10000)");
  const last = frames[frames.length - 1].t / 1e9;
  check(end >= last && end < last + 1, `a seek past the end stops at the end (${end} s; last frame ${last} s)`);
  await browser.waitFor("whisker.state === 'ended'", 5000, "the end");
  const chapters = await browser.evaluate("whisker.chapters");
  check(chapters.length === 7 && chapters.every((c, i) => c.scene === i + 1 && (i === 0 || c.start >= chapters[i - 1].start)) &&
    chapters.every((c) => typeof c.title === "string" && c.title.length > 0),
    `chapters: the seven scenes in order (${chapters.map((c) => `${c.scene}@${c.start.toFixed(2)}`).join(" ")})`);
  // The last moment before the end is the recorder's too.
  const nearEnd = Math.floor((last - 0.05) * 1000) / 1000;
  check(await browser.evaluate(`whisker.seek(${nearEnd})`) === nearEnd, `seek(${nearEnd}), just before the end`);
  await samePicture(nearEnd, "just before the end");
  // And back from the end.
  check(await browser.evaluate("whisker.seek(7)") === 7, "seek(7) after the end");
  await samePicture(7, "back from the end at 7 s");

  const slider = await browser.evaluate(`(() => { const s = document.querySelector("input[type=range]");
    return s && { role: s.getAttribute("role") || "slider", text: s.getAttribute("aria-valuetext"), max: Number(s.max) }; })()`);
  check(!!slider && /^7\.0 seconds, /.test(slider.text || "") && slider.max >= last,
    `a timeline slider (${JSON.stringify(slider)})`);
  check(await browser.evaluate("navigator.mediaSession && navigator.mediaSession.metadata && navigator.mediaSession.metadata.title") ===
    "Whisker #20", "the media session names the show");

  // A page without a link plays from the start as ever, and a seek while
  // it runs lands exactly too.
  await browser.navigate(`${base}&autostart=1`);
  await browser.waitFor("whisker.state === 'running' && whisker.time > 1", 10000, "the show to run");
  check(await browser.evaluate("whisker.seek(3.5, true)") === 3.5, "seek(3.5) while the show plays");
  await samePicture(3.5, "seek while playing");
} catch (e) {
  check(false, String(e && e.stack || e));
} finally {
  server.close();
  await browser.close();
}
console.log(failures ? `${failures} failed` : "all passed");
process.exit(failures ? 1 : 0);
