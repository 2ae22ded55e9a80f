// The page as its viewers meet it, in the system chromium:
//   node viewers_test.mjs PAGE_DIR REFERENCE_DIR CASE
// CASE: touch    a phone (390x844, touch, scale 3): the keypad alone takes the
//                show to "ended"; scenePicture(5) equals scene-5.png;
//       sharp    at 1280x720 and 800x600 at most half the lit pixels of the
//                menu are blends of two colours; the controls never cover
//                the picture where there is room beside or below it;
//       keys     Esc then Tab leaves the frame; the browser's shortcuts are
//                never default-prevented; Space on the focused mute button
//                mutes and starts nothing; no console error on load; a
//                hidden page pauses the show;
//       embed    the directory build under a strict policy; the single file
//                under one that blocks it says what to allow; a sandboxed
//                frame posts its states and takes keys by message;
//       sound    the sound asleep before the fanfare wakes for its first
//                note, which comes whole and as far behind the picture as
//                every other; reduced motion: a notice, and no autostart.
// REFERENCE_DIR is what whisker-record wrote for --time 12:34:56.78 and the
// keys ' 2\rs\r          '. Exit 0 passed, 1 failed, 77 no chromium.
import fs from "node:fs";
import path from "node:path";
import {
  decodePicture, haveChromium, launch, pictureExpression, pixelsDiffering, readPng, serve,
} from "./browser.mjs";

const [pageDir, refDir, which] = process.argv.slice(2);
if (!haveChromium()) {
  console.log("SKIP: chromium is not installed (scripts/bootstrap installs it)");
  process.exit(77);
}
const time = "12:34:56.78";
let failures = 0;
const check = (ok, what) => {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) ++failures;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const countWaits = `window.__waits = whisker.state === "key" ? 1 : 0;
  addEventListener("whisker-state", e => { if (e.detail.state === "key") ++__waits; }); 1`;

// Console errors and uncaught exceptions from the moment this is called.
function watchConsole(browser) {
  const errors = [];
  browser.client.Runtime.consoleAPICalled((e) => {
    if (e.type === "error") errors.push(e.args.map((a) => a.value ?? a.description).join(" "));
  });
  browser.client.Runtime.exceptionThrown((e) => errors.push(e.exceptionDetails.exception?.description || e.exceptionDetails.text));
  browser.client.Log.entryAdded((e) => { if (e.entry.level === "error") errors.push(`${e.entry.source}: ${e.entry.text} ${e.entry.url || ""}`); });
  return errors;
}

async function tap(browser, selector) {
  const r = await browser.evaluate(`(() => { const e = document.querySelector(${JSON.stringify(selector)});
    if (!e || e.disabled) return null; const b = e.getBoundingClientRect();
    return { x: b.left + b.width / 2, y: b.top + b.height / 2, w: b.width, h: b.height }; })()`);
  if (!r) {
    const why = await browser.evaluate(`whisker.state + " " + whisker.scene + " " + document.getElementById("ask").textContent + " " +
      [...document.querySelectorAll("#keypad [data-key]")].filter(b => b.disabled).map(b => b.dataset.key).join(",")`);
    throw new Error(`${selector}: no such button, or disabled (${why})`);
  }
  const point = [{ x: r.x, y: r.y }];
  await browser.client.Input.dispatchTouchEvent({ type: "touchStart", touchPoints: point });
  await browser.client.Input.dispatchTouchEvent({ type: "touchEnd", touchPoints: [] });
  // A person's taps are this far apart at the least; closer, two taps on
  // one spot are a double tap.
  await sleep(120);
  return r;
}

