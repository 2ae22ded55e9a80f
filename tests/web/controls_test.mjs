// The page's own controls in the system chromium:
//   node controls_test.mjs PAGE_DIR
// the start overlay and the gesture, mute=1, a bad time= (the clock is used),
// the sound, samples() out of range, the screenshot button, Alt+Enter kept
// from the show, the Ctrl+C button ending the paged art
// display, and picture() as the canvas shows it.
// Exit 0 passed, 1 failed, 77 chromium is not installed.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { decodePicture, haveChromium, launch, pictureExpression, readPng, serve } from "./browser.mjs";

const [pageDir] = process.argv.slice(2);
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

const browser = await launch();
const { server, url } = await serve(pageDir);
try {
  await browser.client.Emulation.setDeviceMetricsOverride({ width: 1280, height: 960, deviceScaleFactor: 1, mobile: false });
  // No autostart: the overlay waits for a gesture; nothing runs meanwhile.
  await browser.navigate(`${url}whisker20.html?mute=1&time=99:00:00.00`);
  await sleep(500);
  check(await browser.evaluate("whisker.state") === "waiting", "without autostart the page waits");
  check(await browser.evaluate("!document.getElementById('start').hidden && document.getElementById('starttext').textContent") ===
    "click or press a key to start", "it says \"click or press a key to start\"");
  check(await browser.evaluate("whisker.picture() === null && whisker.sampleCount() === 0"), "no frame and no sound before the start");
  check(await browser.evaluate("document.getElementById('mute').getAttribute('aria-pressed')") === "true", "mute=1 starts muted");

  // A key starts the show (it is not typed into it) and the picture is the
  // show's: the title screen in mode 12, the marquee's colour.
  await browser.typeKey("x");
  await browser.waitFor("whisker.state === 'running' && whisker.scene === 1", 5000, "the start on a key");
  check(await browser.evaluate("document.getElementById('start').hidden"), "the overlay is gone once started");
  await browser.waitFor("whisker.sound === 'running'", 5000, "the sound to start on the gesture");
  check(true, "the start gesture starts the sound (AudioContext running)");
  await browser.waitFor("(() => { const p = whisker.picture(); return p && p.data.some((v, i) => i % 4 !== 3 && v); })()",
    5000, "the first frame with the title");
  const pic = decodePicture(await browser.evaluate(pictureExpression("whisker.picture()")));
  check(pic.width === 640 && pic.height === 480, `picture() is the mode's own resolution (${pic.width}x${pic.height})`);
  let lit = 0;
  for (let i = 0; i < pic.data.length; i += 4) if (pic.data[i] || pic.data[i + 1] || pic.data[i + 2]) ++lit;
  check(lit > 0 && lit < pic.data.length / 4 / 10, `the title frame: a little text on black (${lit} lit pixels)`);

  // Alt+Enter is the page's (full screen), never a key for the show.
  await browser.waitFor("whisker.state === 'key'", 30000, "the key prompt");
  check(await browser.evaluate(`whisker.samples(0, 1e12) === null && whisker.samples(-5, 3) === null &&
    whisker.samples(whisker.sampleCount(), 1) === null && whisker.samples(0, 0).length === 0 && whisker.state === "key"`),
    "samples() past the end or before the start is null, and the show goes on");
  const scheduled = await browser.evaluate("whisker.soundScheduled");
  check(scheduled > 50, `the fanfare went to WebAudio (${scheduled} stretches)`);
  // The screenshot button saves the still picture at 1280x960: at twice
  // 640x480 every pixel is a 2x2 block of the frame's own colour.
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "whisker-shots-"));
  await browser.client.Browser.setDownloadBehavior({ behavior: "allow", downloadPath: downloads });
  const still = decodePicture(await browser.evaluate(pictureExpression("whisker.picture()")));
  await browser.evaluate("document.getElementById('shot').click(), 1");
  let saved = [];
  for (let i = 0; i < 100 && saved.length === 0; ++i) {
    await sleep(50);
    saved = fs.readdirSync(downloads).filter((f) => /^whisker-\d{8}-\d{6}\.png$/.test(f));
  }
  if (saved.length === 1) {
    const shot = readPng(path.join(downloads, saved[0]));
    let differ = 0;
    for (let y = 0; y < shot.height; ++y)
      for (let x = 0; x < shot.width; ++x) {
        const a = (y * shot.width + x) * 4, b = ((y >> 1) * still.width + (x >> 1)) * 4;
        for (let c = 0; c < 3; ++c) if (shot.data[a + c] !== still.data[b + c]) { ++differ; break; }
      }
    check(shot.width === 1280 && shot.height === 960 && differ === 0,
      `the screenshot button saves ${saved[0]}, ${shot.width}x${shot.height}, ${differ} pixels off the frame doubled`);
    // The canvas has been drawn a band at a time while the rings grew; at
    // the same size it must show what one drawing of the whole frame does.
    const screen = decodePicture(await browser.evaluate(pictureExpression(
      `(() => { const c = document.getElementById("screen");
                return { width: c.width, height: c.height, data: c.getContext("2d").getImageData(0, 0, c.width, c.height).data }; })()`)));
    let off = 0;
    for (let i = 0; i < shot.data.length && screen.width === 1280 && screen.height === 960; i += 4)
      if (shot.data[i] !== screen.data[i] || shot.data[i + 1] !== screen.data[i + 1] || shot.data[i + 2] !== screen.data[i + 2]) ++off;
    check(screen.width === 1280 && screen.height === 960 && off === 0,
      `the canvas drawn in bands equals one whole drawing (${screen.width}x${screen.height}, ${off} pixels differ)`);
  } else {
    check(false, `the screenshot button saves one whisker-YYYYMMDD-HHMMSS.png (found: ${saved.join(" ") || "none"})`);
  }
  fs.rmSync(downloads, { recursive: true, force: true });

  await browser.client.Input.dispatchKeyEvent({ type: "keyDown", key: "Enter", code: "Enter", modifiers: 1, windowsVirtualKeyCode: 13 });
  await browser.client.Input.dispatchKeyEvent({ type: "keyUp", key: "Enter", code: "Enter", modifiers: 1, windowsVirtualKeyCode: 13 });
  await sleep(300);
  check(await browser.evaluate("whisker.state === 'key' && whisker.scene === 4"), "Alt+Enter does not reach the show");

  // Through the menu to the paged art; at the first "-- More --" the Ctrl+C
  // button ends the display and the show goes on to the wireframe.
  await browser.evaluate(`window.__waits = 0; addEventListener("whisker-state", e => { if (e.detail.state === "key") ++__waits; }); 1`);
  const keys = [" ", "2", "\r", "s", "\r"];
  for (let i = 0; i < keys.length; ++i) {
    if (i > 0) await browser.waitFor(`__waits >= ${i}`, 30000, `the wait for key ${i + 1}`);
    await browser.typeKey(keys[i]);
  }
  await browser.waitFor(`__waits >= ${keys.length} && whisker.scene === 5`, 30000, "more's first page");
  await browser.evaluate("document.getElementById('ctrlc').click(), 1");
  await browser.waitFor("whisker.scene === 6", 10000, "the wireframe after Ctrl+C");
  check(true, "the Ctrl+C button ends the paged art display; the wireframe follows");
} catch (e) {
  check(false, e.message);
} finally {
  await browser.close();
  server.close();
}
process.exit(failures ? 1 : 0);
