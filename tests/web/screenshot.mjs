// node screenshot.mjs PAGE_DIR OUT.png [WIDTHxHEIGHT[@SCALE]] [touch] [at=key|menu|more]
// The page as a visitor sees it (at the key prompt, the credit over the
// rings, unless at= says otherwise), with its controls, taken in the
// headless system chromium; for README and for looking at the layouts
// (touch: a phone's touch screen and its keypad).
import fs from "node:fs";
import { haveChromium, launch, serve } from "./browser.mjs";

const [pageDir, out, size = "1024x640", ...rest] = process.argv.slice(2);
if (!haveChromium()) {
  console.log("SKIP: chromium is not installed");
  process.exit(77);
}
const touch = rest.includes("touch");
const at = (rest.find((a) => a.startsWith("at=")) || "at=key").slice(3);
const [, w, h, s] = /^(\d+)x(\d+)(?:@(\d+(?:\.\d+)?))?$/.exec(size);
const [width, height, scale] = [Number(w), Number(h), Number(s || 1)];
const browser = await launch();
const { server, url } = await serve(pageDir);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
try {
  await browser.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: scale, mobile: touch });
  if (touch) await browser.client.Emulation.setTouchEmulationEnabled({ enabled: true, maxTouchPoints: 5 });
  await browser.navigate(`${url}whisker20.html?autostart=1&time=12:34:56.78`);
  await browser.waitFor("whisker.state === 'key'", 30000, "the key prompt");
  const steps = { key: [], menu: [" "], more: [" ", "2", "\r", "s", "\r"] }[at];
  await browser.evaluate(`window.__waits = 0; addEventListener("whisker-state", e => { if (e.detail.state === "key") ++__waits; }); 1`);
  for (let i = 0; i < steps.length; ++i) {
    if (i > 0) await browser.waitFor(`__waits >= ${i}`, 30000, `the wait for key ${i + 1}`);
    await browser.typeKey(steps[i]);
  }
  if (steps.length) await browser.waitFor(`__waits >= ${steps.length}`, 30000, "the last wait");
  if (!touch) await browser.client.Input.dispatchMouseEvent({ type: "mouseMoved", x: width / 2, y: height / 2 });
  await sleep(400);
  const shot = await browser.client.Page.captureScreenshot({ format: "png" });
  fs.writeFileSync(out, Buffer.from(shot.data, "base64"));
  console.log(`${out}: ${width}x${height}${scale !== 1 ? ` at ${scale}x` : ""}${touch ? ", touch" : ""}, ${at}`);
} finally {
  await browser.close();
  server.close();
}