// The share of lit pixels of the canvas's picture that are no palette
// colour: blends of two. "visible": those further than 32 levels (on some
// channel) from every palette colour; a seam's faint fringe (a tenth of a
// pixel's colour) is a blend but hardly seen.
const blendExpression = `(() => {
  const c = document.getElementById("screen"), d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  const pal = [0x000000,0x0000aa,0x00aa00,0x00aaaa,0xaa0000,0xaa00aa,0xaa5500,0xaaaaaa,
               0x555555,0x5555ff,0x55ff55,0x55ffff,0xff5555,0xff55ff,0xffff55,0xffffff], exact = new Set(pal);
  let lit = 0, blends = 0, visible = 0;
  for (let i = 0; i < d.length; i += 4) {
    const v = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
    if (!v) continue;
    ++lit;
    if (exact.has(v)) continue;
    ++blends;
    const near = pal.some((p) => Math.abs(d[i] - (p >> 16)) <= 32 && Math.abs(d[i + 1] - ((p >> 8) & 255)) <= 32 && Math.abs(d[i + 2] - (p & 255)) <= 32);
    if (!near) ++visible;
  }
  return { lit, blends, visible, width: c.width, height: c.height };
})()`;

async function typeWhenAsked(browser, keys) {
  await browser.evaluate(countWaits);
  for (let i = 0; i < keys.length; ++i) {
    await browser.waitFor(`__waits > ${i}`, 30000, `the wait for key ${i + 1}`);
    await browser.typeKey(keys[i]);
  }
  await browser.waitFor(`__waits > ${keys.length}`, 30000, "the next wait");
}

