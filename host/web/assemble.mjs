// node assemble.mjs SHELL.html PROGRAM.js PROGRAM.wasm OUT.html
// Puts the page together as one file: the shell, the program's script, and
// its wasm gzipped and in base64 (the page unpacks it with the browser's own
// DecompressionStream). Base64 of the raw wasm would leave a third more to
// transfer even gzipped, as its 6-bit letters hide the repeats from gzip.
import fs from "node:fs";
import zlib from "node:zlib";

const [shellFile, jsFile, wasmFile, outFile] = process.argv.slice(2);
const shell = fs.readFileSync(shellFile, "utf8");
const js = fs.readFileSync(jsFile, "utf8");
const wasm = zlib.gzipSync(fs.readFileSync(wasmFile), { level: 9 }).toString("base64");
if (/<\/script/i.test(js)) throw new Error(`${jsFile} holds "</script": it cannot be put inline`);
const parts = shell.split("{{{ SCRIPT }}}");
if (parts.length !== 2) throw new Error(`${shellFile} must hold {{{ SCRIPT }}} once`);
const page = parts[0] + `<script id="wasm" type="application/octet-stream">${wasm}</script>\n<script>${js}</script>` + parts[1];
fs.writeFileSync(outFile + ".new", page);
fs.renameSync(outFile + ".new", outFile);
