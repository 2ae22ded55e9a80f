// node screenshot.mjs PAGE_DIR OUT.png [WIDTHxHEIGHT]
// The page as a visitor sees it at the key prompt (the credit over the
// rings), with its bar, taken in the headless system chromium; for README.
import fs from "node:fs";
import { haveChromium, launch, serve } from "./browser.mjs";

const [pageDir, out, size = "1024x640"] = process.argv.slice(2);
if (!haveChromium()) {
  console.log("SKIP: chromium is not installed");
  process.exit(77);
}
const [width, height] = size.split("x").map(Number);
const browser = await launch();
const { server, url } = await serve(pageDir);
try {
  await browser.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });
  await browser.navigate(`${url}whisker20.html?autostart=1&time=12:34:56.78`);
  await browser.waitFor("whisker.state === 'key'", 30000, "the key prompt");
  await browser.client.Input.dispatchMouseEvent({ type: "mouseMoved", x: width / 2, y: height / 2 });
  await new Promise((r) => setTimeout(r, 300));
  const shot = await browser.client.Page.captureScreenshot({ format: "png" });
  fs.writeFileSync(out, Buffer.from(shot.data, "base64"));
  console.log(`${out}: ${width}x${height}`);
} finally {
  await browser.close();
  server.close();
}