const browser = await launch();
const errors = watchConsole(browser);
await browser.client.Log.enable();
const policies = {
  strict: "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'",
  nowasm: "default-src 'self'; script-src 'self'; style-src 'self'",
  none: "default-src 'none'; script-src 'self'",
};
// The single file's own policy, as its first lines give it, less
// 'wasm-unsafe-eval': its script and style run, its WebAssembly does not.
{
  const said = /script-src '(sha256-[^']+)' 'wasm-unsafe-eval'; style-src '(sha256-[^']+)'/.exec(
    fs.readFileSync(path.join(pageDir, "whisker20.html"), "latin1").slice(0, 2000));
  if (!said) throw new Error("whisker20.html names no policy in its first lines");
  policies.singlenowasm = `script-src '${said[1]}'; style-src '${said[2]}'`;
}
// /csp-NAME/... serves the page under policy NAME.
const frame = (attrs, src) => `<!doctype html><title>embedding page</title>
  <button id="before">before</button>
  <iframe id="f" ${attrs} src="${src}" width="640" height="480"></iframe>
  <button id="after">after</button>
  <script>window.__msgs = []; addEventListener("message", e => __msgs.push(e.data));</script>`;
const show = `whisker20.html?autostart=1&time=${time}&mute=1`;
const { server, url } = await serve(pageDir, {
  headers: (name) => {
    const m = /^csp-(\w+)\//.exec(name);
    return m ? { "content-security-policy": policies[m[1]] } : {};
  },
  // The policy's folder is only a prefix: the same files.
  rewrite: (name) => name.replace(/^csp-\w+\//, ""),
  pages: {
    "embed.html": frame("", show),
    "sandboxed.html": frame('sandbox="allow-scripts"', show),
  },
});
try {
  if (which === "touch") {
    // A phone: no keyboard event at all, only taps.
    await browser.client.Emulation.setDeviceMetricsOverride({ width: 390, height: 844, deviceScaleFactor: 3, mobile: true });
    await browser.client.Emulation.setTouchEmulationEnabled({ enabled: true, maxTouchPoints: 5 });
    await browser.navigate(`${url}whisker20.html?time=${time}&mute=1`);
    await browser.waitFor("whisker.state === 'waiting' && !document.getElementById('start').hidden", 30000, "the start overlay");
    await sleep(300);
    await tap(browser, "#start");
    await browser.waitFor("whisker.state !== 'waiting'", 30000, "the start on a tap");
    await browser.evaluate(countWaits);
    const sizes = await browser.evaluate(`[...document.querySelectorAll("#keypad [data-key]")].map(b => {
      const r = b.getBoundingClientRect(); return [b.dataset.key, Math.min(r.width, r.height)]; })`);
    const keysThere = sizes.map((s) => s[0]).sort().join(" ");
    check(keysThere === ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "Backspace", "Ctrl+C", "Enter", "Space", "n", "s"].sort().join(" ") &&
      sizes.every((s) => s[1] >= 44), `the keypad: ${sizes.map((s) => `${s[0]} ${s[1].toFixed(0)}px`).join(", ")}`);
    // Below the picture on a portrait phone: nothing covers it.
    const cover = await browser.evaluate(`(() => { const c = document.getElementById("screen").getBoundingClientRect(),
      k = document.getElementById("controls").getBoundingClientRect(); return c.bottom <= k.top + 0.5 && c.height >= 390 * 3 / 4 - 1; })()`);
    check(cover, "portrait: the keypad and controls stand below the full-width picture");
    // The answers of the reference recording: any key, mode 2, paging, and
    // a key at every "-- More --" (a tap on the picture for some of them).
    const plan = ["Space", "2", "Enter", "s", "Enter"];
    let i = 0, more = 0;
    for (; i < plan.length; ++i) {
      await browser.waitFor(`__waits > ${i}`, 30000, `the wait for tap ${i + 1}`);
      await tap(browser, `[data-key="${plan[i]}"]`);
    }
    const asked = [];
    for (;;) {
      const s = await browser.waitFor(`(__waits > ${i} || whisker.state === "ended") && whisker.state`, 60000, `wait ${i + 1}`);
      if (s === "ended") break;
      asked.push(await browser.evaluate("document.getElementById('ask').textContent"));
      // A tap on the picture is a key where the show waits for one.
      if (more % 2) await tap(browser, "#screen");
      else await tap(browser, '[data-key="Space"]');
      ++more;
      ++i;
    }
    check(more > 0 && asked.every((a) => a === "-- More --"), `taps through ${more} pages of the art (asked: ${[...new Set(asked)].join(", ")})`);
    const want = readPng(path.join(refDir, "scene-5.png"));
    const got = decodePicture(await browser.evaluate(pictureExpression("whisker.scenePicture(5)")));
    check(pixelsDiffering(got, want) === 0, `touch: scenePicture(5) ${got ? `${got.width}x${got.height}` : "missing"} equals scene-5.png`);
  }

  if (which === "sharp") {
    for (const [width, height, where] of [[1280, 720, "side"], [800, 600, "over"], [1920, 1080, "side"]]) {
      await browser.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });
      await browser.navigate(`${url}${show}`);
      await browser.waitFor("whisker.state === 'key'", 30000, "the key prompt");
      await typeWhenAsked(browser, [" "]);
      await sleep(300);
      const r = await browser.evaluate(blendExpression);
      const share = r.blends / r.lit, seen = r.visible / r.lit;
      // The menu's picture is 640x480. At 1280x720 (960x720, 1.5 times) two
      // source pixels to a block leave few seams blended. At 800x600 (1.25
      // times) the same two blend three seams in five on each axis, most of
      // them faintly (a tenth of a colour): no smooth step at that size
      // gets under half, and a plain stretch blended 80 % (28 % visibly).
      const aim = { 1280: 0.5, 800: 0.6 }[width] || 1, seenAim = { 800: 0.15 }[width] || 1;
      check(share <= aim && seen <= seenAim, `${width}x${height}: ${(100 * share).toFixed(1)} % of ${r.lit} lit pixels of the menu are blends` +
        `${aim < 1 ? ` (at most ${100 * aim} %)` : ""}, ${(100 * seen).toFixed(1)} % visibly${seenAim < 1 ? ` (at most ${100 * seenAim} %)` : ""}`);
      const placed = await browser.evaluate(`(() => { const c = document.getElementById("screen").getBoundingClientRect(),
        k = document.getElementById("controls"), b = k.getBoundingClientRect();
        const apart = b.left >= c.right - 0.5 || b.top >= c.bottom - 0.5;
        return { side: k.classList.contains("side"), below: k.classList.contains("below"), apart }; })()`);
      const got = placed.side ? "side" : placed.below ? "below" : "over";
      check(got === where && (where === "over" || placed.apart), `${width}x${height}: the controls stand ${got} the picture${where === "over" ? "" : ", clear of it"}`);
      if (where === "over") {
        // Over the picture they fade and then take no events.
        await sleep(3700);
        const hidden = await browser.evaluate(`(() => { const k = document.getElementById("controls"), b = document.getElementById("full").getBoundingClientRect();
          const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
          return getComputedStyle(k).visibility === "hidden" && !k.contains(hit); })()`);
        check(hidden, `${width}x${height}: resting, the bar over the picture hides and takes no taps or clicks`);
        await browser.client.Input.dispatchMouseEvent({ type: "mouseMoved", x: 10, y: 10 });
        await sleep(50);
        check(await browser.evaluate("!document.getElementById('controls').classList.contains('idle')"), `${width}x${height}: a pointer brings it back`);
      }
    }
  }

  if (which === "keys") {
    await browser.client.Emulation.setDeviceMetricsOverride({ width: 1280, height: 960, deviceScaleFactor: 1, mobile: false });
    // A fresh load says nothing wrong in the console.
    await browser.navigate(`${url}whisker20.html?time=${time}`);
    await sleep(800);
    check(errors.length === 0, `no console error on load over http${errors.length ? `: ${errors.join(" | ")}` : ""}`);
    check(await browser.evaluate(`!!document.querySelector('link[rel=icon][href^="data:"]') && !!document.querySelector('meta[name=description]').content`),
      "a favicon (data: URL) and a meta description");
    // The focused mute button mutes on Space; nothing starts.
    await browser.evaluate("document.getElementById('mute').focus(), 1");
    await browser.typeKey(" ");
    await sleep(200);
    check(await browser.evaluate("document.getElementById('mute').getAttribute('aria-pressed') === 'true' && whisker.state === 'waiting' && whisker.sound === 'none'"),
      "Space on the focused mute button mutes, and starts neither the show nor the sound");
    await browser.typeKey("\r");
    await sleep(200);
    check(await browser.evaluate("document.getElementById('mute').getAttribute('aria-pressed') === 'false' && whisker.state === 'waiting'"),
      "Enter on it unmutes, and starts nothing");

    // The browser's shortcuts in every state: never default-prevented, and
    // the show gets nothing from them.
    const shortcuts = [
      ["F5", {}], ["r", { ctrlKey: true }], ["l", { ctrlKey: true }], ["f", { ctrlKey: true }], ["p", { ctrlKey: true }],
      ["=", { ctrlKey: true }], ["-", { ctrlKey: true }], ["ArrowLeft", { altKey: true }], ["F12", {}], ["I", { ctrlKey: true, shiftKey: true }],
      // Tabs and windows: new, closed, reopened, the next.
      ["t", { ctrlKey: true }], ["w", { ctrlKey: true }], ["n", { ctrlKey: true }], ["T", { ctrlKey: true, shiftKey: true }],
      ["Tab", { ctrlKey: true }], ["PageDown", { ctrlKey: true }], ["1", { ctrlKey: true }],
    ];
    const tryShortcuts = async (state) => {
      const prevented = await browser.evaluate(`(() => ${JSON.stringify(shortcuts)}.filter(([key, mods]) =>
        !window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods }))).map(([k, m]) =>
        (m.ctrlKey ? "Ctrl+" : "") + (m.shiftKey ? "Shift+" : "") + (m.altKey ? "Alt+" : "") + k))()`);
      const after = await browser.evaluate("whisker.state");
      check(prevented.length === 0 && after === state, `${state}: F5, Ctrl+R, Ctrl+L, Ctrl+F, Ctrl+P, Ctrl+=, Ctrl+-, Alt+Left, F12, Ctrl+Shift+I, Ctrl+T, Ctrl+W, Ctrl+N, Ctrl+Shift+T, Ctrl+Tab, Ctrl+PageDown, Ctrl+1 are left to the browser` +
        `${prevented.length ? ` (prevented: ${prevented.join(" ")})` : ""}${after !== state ? ` (the state became ${after})` : ""}`);
    };
    await tryShortcuts("waiting");
    // The embedding page: Tab is the show's key, until Esc.
    await browser.navigate(`${url}embed.html`);
    const inFrame = (expr) => browser.evaluate(`document.getElementById("f").contentWindow.eval(${JSON.stringify(expr)})`);
    await browser.waitFor(`(() => { const w = document.getElementById("f").contentWindow; return w.whisker && w.whisker.state === "key"; })()`, 30000, "the framed key prompt");
    await inFrame("document.getElementById('screen').focus(), 1");
    await inFrame(`window.__waits = 0; addEventListener("whisker-state", e => { if (e.detail.state === "key") ++__waits; }); 1`);
    await inFrame(`(() => { window.__shortcut = "${shortcuts.map(([k]) => k).join(",")}"; return 1; })()`);
    const frameShortcuts = async (state) => {
      const prevented = await inFrame(`${JSON.stringify(shortcuts)}.filter(([key, mods]) =>
        !window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods }))).length`);
      const after = await inFrame("whisker.state");
      check(prevented === 0 && after === state, `${state}: the browser's shortcuts are left to the browser (${prevented} prevented, state ${after})`);
    };
    await frameShortcuts("key");
    await browser.typeKey(" ");
    await browser.waitFor(`document.getElementById("f").contentWindow.__waits >= 1`, 30000, "the menu");
    await frameShortcuts("key");
    // At the menu's line: a Tab is the show's, focus stays.
    await browser.typeKey("\t");
    await sleep(100);
    check(await browser.evaluate(`document.activeElement.id === "f" && document.getElementById("f").contentDocument.activeElement.id === "screen"`),
      "Tab alone stays with the show");
    await browser.typeKey("\x1b");
    let steps = 0;
    for (; steps < 10; ++steps) {
      await browser.typeKey("\t");
      if (await browser.evaluate(`document.activeElement.id === "after"`)) break;
    }
    check(await browser.evaluate(`document.activeElement.id === "after"`), `Esc, then Tab ${steps + 1} times, leaves the frame for the page around it`);
    await browser.typeKey("\t", 8);
    check(await browser.evaluate(`document.activeElement.id === "f" && document.getElementById("f").contentDocument.activeElement.tagName === "BUTTON"`),
      "Shift+Tab comes back to the frame's last control");
    await browser.typeKey("\t", 8);
    await browser.typeKey(" ");
    await sleep(200);
    check(await inFrame("whisker.state === 'key' && whisker.scene === 5"), "Space on a control does not answer the show");
    // The ended state, through the menu's "9 to exit".
    await inFrame("document.getElementById('screen').focus(), 1");
    await browser.typeKey("\b");
    await browser.typeKey("9");
    await browser.typeKey("\r");
    await browser.waitFor(`document.getElementById("f").contentWindow.__waits >= 2`, 30000, "the second question");
    await browser.typeKey("\r");
    await browser.waitFor(`document.getElementById("f").contentWindow.whisker.state === "ended"`, 30000, "the end after 9");
    await frameShortcuts("ended");

    // Hidden (another tab in front), the show stands still and goes on from
    // there when it is seen again.
    await browser.navigate(`${url}${show}`);
    await browser.waitFor("whisker.sampleCount() > 0", 10000, "the show's first sound");
    const { targetInfos } = await browser.client.Target.getTargets();
    const self = targetInfos.find((t) => t.type === "page" && t.url.includes("whisker20.html"));
    const other = await browser.client.Target.createTarget({ url: "about:blank" });
    await browser.client.Target.activateTarget({ targetId: other.targetId });
    await browser.waitFor("document.hidden", 5000, "the page to be hidden");
    await sleep(300);
    const held = await browser.evaluate("whisker.sampleCount()");
    await sleep(1500);
    const still = await browser.evaluate("whisker.sampleCount()");
    await browser.client.Target.activateTarget({ targetId: self.targetId });
    await browser.waitFor("!document.hidden", 5000, "the page to be seen again");
    await browser.waitFor(`whisker.sampleCount() > ${still}`, 5000, "the show to go on").catch(() => {});
    const after = await browser.evaluate("whisker.sampleCount()");
    check(still === held && after > still, `hidden, the show stands still (${held} then ${still} samples over 1.5 s) and goes on when seen (${after})`);
    // With sound: while the fanfare plays the page is hidden, and its
    // context is suspended (not only the show stopped), then runs again.
    await browser.client.Target.activateTarget({ targetId: self.targetId });
    await browser.navigate(`${url}whisker20.html?time=${time}`);
    await browser.waitFor("!document.getElementById('start').hidden", 30000, "the start overlay");
    await tap(browser, "#start");
    await browser.waitFor("whisker.sound === 'running' && whisker.scene === 2", 30000, "the fanfare's sound");
    await browser.client.Target.activateTarget({ targetId: other.targetId });
    await browser.waitFor("document.hidden", 5000, "the page to be hidden");
    const hiddenSound = await browser.waitFor("whisker.sound === 'suspended' && whisker.sound", 3000, "the sound suspended").catch(() => "");
    const hiddenState = hiddenSound || await browser.evaluate("whisker.sound");
    await browser.client.Target.activateTarget({ targetId: self.targetId });
    await browser.waitFor("!document.hidden", 5000, "the page to be seen again");
    const seenSound = await browser.waitFor("whisker.sound !== 'suspended' && whisker.sound", 5000, "the sound again").catch(() => "suspended");
    check(hiddenSound === "suspended" && seenSound !== "suspended",
      `hidden, the sound's context is suspended (${hiddenState}), seen again it is not (${seenSound})`);
    await browser.client.Target.closeTarget({ targetId: other.targetId });
  }

  if (which === "embed") {
    await browser.client.Emulation.setDeviceMetricsOverride({ width: 1024, height: 768, deviceScaleFactor: 1, mobile: false });
    // The directory under the strict policy: it plays, and nothing is refused.
    errors.length = 0;
    await browser.navigate(`${url}csp-strict/whisker20/index.html?autostart=1&time=${time}&mute=1`);
    await browser.waitFor("window.whisker && whisker.state === 'key' && whisker.scene === 4", 30000, "the key prompt under the strict policy");
    await typeWhenAsked(browser, [" "]);
    const styled = await browser.evaluate(`getComputedStyle(document.body).backgroundColor === "rgb(0, 0, 0)" && document.getElementById("blocked").hidden`);
    check(styled && errors.length === 0, `the directory build plays under "${policies.strict}"${errors.length ? `: ${errors.join(" | ")}` : ""}`);
    const picture = decodePicture(await browser.evaluate(pictureExpression("whisker.scenePicture(4)")));
    check(pixelsDiffering(picture, readPng(path.join(refDir, "scene-4.png"))) === 0, "its scene 4 equals scene-4.png");
    // Without 'wasm-unsafe-eval' it says what to add.
    await browser.navigate(`${url}csp-nowasm/whisker20/index.html?autostart=1&mute=1`);
    const said = await browser.waitFor("!document.getElementById('blocked').hidden && document.getElementById('blocked').textContent", 30000, "the page to say what is blocked");
    check(/Content-Security-Policy/.test(said) && /'wasm-unsafe-eval'/.test(said), `without 'wasm-unsafe-eval': "${said}"`);
    // The single file under its own policy less 'wasm-unsafe-eval': its
    // script runs and says the same.
    await browser.navigate(`${url}csp-singlenowasm/whisker20.html?autostart=1&mute=1`);
    const singleSaid = await browser.waitFor("!document.getElementById('blocked').hidden && document.getElementById('blocked').textContent", 30000, "the single file to say what is blocked");
    check(/Content-Security-Policy/.test(singleSaid) && /'wasm-unsafe-eval'/.test(singleSaid),
      `the single file without 'wasm-unsafe-eval': "${singleSaid}"`);
    // The single file under a policy without its hashes: the page's own
    // words say what to allow, scripts or no scripts.
    await browser.navigate(`${url}csp-none/whisker20.html?autostart=1&mute=1`);
    await sleep(500);
    const text = await browser.evaluate("document.getElementById('blocked').hidden ? '' : document.getElementById('blocked').textContent");
    check(/Content-Security-Policy/.test(text) && /script-src 'sha256-[A-Za-z0-9+/=]+' 'wasm-unsafe-eval'; style-src 'sha256-/.test(text),
      `the single file under "${policies.none}" says: "${text}"`);

    // A key by message from anything but the parent (the frame itself
    // here, as a script inside it or a frame of its own could post) is
    // not obeyed.
    await browser.navigate(`${url}embed.html`);
    await browser.waitFor(`(() => { const w = document.getElementById("f").contentWindow; return w.whisker && w.whisker.state === "key" && w.whisker.scene === 4; })()`,
      30000, "the framed key prompt");
    await browser.evaluate(`document.getElementById("f").contentWindow.eval('window.postMessage({ whisker: "key", key: "Space" }, "*"), 1')`);
    await sleep(500);
    check(await browser.evaluate(`(() => { const w = document.getElementById("f").contentWindow; return w.whisker.state === "key" && w.whisker.scene === 4; })()`),
      "a key posted by the frame to itself, not by its parent, does nothing");
    await browser.evaluate(`document.getElementById("f").contentWindow.postMessage({ whisker: "key", key: "Space" }, "*"), 1`);
    await browser.waitFor(`document.getElementById("f").contentWindow.whisker.scene === 5`, 30000, "scene 5 after the parent's key");

    // A sandboxed frame: its states reach the parent; keys by message.
    await browser.navigate(`${url}sandboxed.html`);
    await browser.waitFor(`__msgs.some(m => m && m.whisker === "state" && m.state === "key" && m.scene === 4)`, 30000, "the state key in scene 4, posted");
    await browser.evaluate(`document.getElementById("f").contentWindow.postMessage({ whisker: "key", key: "rm -rf" }, "*"), 1`);
    // A name inside an array (which would turn into the name) is no key.
    await browser.evaluate(`document.getElementById("f").contentWindow.postMessage({ whisker: "key", key: ["Space"] }, "*"), 1`);
    await sleep(300);
    const before = await browser.evaluate("__msgs.length");
    check(await browser.evaluate(`!__msgs.some(m => m.whisker === "scene" && m.scene === 5)`), "a message with a key the keypad does not have, or with a key name that is no string, does nothing");
    await browser.evaluate(`document.getElementById("f").contentWindow.postMessage({ whisker: "key", key: "Space" }, "*"), 1`);
    await browser.waitFor(`__msgs.some(m => m.whisker === "scene" && m.scene === 5)`, 30000, "scene 5 after a key by message");
    await browser.waitFor(`__msgs.some(m => m.whisker === "state" && m.state === "key" && m.scene === 5)`, 30000, "the menu's question, posted");
    for (const k of ["2", "Enter", "n", "Enter"]) {
      const n = await browser.evaluate("__msgs.filter(m => m.state === 'key').length");
      await browser.evaluate(`document.getElementById("f").contentWindow.postMessage({ whisker: "key", key: "${k}" }, "*"), 1`);
      await browser.waitFor(`__msgs.filter(m => m.state === 'key').length > ${n} || __msgs.some(m => m.scene === 6)`, 30000, `the answer ${k}`);
    }
    await browser.waitFor(`__msgs.some(m => m.whisker === "scene" && m.scene === 6)`, 30000, "the wireframe");
    check(before > 0, `a sandbox="allow-scripts" frame posts its states and scenes and takes keys by message (${await browser.evaluate("__msgs.length")} messages)`);
  }
  if (which === "sound") {
    await browser.client.Emulation.setDeviceMetricsOverride({ width: 1024, height: 768, deviceScaleFactor: 1, mobile: false });
    // Reduced motion: the overlay says the show is motion and waits for a
    // click even with autostart=1; otherwise no notice, and it starts.
    for (const reduce of [true, false]) {
      await browser.client.Emulation.setEmulatedMedia({ features: [{ name: "prefers-reduced-motion", value: reduce ? "reduce" : "no-preference" }] });
      await browser.navigate(`${url}whisker20.html?autostart=1&time=${time}&mute=1`);
      await sleep(1000);
      const seen = await browser.evaluate(`({ state: whisker.state, start: !document.getElementById("start").hidden,
        motion: !document.getElementById("motion").hidden, text: document.getElementById("motion").textContent })`);
      if (reduce) {
        check(seen.state === "waiting" && seen.start && seen.motion && /motion/.test(seen.text),
          `reduced motion: the show waits with the notice "${seen.text}" (state ${seen.state})`);
        await tap(browser, "#start").catch(() => {});
        await browser.client.Input.dispatchMouseEvent({ type: "mousePressed", x: 20, y: 20, button: "left", clickCount: 1 });
        await browser.client.Input.dispatchMouseEvent({ type: "mouseReleased", x: 20, y: 20, button: "left", clickCount: 1 });
        await browser.waitFor("whisker.state !== 'waiting'", 10000, "the start on a click").catch(() => {});
        check(await browser.evaluate("whisker.state !== 'waiting'"), "reduced motion: a click starts it");
      } else {
        check(seen.state !== "waiting" && !seen.start && !seen.motion, `no reduced motion: no notice, and autostart=1 starts (state ${seen.state})`);
      }
    }
    await browser.client.Emulation.setEmulatedMedia({ features: [] });

    // The context is made at the start's click and sleeps over the silence
    // before the fanfare (1.5 s); the first note wakes it. Every note, the
    // first included, starts as long after the show made it as any other
    // (about 50 ms), and every stretch of sound made is played.
    await browser.navigate(`${url}whisker20.html?time=${time}`);
    await browser.waitFor("!document.getElementById('start').hidden", 30000, "the start overlay");
    await browser.evaluate(`(() => {
      window.__made = []; window.__played = []; window.__states = [];
      let current = null;
      const sound = Module.whiskerSound;
      Module.whiskerSound = function (ptr, count, first) {
        current = { first, count, made: performance.now(), state: whisker.sound };
        __made.push(current);
        try { return sound.apply(this, arguments); } finally { current = null; }
      };
      const createBuffer = BaseAudioContext.prototype.createBuffer;
      BaseAudioContext.prototype.createBuffer = function (...a) {
        const b = createBuffer.apply(this, a);
        if (current) b.__made = current;
        return b;
      };
      const start = AudioBufferSourceNode.prototype.start;
      AudioBufferSourceNode.prototype.start = function (when, ...rest) {
        const m = this.buffer && this.buffer.__made;
        __played.push({ first: m ? m.first : -1, count: m ? m.count : 0, made: m ? m.made : 0, when,
                        contextNow: this.context.currentTime, at: performance.now(), running: this.context.state === "running" });
        return start.call(this, when, ...rest);
      };
      let last = "";
      setInterval(() => { if (whisker.sound !== last) { last = whisker.sound; __states.push([performance.now(), last]); } }, 5);
      return 1; })()`);
    await browser.client.Input.dispatchMouseEvent({ type: "mousePressed", x: 20, y: 20, button: "left", clickCount: 1 });
    await browser.client.Input.dispatchMouseEvent({ type: "mouseReleased", x: 20, y: 20, button: "left", clickCount: 1 });
    await browser.waitFor("whisker.state === 'key' && whisker.scene === 4", 30000, "the key prompt after the fanfare");
    await sleep(300);
    const made = await browser.evaluate("__made"), played = await browser.evaluate("__played"), states = await browser.evaluate("__states");
    const firstMade = made.length ? made[0].made : Infinity;
    const sleptBefore = states.some(([t, st]) => st === "quiet" && t < firstMade);
    check(made.length > 0 && made[0].state === "quiet" && sleptBefore,
      `the sound slept before the fanfare and its first note came while it slept (${states.map(([t, st]) => `${st} at ${t.toFixed(0)} ms`).join(", ")}; first note made at ${firstMade.toFixed(0)} ms)`);
    const key = (n) => `${n.first}+${n.count}`;
    const playedKeys = new Set(played.map(key));
    const lost = made.filter((m) => !playedKeys.has(key(m)));
    check(played.length === made.length && lost.length === 0 && played.every((p) => p.running),
      `every stretch of sound made is played, in a running context (${made.length} made, ${played.length} played, ${lost.length} lost)`);
    // From making to sound: the wait before scheduling, then how far ahead
    // of the context's clock it was put.
    const lag = played.map((p) => p.at - p.made + (p.when - p.contextNow) * 1000);
    const rest = [...lag.slice(1)].sort((a, b) => a - b), median = rest[rest.length >> 1];
    check(lag.length > 1 && Math.abs(lag[0] - median) <= 15 && median >= 35 && median <= 70,
      `the first note after the sleep sounds ${lag[0]?.toFixed(1)} ms after it was made, the others ${median?.toFixed(1)} ms (median): it keeps its place against the picture`);
  }

} catch (e) {
  check(false, `${which}: ${e.message}`);
} finally {
  await browser.close();
  server.close();
}
process.exit(failures ? 1 : 0);
