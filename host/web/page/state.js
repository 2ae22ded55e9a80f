// The page's state: the notice for blocked scripts and policies, the
// page's parameters, window.whisker (what a test or an embedding page
// reads) and the messages to the page around a frame.
const $ = (id) => document.getElementById(id);
// The script runs: the notice for a page whose scripts are blocked goes.
$("blocked").hidden = true;
$("controls").hidden = false;
const thisScript = document.currentScript;
// Filled in by assemble.mjs: the single file's inline style as a policy
// must allow it ("" in the directory, whose style is a file).
const styleHash = "{{{ STYLE_HASH }}}";

function showBlocked(text) {
  $("blocked").textContent = text;
  $("blocked").hidden = false;
  $("start").hidden = true;
}
// A Content-Security-Policy that holds something back: say which and what
// to allow, on the page, not only in the console.
document.addEventListener("securitypolicyviolation", (e) => {
  const directive = e.effectiveDirective || e.violatedDirective || "";
  let allow;
  if (/wasm/.test(e.blockedURI)) allow = "'wasm-unsafe-eval' in script-src (to run the show's WebAssembly)";
  else if (/^style-src/.test(directive)) allow = e.blockedURI === "inline" && styleHash ? `'${styleHash}' in style-src` : "'self' in style-src";
  else if (/^script-src/.test(directive)) allow = "'self' in script-src";
  else allow = `${e.blockedURI || "it"} in ${directive}`;
  showBlocked(`The show cannot run as it should: this page's Content-Security-Policy ` +
              `"${e.originalPolicy}" blocks it (${directive}). Allow ${allow}.`);
});

const params = new URLSearchParams(location.search);
const canvas = $("screen"), view = canvas.getContext("2d", { alpha: false });
const rate = 48000;
const framed = window.parent !== window;
let frame = null;        // {ptr, width, height}: the last frame, in the show's memory
let drawQueued = false;
let pictures = [];       // pictures[n]: the visual page as scene n ended
let muted = params.get("mute") === "1";
let ready = false, startWanted = false;
let keyBuffer = 0;
const encoder = new TextEncoder();
const reducedMotion = !!(window.matchMedia && matchMedia("(prefers-reduced-motion: reduce)").matches);

// A fixed time of day, HH:MM:SS.CC as the recorder's --time; else the clock.
function timeParam() {
  const m = /^(\d\d):(\d\d):(\d\d)\.(\d\d)$/.exec(params.get("time") || "");
  if (!m) return -1;
  const [h, mi, s, c] = m.slice(1).map(Number);
  if (h > 23 || mi > 59 || s > 59) return -1;
  return ((h * 60 + mi) * 60 + s) * 100 + c;
}

const whisker = {
  state: "waiting",
  scene: 0,
  sceneName: "",
  // What the show waits for now, as it says (see whiskerAsk): null when
  // it waits for nothing.
  get wait() { return ask ? { ...ask } : null; },
  firstFrame: null,  // ms from navigation to the first frame on the canvas
  framesDrawn: 0,
  picture() {
    if (!frame) return null;
    const { ptr, width, height } = frame;
    return { width, height, data: new Uint8ClampedArray(Module.HEAPU8.slice(ptr, ptr + width * height * 4).buffer) };
  },
  // Whole numbers in range only, and only the pictures' own entries: a
  // string ("length", "__proto__", "10") or a count past 32 bits would
  // otherwise hand out properties of the array or the rest of the heap.
  scenePicture(n) {
    if (!Number.isInteger(n) || n < 1 || !Object.hasOwn(pictures, n)) return null;
    return pictures[n] || null;
  },
  samples(from, count) {
    if (!ready || !Number.isSafeInteger(from) || !Number.isSafeInteger(count)) return null;
    if (from < 0 || count < 0 || from + count > Module._whisker_sample_count()) return null;
    const ptr = Module._whisker_samples(from, count);
    if (!ptr) return null;
    return Module.HEAP16.slice(ptr >> 1, (ptr >> 1) + count);
  },
  sampleCount() { return ready ? Module._whisker_sample_count() : 0; },
  // "none" before the first gesture; "quiet" while the page has put the
  // sound to sleep over a silence; else the AudioContext's own state.
  get sound() { return !audio ? "none" : quiet && audio.state === "suspended" ? "quiet" : audio.state; },
  soundScheduled: 0,  // stretches of sound handed to WebAudio
  start() { start(); },
};
window.whisker = whisker;

// The page around a frame hears how the show stands (a sandboxed frame
// has no other way to tell it).
function post(message) {
  if (framed) window.parent.postMessage(message, "*");
}
function setState(s) {
  whisker.state = s;
  window.dispatchEvent(new CustomEvent("whisker-state", { detail: { state: s } }));
  post({ whisker: "state", state: s, scene: whisker.scene, time: ready ? Module._whisker_time() : 0 });
  updateSoundNote();
  updateKeypad();
  updatePlayer();
}

