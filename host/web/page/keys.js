// The keyboard (the show's keys, never the browser's shortcuts) and the
// messages from the page around a frame.
// The browser's own shortcuts are never taken: reload, the address bar,
// find, print, zoom, history, tabs and windows, the developer tools.
function browserKey(e) {
  const k = e.key, lower = k.length === 1 ? k.toLowerCase() : k;
  if (/^F(3|5|6|7|11|12)$/.test(k)) return true;
  if (e.metaKey) return true;
  if (e.ctrlKey && e.shiftKey) return true;
  if (e.ctrlKey && !e.altKey) {
    if (["+", "-", "=", "0", "Tab", "PageUp", "PageDown"].includes(k) || /^[1-9]$/.test(k)) return true;
    if (k.length === 1 && "adefghjklnopqrstuw".includes(lower)) return true;
  }
  if (e.altKey && !e.ctrlKey && ["ArrowLeft", "ArrowRight", "Home", "d", "e", "f"].includes(lower)) return true;
  return false;
}
const modifiers = ["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock", "NumLock", "OS"];
const onControl = (t) => t && t !== canvas && t !== document.body && t.closest && !!t.closest("button,a,input,select,textarea");
let afterEscape = false;
window.addEventListener("keydown", (e) => {
  if (e.isComposing) return;
  const escaped = afterEscape;
  afterEscape = false;
  if (browserKey(e) || modifiers.includes(e.key)) return;
  const showKeys = whisker.state === "running" || whisker.state === "key";
  if (e.key === "Tab") {
    // Tab is a key of the show's line input; Escape, then Tab, leaves it
    // for the page's controls (as in code editors), and from a control
    // Tab moves on as usual, out of the page or the frame.
    if (onControl(e.target) || !showKeys) return;
    if (escaped) {
      if (!e.shiftKey) {
        const first = [...$("controls").querySelectorAll("button")].find((b) => !b.disabled && b.offsetParent);
        if (first) {
          e.preventDefault();
          wake();
          first.focus();
        }
      }
      return;
    }
  }
  // The slider takes its own keys (arrows, Home, End, Page Up and Down).
  if (onControl(e.target) && e.target.tagName === "INPUT") return;
  // Enter and Space on a focused control do that control's job only.
  if (onControl(e.target) && (e.key === "Enter" || e.key === " ")) return;
  if (!showKeys) {
    e.preventDefault();
    ensureAudio();
    start();
    return;
  }
  if (e.altKey && e.key === "Enter") { e.preventDefault(); fullScreen(); return; }
  if (!ready) return;
  ensureAudio();
  const bytes = encoder.encode(e.key);
  if (bytes.length > 15) return;
  if (!keyBuffer) keyBuffer = Module._malloc(16);
  Module.HEAPU8.set(bytes, keyBuffer);
  Module.HEAPU8[keyBuffer + bytes.length] = 0;
  if (Module._whisker_dom_key(keyBuffer, e.ctrlKey, e.altKey, e.metaKey)) e.preventDefault();
  afterEscape = e.key === "Escape";
});

// ---- Messages from the page around a frame ----
// Only from the parent, and nothing a key or a button could not do.
window.addEventListener("message", (e) => {
  if (!framed || e.source !== window.parent) return;
  const m = e.data;
  if (!m || typeof m !== "object" || typeof m.whisker !== "string") return;
  if (m.whisker === "start") gesture();
  else if (m.whisker === "mute") setMuted(true);
  else if (m.whisker === "unmute") setMuted(false);
  else if (m.whisker === "pause") pause();
  else if (m.whisker === "play") play();
  else if (m.whisker === "seek" && typeof m.time === "number" && Number.isFinite(m.time)) seek(m.time);
  // A key is named by a string: anything else (an array holding a name,
  // say) would be turned into a name on the way.
  else if (m.whisker === "key" && typeof m.key === "string" &&
           (Object.hasOwn(keyCodes, m.key) || lineKeys.includes(m.key))) pressKey(m.key);
});

