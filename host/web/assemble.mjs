// node assemble.mjs SHELL.html PAGE.css PROGRAM.js PROGRAM.wasm OUT.html OUT_DIR PART.js...
// The page's script is made of the parts under page/ (web.cmake lists them
// in order), run one after the other in one function that returns the
// program's Module: they share its names, so a part's functions may call
// what a later part defines, but its own top-level statements run with
// only what came before it. The program's script follows.
// Puts the page together twice:
// - OUT.html, one file: the shell, the style, the page's script and the
//   program's, and the wasm gzipped and in base64 (the page unpacks it with
//   the browser's own DecompressionStream). Base64 of the raw wasm would
//   leave a third more to transfer even gzipped, as its 6-bit letters hide
//   the repeats from gzip. A site that sends a Content-Security-Policy must
//   allow its inline script and style by their hashes: the file names them
//   in its first lines, and says so on the page when its script is blocked.
// - OUT_DIR/, for a strict policy: index.html with no inline script or
//   style, whisker20.js, whisker20.wasm, whisker20.css and the icon; it runs
//   under "default-src 'self'; script-src 'self' 'wasm-unsafe-eval';
//   style-src 'self'".
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

const [shellFile, cssFile, jsFile, wasmFile, outFile, outDir, ...partFiles] = process.argv.slice(2);
if (partFiles.length === 0) throw new Error("assemble.mjs: no parts of the page's script named");
const shell = fs.readFileSync(shellFile, "utf8");
const css = fs.readFileSync(cssFile, "utf8");
// The parts end with `program`, the calls the show makes and the set-up
// emscripten asks its Module for.
const pageJs = `"use strict";
// The page around the show: the canvas, the sound, the keys, the controls,
// the keypad and window.whisker. The show itself calls Module.whisker*
// (web_host.cpp).
var Module = (function () {
${partFiles.map((f) => fs.readFileSync(f, "utf8")).join("\n")}
return program;
})();`;
const programJs = fs.readFileSync(jsFile, "utf8");
const wasmRaw = fs.readFileSync(wasmFile);
const wasm = zlib.gzipSync(wasmRaw, { level: 9 }).toString("base64");
const hash = (text) => `sha256-${crypto.createHash("sha256").update(text, "utf8").digest("base64")}`;
const escapeHtml = (t) => t.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

// The icon: the ring burst in three of the palette's colours.
const icon = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'><rect width='16' height='16' fill='#000'/>" +
  "<circle cx='8' cy='8' r='6.5' fill='none' stroke='#5555ff' stroke-width='1.5'/>" +
  "<circle cx='8' cy='8' r='3.8' fill='none' stroke='#ff55ff' stroke-width='1.5'/><circle cx='8' cy='8' r='1.4' fill='#ffff55'/></svg>";

function fill(template, parts) {
  let out = template;
  for (const [name, value] of Object.entries(parts)) {
    const pieces = out.split(`{{{ ${name} }}}`);
    if (pieces.length !== 2) throw new Error(`${shellFile} must hold {{{ ${name} }}} once`);
    out = pieces[0] + value + pieces[1];
  }
  return out;
}
function write(file, data) {
  fs.writeFileSync(file + ".new", data);
  fs.renameSync(file + ".new", file);
}

const styleHash = hash(css);
const script = (js) => {
  const all = fill(pageJs, { STYLE_HASH: js }) + "\n" + programJs;
  if (/<\/script/i.test(all)) throw new Error(`the page's parts or ${jsFile} hold "</script": it cannot be put inline`);
  return all;
};

// The single file.
const singleJs = script(styleHash);
const scriptHash = hash(singleJs);
const singlePolicy = `script-src '${scriptHash}' 'wasm-unsafe-eval'; style-src '${styleHash}'`;
const single = `<!-- Whisker #20. A Content-Security-Policy must allow this file's inline script and style:\n` +
  `       ${singlePolicy}\n     (the whisker20/ directory needs only script-src 'self' 'wasm-unsafe-eval'; style-src 'self') -->\n` +
  fill(shell, {
    HEAD: `<link rel="icon" href="data:image/svg+xml,${encodeURIComponent(icon)}">\n<style>${css}</style>`,
    BLOCKED: escapeHtml(`The show cannot start: this page's script did not run. Scripts are off, or a ` +
      `Content-Security-Policy blocks them; it must allow ${singlePolicy}.`),
    SCRIPT: `<script id="wasm" type="application/octet-stream">${wasm}</script>\n<script>${singleJs}</script>`,
  });
write(outFile, single);

// The directory.
fs.mkdirSync(outDir, { recursive: true });
write(path.join(outDir, "whisker20.js"), script(""));
write(path.join(outDir, "whisker20.wasm"), wasmRaw);
write(path.join(outDir, "whisker20.css"), css);
write(path.join(outDir, "whisker20.svg"), icon);
write(path.join(outDir, "index.html"), fill(shell, {
  HEAD: `<link rel="icon" href="whisker20.svg">\n<link rel="stylesheet" href="whisker20.css">`,
  BLOCKED: escapeHtml(`The show cannot start: this page's script did not run. Scripts are off, or a ` +
    `Content-Security-Policy blocks them; it must allow script-src 'self' 'wasm-unsafe-eval'; style-src 'self'.`),
  SCRIPT: `<script src="whisker20.js"></script>`,
}));
