// Starting and playing again, the controls' buttons and the keypad of a
// touch screen.
// again: go on with this visit (a seek after the end) rather than a new one.
function start(again) {
  if (!ready) { startWanted = true; return; }
  if (whisker.state !== "waiting" && whisker.state !== "ended") return;
  if (!again) { chapters = []; furthest = 0; }
  $("start").hidden = true;
  $("ended").hidden = true;
  pictures = [];
  frame = null;
  whisker.scene = 0;
  whisker.sceneName = "";
  setAsk(null);
  setState("running");
  if (!$("controls").contains(document.activeElement)) canvas.focus({ preventScroll: true });
  Module.ccall("whisker_run", "number", ["number", "number"], [timeParam(), again ? 1 : 0], { async: true }).then(() => {
    setAsk(null, "The show has ended.");
    setState("ended");
    $("ended").hidden = false;
    $("again").focus({ preventScroll: true });
    updatePlayer();
  });
}

function gesture() {
  ensureAudio();
  if (whisker.state === "waiting") start();
}
$("start").addEventListener("click", gesture);
$("soundnote").addEventListener("click", (e) => { ensureAudio(); focusShow(e); });
$("again").addEventListener("click", (e) => { e.stopPropagation(); ensureAudio(); start(); });
$("ended").addEventListener("click", (e) => { if (e.target === $("ended")) { $("ended").hidden = true; canvas.focus({ preventScroll: true }); } });

// ---- Controls ----
function fullScreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else document.documentElement.requestFullscreen().catch(() => {});
}
function sendKey(code, scan) { if (ready) Module._whisker_key(code, scan); }
function pad(n) { return String(n).padStart(2, "0"); }
function screenshot() {
  if (!frame) return;
  // The picture as a person sees it, 4:3 and sharp, as the window saves it.
  const shot = document.createElement("canvas");
  shot.width = 1280;
  shot.height = 960;
  const s = sharpImage(1, 1280, 960, 0, frame.height, true);
  if (!s) return;
  shot.getContext("2d").putImageData(s.image, 0, 0);
  const d = new Date();
  const name = `whisker-${d.getFullYear()}${pad(d.getMonth() + 1)}${pad(d.getDate())}-` +
               `${pad(d.getHours())}${pad(d.getMinutes())}${pad(d.getSeconds())}.png`;
  shot.toBlob((blob) => {
    // A sandboxed frame may not download: the page around it gets the
    // picture too, to save as it likes.
    post({ whisker: "screenshot", name, blob });
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }, "image/png");
}
function setMuted(m) {
  muted = m;
  $("mute").setAttribute("aria-pressed", String(m));
  $("mute").textContent = m ? "unmute" : "mute";
  if (gain) gain.gain.value = m ? 0 : 1;
  updateSoundNote();
}
setMuted(muted);
// After a pointer's click the keys go back to the show; a keyboard's
// click (Enter, Space) leaves the focus on the control.
function focusShow(e) {
  if (e.detail > 0) canvas.focus({ preventScroll: true });
}
const buttons = {
  full: fullScreen,
  shot: screenshot,
  ctrlc: () => sendKey(3, 0),
  // Muting before the start only mutes: no sound and no show yet.
  mute: () => { if (muted && whisker.state !== "waiting") ensureAudio(); setMuted(!muted); },
};
for (const [id, action] of Object.entries(buttons)) {
  $(id).addEventListener("click", (e) => {
    action();
    focusShow(e);
  });
}

// ---- The keypad (touch screens) ----
// Each button types the key named in its data-key.
const keyCodes = { Backspace: 8, Enter: 13, Space: 32, "Ctrl+C": 3 };
const lineKeys = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "s", "n", "Backspace", "Enter"];
const waitKeys = ["Space", "Ctrl+C"];
const labels = { s: "S", n: "N", Backspace: "\u232b", Enter: "Enter", Space: "Space", "Ctrl+C": "Ctrl+C" };
const titles = { Backspace: "Backspace", Space: "Space: any key", "Ctrl+C": "Ctrl+C: stops the art display" };
for (const k of [...lineKeys, ...waitKeys]) {
  const b = document.createElement("button");
  b.dataset.key = k;
  b.textContent = labels[k] || k;
  if (titles[k]) b.title = titles[k];
  if (k === "Enter" || k === "Ctrl+C") b.className = "wide";
  if (k === "Space") b.className = "wide space";
  b.addEventListener("click", (e) => {
    pressKey(k);
    focusShow(e);
  });
  $("keypad").appendChild(b);
}
function pressKey(name) {
  if (whisker.state === "waiting" || whisker.state === "ended") {
    ensureAudio();
    start();
    return;
  }
  ensureAudio();
  sendKey(keyCodes[name] || name.charCodeAt(0), 0);
}
// What the show waits for, as it said last: {kind, prompt, scene}, kind
// "key" (any key), "line" (digits, S, N, Backspace, Enter) or "pager"
// (any key; Ctrl+C stops); null while it waits for nothing. The live
// region says each wait as it comes and is cleared when it is over.
let ask = null;
function setAsk(wait, text) {
  const changed = !!wait || !!ask;
  ask = wait;
  $("ask").textContent = wait ? wait.prompt || "the show waits for a key" : text || "";
  if (changed) {
    window.dispatchEvent(new CustomEvent("whisker-wait", { detail: { wait: ask && { ...ask } } }));
    post({ whisker: "wait", wait: ask && { ...ask } });
  }
  updateKeypad();
}
function updateKeypad() {
  const line = !!ask && ask.kind === "line", running = whisker.state === "running" || whisker.state === "key";
  for (const b of $("keypad").children) {
    const k = b.dataset.key;
    b.disabled = running && (lineKeys.includes(k) ? !line : k === "Space" ? line : false);
  }
}
// Touch: a tap on the picture is a key while the show waits for one.
let lastPointer = "";
canvas.addEventListener("pointerdown", (e) => { lastPointer = e.pointerType; ensureAudio(); });
canvas.addEventListener("click", () => {
  if (lastPointer !== "mouse" && ask && ask.kind !== "line" && (whisker.state === "key" || whisker.state === "running")) sendKey(32, 0);
});
window.addEventListener("touchstart", () => {
  if (!touch) {
    touch = true;
    layout();
  }
}, { passive: true });

