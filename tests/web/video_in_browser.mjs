// The recorder's videos as a browser plays them: each file first as the
// plainest embed, <video src=FILE controls> at the default preload, played
// by a click on it as a visitor would (it must reach its second second);
// then in a <video> of headless chromium that loads it whole, its picture
// at a few moments drawn to a canvas and set against a reference picture
// (RGB, PNG) of the same moment, and the time a seek takes (the median of
// several, each from near the start). Prints one line per file; exits 1
// when a file does not play or a picture differs where it must be exact.
//
//   node video_in_browser.mjs DIR FILE[=REFERENCE_PREFIX] ...
//
// FILE is served from DIR. With =PREFIX, DIR/PREFIX-T.png is the picture
// expected at T seconds (T from WHISKER_VIDEO_TIMES, default "9"), and the
// file must decode to it pixel for pixel.
import fs from "node:fs";
import path from "node:path";
import { launch, serve, readPng } from "./browser.mjs";

const [dir, ...specs] = process.argv.slice(2);
if (!dir || !specs.length) {
  console.error("usage: node video_in_browser.mjs DIR FILE[=REFERENCE_PREFIX] ...");
  process.exit(2);
}
const times = (process.env.WHISKER_VIDEO_TIMES || "9").split(",").map(Number);
const seeks = Number(process.env.WHISKER_VIDEO_SEEKS || 7);
const seekTo = Number(process.env.WHISKER_VIDEO_SEEK_TO || 9);

// One page a file: the embed as a page would have it, nothing set by script.
const pages = { "player.html": "<!doctype html><video id=v muted preload=auto></video><canvas id=c></canvas>" };
specs.forEach((spec, i) => {
  const src = encodeURIComponent(spec.split("=")[0]);
  pages[`embed-${i}.html`] = `<!doctype html><body style="margin:0"><video id=v src="${src}" controls width=640 height=480></video>`;
});
const { server, url } = await serve(dir, { pages });

// Plays from the plain embed and a click in its middle: the time it has
// reached a second of the file, or what stopped it.
async function playFromClick(index) {
  await browser.navigate(url + `embed-${index}.html`);
  // What the default preload loads (the length, the first picture), then
  // the click; chromium plays a video with controls when it is clicked.
  const ready = await browser.evaluate(`new Promise((resolve) => {
    const v = document.getElementById("v");
    if (v.readyState >= 1) return resolve(true);
    v.onloadedmetadata = () => resolve(true);
    v.onerror = () => resolve(false);
    setTimeout(() => resolve(false), 10000);
  })`);
  if (ready) {
    for (const type of ["mousePressed", "mouseReleased"])
      await browser.client.Input.dispatchMouseEvent({ type, x: 320, y: 240, button: "left", clickCount: 1 });
  }
  return browser.evaluate(`new Promise((resolve) => {
    const v = document.getElementById("v"), start = performance.now();
    const look = () => {
      if (v.error) return resolve({ ok: false, why: v.error.code + " " + v.error.message });
      if (v.currentTime >= 1) return resolve({ ok: true, ms: performance.now() - start });
      if (performance.now() - start > 15000)
        return resolve({ ok: false, why: "stands at " + v.currentTime.toFixed(2) + " s" + (v.paused ? ", paused" : "") });
      setTimeout(look, 20);
    };
    look();
  })`);
}
const browser = await launch();
let failed = false;
try {
  for (const [index, spec] of specs.entries()) {
    const [file, reference] = spec.split("=");
    const clicked = await playFromClick(index);
    if (!clicked.ok) {
      console.log(`${file}: does not play from <video src controls> and a click: ${clicked.why}`);
      failed = true;
      continue;
    }
    await browser.navigate(url + "player.html");
    const src = JSON.stringify(url + encodeURIComponent(file));
    const opened = await browser.evaluate(`new Promise((resolve) => {
      const v = document.getElementById("v");
      v.onloadeddata = () => resolve({ ok: true, width: v.videoWidth, height: v.videoHeight, duration: v.duration });
      v.onerror = () => resolve({ ok: false, error: v.error ? v.error.code + " " + v.error.message : "?" });
      v.src = ${src};
    })`);
    if (!opened.ok) {
      console.log(`${file}: does not play: ${opened.error}`);
      failed = true;
      continue;
    }
    // The time from asking to the seeked event, as a player's controls
    // see it.
    const seek = (t) => browser.evaluate(`new Promise((resolve) => {
      const v = document.getElementById("v");
      const start = performance.now();
      v.onseeked = () => resolve(performance.now() - start);
      v.currentTime = ${t};
    })`);
    // The picture as drawn to a canvas, as RGBA in base64.
    const grab = () => browser.evaluate(`(() => {
      const v = document.getElementById("v"), c = document.getElementById("c");
      c.width = v.videoWidth; c.height = v.videoHeight;
      const g = c.getContext("2d", { willReadFrequently: true });
      g.drawImage(v, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data;
      let s = "";
      for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
      return btoa(s);
    })()`);
    const ms = [];
    for (let i = 0; i < seeks; ++i) {
      await seek(0.5);
      ms.push(await seek(seekTo));
    }
    ms.sort((a, b) => a - b);
    const median = ms[ms.length >> 1];
    let pictures = "";
    if (reference) {
      for (const t of times) {
        await seek(t > 1 ? 0.5 : t + 1);
        await seek(t);
        // The seeked event can come before the picture of that moment is
        // the element's: wait until two grabs 100 ms apart agree.
        let got = await grab();
        for (let i = 0; i < 50; ++i) {
          await new Promise((r) => setTimeout(r, 100));
          const again = await grab();
          if (again === got) break;
          got = again;
        }
        const data = new Uint8Array(Buffer.from(got, "base64"));
        if (process.env.WHISKER_VIDEO_DUMP)
          fs.writeFileSync(path.join(process.env.WHISKER_VIDEO_DUMP, `${file}-${t}.rgba`), data);
        const want = readPng(path.join(dir, `${reference}-${t}.png`));
        let differing = 0, worst = 0;
        for (let i = 0; i < want.data.length; i += 4) {
          let d = 0;
          for (let k = 0; k < 3; ++k) d = Math.max(d, Math.abs(want.data[i + k] - data[i + k]));
          if (d) ++differing;
          worst = Math.max(worst, d);
        }
        pictures += ` at ${t} s: ${differing} of ${want.width * want.height} pixels differ (most by ${worst});`;
        if (differing) failed = true;
      }
    }
    console.log(`${file}: plays from a click (1 s in ${clicked.ms.toFixed(0)} ms) and loaded whole, ${opened.width}x${opened.height}, ${opened.duration === null ? "no" : opened.duration.toFixed(3) + " s"} length;${pictures} ` +
                `seek to ${seekTo} s: median ${median.toFixed(1)} ms of ${seeks} (${ms.map((m) => m.toFixed(0)).join(" ")})`);
  }
} finally {
  await browser.close();
  server.close();
}
process.exit(failed ? 1 : 0);
