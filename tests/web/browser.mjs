// The system chromium, headless, driven over the DevTools protocol; a static
// server for build/web on 127.0.0.1; and readers for the recorder's PNG and
// WAV files. Shared by the page test and the benchmark.
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import CDP from "chrome-remote-interface";

export const chromiumPath = process.env.WHISKER_CHROMIUM || "/usr/bin/chromium";

export function haveChromium() {
  try {
    fs.accessSync(chromiumPath, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A fresh profile each time; the sandbox is only given up where chromium
// cannot have it (running as root).
export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "whisker-chromium-"));
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--no-default-browser-check",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-extensions", "--mute-audio", "--window-size=1280,960",
    `--user-data-dir=${profile}`, "--remote-debugging-port=0", "about:blank",
  ];
  if (process.getuid && process.getuid() === 0) args.unshift("--no-sandbox");
  // Its own process group, so that it and every process it starts end with
  // us, also when a test dies before closing it.
  const child = spawn(chromiumPath, args, { stdio: ["ignore", "ignore", "pipe"], detached: true });
  const killAll = () => {
    try { process.kill(-child.pid, "SIGKILL"); } catch { /* gone already */ }
  };
  const cleanUp = () => {
    killAll();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  process.once("exit", cleanUp);
  let stderr = "";
  child.stderr.on("data", (d) => { stderr += d; });
  const portFile = path.join(profile, "DevToolsActivePort");
  let port = 0, client;
  try {
    for (let i = 0; i < 300 && !port; ++i) {
      if (child.exitCode !== null) throw new Error(`chromium exited at once: ${stderr.slice(-2000)}`);
      // The file can be there before its first line is: read it again later.
      try {
        port = Number(fs.readFileSync(portFile, "utf8").split("\n")[0]) || 0;
      } catch {
        port = 0;
      }
      if (!port) await sleep(50);
    }
    if (!port) throw new Error(`chromium did not open its DevTools port: ${stderr.slice(-2000)}`);
    client = await CDP({ port, host: "127.0.0.1" });
    await Promise.all([client.Page.enable(), client.Runtime.enable()]);
  } catch (e) {
    cleanUp();
    process.removeListener("exit", cleanUp);
    throw e;
  }
  const browser = {
    client,
    pid: child.pid,
    async close() {
      try { await client.Browser.close(); } catch { /* gone already */ }
      if (child.exitCode === null) await Promise.race([new Promise((r) => child.once("exit", r)), sleep(3000)]);
      cleanUp();
      process.removeListener("exit", cleanUp);
    },
    async evaluate(expression) {
      const r = await client.Runtime.evaluate({ expression, returnByValue: true, awaitPromise: true });
      if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.exception?.description || r.exceptionDetails.text}`);
      return r.result.value;
    },
    async navigate(url) {
      const loaded = client.Page.loadEventFired();
      await client.Page.navigate({ url });
      await loaded;
    },
    // Waits until expression is truthy; returns its value.
    async waitFor(expression, timeoutMs, what) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const v = await browser.evaluate(expression);
        if (v) return v;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what || expression}`);
        await sleep(15);
      }
    },
    // One key pressed and released; modifiers as CDP counts them (1 Alt,
    // 2 Ctrl, 4 Meta, 8 Shift).
    async typeKey(ch, modifiers = 0) {
      const named = {
        "\r": { key: "Enter", code: "Enter", text: "\r", windowsVirtualKeyCode: 13 },
        " ": { key: " ", code: "Space", text: " ", windowsVirtualKeyCode: 32 },
        "\t": { key: "Tab", code: "Tab", windowsVirtualKeyCode: 9 },
        "\b": { key: "Backspace", code: "Backspace", windowsVirtualKeyCode: 8 },
        "\x1b": { key: "Escape", code: "Escape", windowsVirtualKeyCode: 27 },
      };
      const k = named[ch] || {
        key: ch, text: ch,
        code: /[0-9]/.test(ch) ? `Digit${ch}` : `Key${ch.toUpperCase()}`,
        windowsVirtualKeyCode: ch.toUpperCase().charCodeAt(0),
      };
      await client.Input.dispatchKeyEvent({ type: k.text ? "keyDown" : "rawKeyDown", modifiers, ...k });
      await client.Input.dispatchKeyEvent({ type: "keyUp", modifiers, key: k.key, code: k.code, windowsVirtualKeyCode: k.windowsVirtualKeyCode });
    },
  };
  return browser;
}

// build/web over 127.0.0.1 on a free port. options.headers(pathname): more
// response headers for a file (a Content-Security-Policy, say);
// options.rewrite(pathname): the file's name for the one asked for;
// options.pages: {pathname: html}, pages of the test's own (an embedding
// page), served beside the files.
export function serve(dir, options = {}) {
  dir = path.resolve(dir);
  const types = { ".html": "text/html", ".wasm": "application/wasm", ".js": "text/javascript", ".png": "image/png",
                  ".css": "text/css", ".svg": "image/svg+xml" };
  const server = http.createServer((req, res) => {
    const asked = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/+/, "");
    const extra = options.headers ? options.headers(asked) || {} : {};
    const name = options.rewrite ? options.rewrite(asked) : asked;
    if (options.pages && Object.hasOwn(options.pages, name)) {
      res.writeHead(200, { "content-type": "text/html", "cache-control": "no-store", ...extra }).end(options.pages[name]);
      return;
    }
    let file = path.join(dir, name);
    if (name.endsWith("/") || name === "") file = path.join(file, "index.html");
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    const type = types[path.extname(file)] || "application/octet-stream";
    // Byte ranges, as a browser asks for them to seek in a video (without
    // them it can only play from the start).
    const size = fs.statSync(file).size;
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range || "");
    if (range && (range[1] !== "" || range[2] !== "")) {
      let start = range[1] === "" ? Math.max(0, size - Number(range[2])) : Number(range[1]);
      let end = range[1] !== "" && range[2] !== "" ? Math.min(size - 1, Number(range[2])) : size - 1;
      if (start > end || start >= size) {
        res.writeHead(416, { "content-range": `bytes */${size}` }).end();
        return;
      }
      res.writeHead(206, { "content-type": type, "cache-control": "no-store", "accept-ranges": "bytes",
                           "content-range": `bytes ${start}-${end}/${size}`, "content-length": end - start + 1, ...extra });
      fs.createReadStream(file, { start, end }).pipe(res);
      return;
    }
    res.writeHead(200, { "content-type": type, "cache-control": "no-store", "accept-ranges": "bytes",
                         "content-length": size, ...extra });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

// A PNG as RGBA: the recorder writes 4-bit palette pictures; 8-bit RGB and
// RGBA are read too.
export function readPng(file) {
  const buf = fs.readFileSync(file);
  if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error(`${file}: not a PNG`);
  let pos = 8, width = 0, height = 0, depth = 0, type = 0, palette = null;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos), kind = buf.toString("latin1", pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (kind === "IHDR") {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4); depth = data[8]; type = data[9];
      if (data[12] !== 0) throw new Error(`${file}: interlaced`);
    } else if (kind === "PLTE") palette = data;
    else if (kind === "IDAT") idat.push(data);
    else if (kind === "IEND") break;
    pos += 12 + len;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type];
  const bpp = Math.max(1, (channels * depth) >> 3), stride = Math.ceil((width * channels * depth) / 8);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const f = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride), up = y ? rows.subarray((y - 1) * stride, y * stride) : null;
    for (let x = 0; x < stride; ++x) {
      const a = x >= bpp ? out[x - bpp] : 0, b = up ? up[x] : 0, c = up && x >= bpp ? up[x - bpp] : 0;
      let p = line[x];
      if (f === 1) p += a;
      else if (f === 2) p += b;
      else if (f === 3) p += (a + b) >> 1;
      else if (f === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[x] = p & 255;
    }
  }
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const o = (y * width + x) * 4, row = rows.subarray(y * stride);
      if (type === 3) {
        const bit = x * depth, i = (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
        rgba.set([palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], 255], o);
      } else if (type === 2) rgba.set([row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255], o);
      else if (type === 6) rgba.set(row.subarray(x * 4, x * 4 + 4), o);
      else throw new Error(`${file}: colour type ${type} not read here`);
    }
  }
  return { width, height, data: rgba };
}

// The samples of a 16-bit mono WAV file.
export function readWav(file) {
  const buf = fs.readFileSync(file);
  let pos = 12;
  while (pos + 8 <= buf.length) {
    const kind = buf.toString("latin1", pos, pos + 4), len = buf.readUInt32LE(pos + 4);
    if (kind === "data") {
      const s = new Int16Array(len >> 1);
      for (let i = 0; i < s.length; ++i) s[i] = buf.readInt16LE(pos + 8 + 2 * i);
      return s;
    }
    pos += 8 + len + (len & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

// A picture from the page: {width, height, data} with the bytes in base64.
export const pictureExpression = (call) =>
  `(() => { const p = ${call}; if (!p) return null; let s = ""; const d = p.data;
     for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
     return { width: p.width, height: p.height, data: btoa(s) }; })()`;

export function decodePicture(p) {
  return p && { width: p.width, height: p.height, data: new Uint8Array(Buffer.from(p.data, "base64")) };
}

export function pixelsDiffering(a, b) {
  if (!a || !b || a.width !== b.width || a.height !== b.height) return Infinity;
  let n = 0;
  for (let i = 0; i < a.data.length; i += 4)
    if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2] || a.data[i + 3] !== b.data[i + 3]) ++n;
  return n;
}
