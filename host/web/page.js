"use strict";
// The page around the show: the canvas, the sound, the keys, the controls,
// the keypad and window.whisker. The show itself calls Module.whisker*
// (web_host.cpp). assemble.mjs puts this script in front of the program's.
var Module = (function () {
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
    post({ whisker: "state", state: s, scene: whisker.scene });
    updateSoundNote();
    updateKeypad();
  }

  // ---- The picture ----
  // Sharp at any size, as DOSBox Staging's "sharp" look and the window's:
  // each pixel becomes a block of the smallest whole multiple at or above
  // the target (nearest neighbour), and that is brought down to the 4:3
  // picture with a linear filter, so only the seams between source pixels
  // blend; black bars around. The program scales (whisker_sharp, the
  // window's own scaler) and the page copies only the canvas rows that
  // changed: one copy, where a scaled drawImage would have the browser
  // filter a full-size picture on every frame (most of the page's CPU
  // without a GPU).
  function sharpImage(view, w, h, y0, y1, full) {
    const ptr = Module._whisker_sharp(view, w, h, y0, y1, full ? 1 : 0);
    if (!ptr) return null;
    const rows = Module._whisker_sharp_rows(view) >> 2;
    const first = Module.HEAP32[rows], end = Module.HEAP32[rows + 1];
    // A view of the program's memory, made anew when that memory grew.
    const image = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, ptr, w * h * 4), w, h);
    return { image, first, end };
  }

  let dirtyFrom = 0, dirtyTo = 0, fullDraw = true;
  function draw() {
    drawQueued = false;
    if (!frame) return;
    const { height } = frame;
    const dpr = window.devicePixelRatio || 1;
    const cw = Math.max(1, Math.round(canvas.clientWidth * dpr)), ch = Math.max(1, Math.round(canvas.clientHeight * dpr));
    if (canvas.width !== cw || canvas.height !== ch) { canvas.width = cw; canvas.height = ch; fullDraw = true; }
    const y0 = fullDraw ? 0 : dirtyFrom, y1 = fullDraw ? height : dirtyTo;
    if (y1 > y0) {
      const s = sharpImage(0, cw, ch, y0, y1, fullDraw);
      if (s && s.end > s.first) view.putImageData(s.image, 0, 0, 0, s.first, cw, s.end - s.first);
    }
    fullDraw = false;
    dirtyFrom = dirtyTo = 0;
    if (whisker.firstFrame === null) whisker.firstFrame = performance.now();
    ++whisker.framesDrawn;
  }
  function queueDraw() {
    if (drawQueued) return;
    drawQueued = true;
    requestAnimationFrame(draw);
  }

  // ---- Where things stand ----
  // The picture takes the largest 4:3 area; the controls (and on a touch
  // screen the keypad) stand below it or beside it where the viewport has
  // room, and only where it has none over it, fading when unused.
  let touch = !!(window.matchMedia && matchMedia("(pointer: coarse)").matches);
  let placement = "";
  function px(v) { return `${Math.round(v)}px`; }
  function layout() {
    const W = innerWidth, H = innerHeight, controls = $("controls");
    $("keypad").hidden = !touch;
    $("ctrlc").hidden = touch;  // the keypad has its own
    const place = (where, left, top, width, height) => {
      controls.classList.toggle("side", where === "side");
      controls.classList.toggle("below", where === "below");
      controls.style.left = px(left);
      controls.style.top = top === null ? "" : px(top);
      controls.style.bottom = top === null ? "0px" : "";
      controls.style.width = width === null ? "" : px(width);
      controls.style.right = width === null ? "0px" : "";
      controls.style.height = height === null ? "" : px(height);
    };
    // Below: as wide as the viewport, as tall as it needs.
    place("below", 0, null, null, null);
    const belowH = controls.offsetHeight;
    const sideW = touch ? 300 : 170;
    let where, sx = 0, sy = 0, sw = W, sh = H;
    if (H - Math.floor(W * 3 / 4) >= belowH) {
      where = "below";
      sh = Math.floor(W * 3 / 4);
      sy = Math.floor((H - sh - belowH) / 2);
      place("below", 0, sy + sh, null, belowH);
    } else if (W - Math.floor(H * 4 / 3) >= sideW) {
      where = "side";
      sw = Math.floor(H * 4 / 3);
      sx = Math.floor((W - sw - sideW) / 2);
      place("side", sx + sw, 0, sideW, H);
    } else {
      where = "over";
      place("over", 0, null, null, null);
    }
    canvas.style.left = px(sx);
    canvas.style.top = px(sy);
    canvas.style.width = px(sw);
    canvas.style.height = px(sh);
    if (where !== placement) {
      placement = where;
      wake();
    }
    fullDraw = true;
    queueDraw();
  }
  window.addEventListener("resize", layout);

  // Over the picture the controls show on any pointer or touch activity and
  // fade after 3 s; faded, they take no events (visibility: hidden).
  let idleTimer = 0;
  function wake() {
    const controls = $("controls");
    controls.classList.remove("idle");
    clearTimeout(idleTimer);
    if (placement !== "over") return;
    idleTimer = setTimeout(() => {
      // A notice still waiting for its click stays in sight.
      if (whisker.state !== "ended" && !controls.contains(document.activeElement) && $("soundnote").hidden)
        controls.classList.add("idle");
    }, 3000);
  }
  for (const type of ["pointermove", "pointerdown", "touchstart"]) window.addEventListener(type, wake, { passive: true, capture: true });
  $("controls").addEventListener("focusin", wake);
  $("controls").addEventListener("focusout", wake);

  // ---- Sound ----
  let audio = null, gain = null, audioBase = 0, sampleBase = 0;
  let quiet = false;        // the page suspended the context over a silence
  let hiddenSuspend = false;
  let lastSoundEnd = 0;     // audio time at which the last scheduled sound ends
  let quietTimer = 0;
  let pending = [];         // sound made while the context wakes up
  // A stretch this long without sound puts the context to sleep: a running
  // AudioContext wakes the machine hundreds of times a second for silence.
  const quietAfter = 1.5;

  function ensureAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    if (!audio) {
      try {
        audio = new Context({ sampleRate: rate, latencyHint: "interactive" });
      } catch (e) {
        audio = new Context();  // the browser resamples our 48 kHz buffers
      }
      gain = audio.createGain();
      gain.gain.value = muted ? 0 : 1;
      gain.connect(audio.destination);
      audio.addEventListener("statechange", updateSoundNote);
      lastSoundEnd = audio.currentTime;
      armQuiet();
    }
    if (audio.state === "suspended" && !quiet && !document.hidden) audio.resume().catch(() => {});
    updateSoundNote();
  }
  function armQuiet() {
    clearTimeout(quietTimer);
    if (!audio) return;
    const left = lastSoundEnd + quietAfter - audio.currentTime;
    quietTimer = setTimeout(() => {
      if (!audio || audio.state !== "running" || quiet) return;
      if (audio.currentTime < lastSoundEnd + quietAfter) { armQuiet(); return; }
      quiet = true;
      audio.suspend().catch(() => {});
    }, Math.max(50, left * 1000 + 20));
  }
  let waking = false;
  function wakeSound() {
    if (!audio || !quiet || waking || document.hidden) return;
    waking = true;
    audio.resume().then(() => {
      waking = false;
      quiet = false;
      flushPending();
      armQuiet();
    }, () => { waking = false; });
  }
  function schedule(buffer, first, made) {
    // Back to back in the show's own time, 50 ms behind the picture as in
    // the window; late or far ahead (a long silence) starts the schedule
    // afresh. Sound made while the context woke up keeps its place against
    // the picture: the wait is taken off its 50 ms.
    const now = audio.currentTime;
    let at = audioBase + (first - sampleBase) / rate;
    if (at < now + 0.005 || at > now + 0.5) {
      audioBase = now + Math.max(0.005, 0.05 - (performance.now() - made) / 1000);
      sampleBase = first;
      at = audioBase;
    }
    const node = audio.createBufferSource();
    node.buffer = buffer;
    node.connect(gain);
    node.start(at);
    lastSoundEnd = Math.max(lastSoundEnd, at + buffer.duration);
    ++whisker.soundScheduled;
  }
  function flushPending() {
    const list = pending;
    pending = [];
    for (const p of list) schedule(p.buffer, p.first, p.made);
  }

  // While sound waits for a gesture the page says so.
  function updateSoundNote() {
    const held = !!audio && audio.state !== "running" && !quiet && !hiddenSuspend;
    const hide = muted || whisker.state === "waiting" || whisker.state === "ended" || !(held || !audio);
    if (hide === $("soundnote").hidden) return;
    $("soundnote").hidden = hide;
    // It changes the controls' size: they are placed anew.
    if (placement) layout();
  }

  document.addEventListener("visibilitychange", () => {
    if (document.hidden) {
      if (audio && audio.state === "running") {
        hiddenSuspend = true;
        audio.suspend().catch(() => {});
      }
      return;
    }
    if (hiddenSuspend) {
      hiddenSuspend = false;
      if (!quiet) audio.resume().catch(() => {});
    }
    const go = Module.whiskerWhenVisible;
    Module.whiskerWhenVisible = null;
    if (go) go();
  });

  // ---- Starting ----
  function start() {
    if (!ready) { startWanted = true; return; }
    if (whisker.state !== "waiting" && whisker.state !== "ended") return;
    $("start").hidden = true;
    $("ended").hidden = true;
    pictures = [];
    frame = null;
    whisker.scene = 0;
    whisker.sceneName = "";
    setAsk(null);
    setState("running");
    if (!$("controls").contains(document.activeElement)) canvas.focus({ preventScroll: true });
    Module.ccall("whisker_run", "number", ["number"], [timeParam()], { async: true }).then(() => {
      setAsk(null, "The show has ended.");
      setState("ended");
      $("ended").hidden = false;
      $("again").focus({ preventScroll: true });
    });
  }

  function gesture() {
    ensureAudio();
    if (whisker.state === "waiting") start();
  }
  $("start").addEventListener("click", gesture);
  $("soundnote").addEventListener("click", (e) => { ensureAudio(); focusShow(e); });
  $("again").addEventListener("click", (e) => { e.stopPropagation(); ensureAudio(); start(); });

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

  // ---- Keys ----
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
    // A key is named by a string: anything else (an array holding a name,
    // an object whose text is one) would be turned into a name on the way.
    else if (m.whisker === "key" && typeof m.key === "string" &&
             (Object.hasOwn(keyCodes, m.key) || lineKeys.includes(m.key))) pressKey(m.key);
  });

  // ---- Before the start ----
  if (reducedMotion) $("motion").hidden = false;
  const autostart = params.get("autostart") === "1" && !reducedMotion;
  if (!autostart) $("start").hidden = false;
  layout();
  updateKeypad();

  function fail(e) { showBlocked("The show could not start: " + e); }

  return {
    instantiateWasm(imports, done) {
      const packed = document.getElementById("wasm");
      let wasm;
      if (packed) {
        // The single file: the wasm travels inside, gzipped (assemble.mjs).
        const bytes = atob(packed.textContent);
        const unpacked = new Uint8Array(bytes.length);
        for (let i = 0; i < bytes.length; ++i) unpacked[i] = bytes.charCodeAt(i);
        wasm = new Response(new Blob([unpacked]).stream().pipeThrough(new DecompressionStream("gzip"))).arrayBuffer()
          .then((w) => WebAssembly.instantiate(w, imports));
      } else {
        // The directory: whisker20.wasm beside this script.
        const url = new URL("whisker20.wasm", thisScript && thisScript.src ? thisScript.src : location.href);
        wasm = fetch(url).then((r) => {
          if (!r.ok) throw new Error(`${url}: ${r.status}`);
          return r.arrayBuffer();
        }).then((w) => WebAssembly.instantiate(w, imports));
      }
      wasm.then((r) => done(r.instance, r.module)).catch((e) => {
        // A policy's refusal says what to allow. The browser may reject the
        // compile before it reports the violation, so know it here too; the
        // violation's own words, with the policy, follow when it comes.
        if (!$("blocked").hidden) return;
        if (e instanceof WebAssembly.CompileError && /Content.Security/i.test(e.message))
          showBlocked("The show cannot run as it should: this page's Content-Security-Policy blocks its " +
                      "WebAssembly (script-src). Allow 'wasm-unsafe-eval' in script-src (to run the show's WebAssembly).");
        else fail(e);
      });
      return {};
    },
    onRuntimeInitialized() {
      ready = true;
      if (autostart || startWanted) start();
    },
    whiskerFrame(ptr, width, height, firstRow, endRow) {
      if (!frame || frame.width !== width || frame.height !== height) fullDraw = true;
      frame = { ptr, width, height };
      if (dirtyTo > dirtyFrom) { dirtyFrom = Math.min(dirtyFrom, firstRow); dirtyTo = Math.max(dirtyTo, endRow); }
      else { dirtyFrom = firstRow; dirtyTo = endRow; }
      // The very first picture at once; the rest at the display's pace.
      if (whisker.firstFrame === null) draw();
      else queueDraw();
    },
    whiskerSoundComing() { wakeSound(); },
    whiskerSound(ptr, count, first) {
      // Before the gesture there is nobody to hear it; in a hidden page the
      // show stands still.
      if (!audio || hiddenSuspend || (audio.state !== "running" && !quiet)) return;
      const buffer = audio.createBuffer(1, count, rate);
      const out = buffer.getChannelData(0), src = Module.HEAP16.subarray(ptr >> 1, (ptr >> 1) + count);
      for (let i = 0; i < count; ++i) out[i] = src[i] / 32768;
      if (audio.state === "running" && !quiet) {
        schedule(buffer, first, performance.now());
        armQuiet();
        return;
      }
      pending.push({ buffer, first, made: performance.now() });
      wakeSound();
    },
    whiskerState(s) { if (whisker.state !== "ended") setState(s); },
    // The show waits for kind ("key", "line", "pager") with prompt, in the
    // scene named; kind "" when that wait is over.
    whiskerAsk(kind, prompt, scene) { setAsk(kind ? { kind, prompt, scene } : null); },
    whiskerSceneBegins(n, name) {
      whisker.scene = n;
      whisker.sceneName = name;
      window.dispatchEvent(new CustomEvent("whisker-scene", { detail: { scene: n, name } }));
      post({ whisker: "scene", scene: n, name });
    },
    whiskerScenePicture(n, ptr, width, height) {
      pictures[n] = { width, height, data: new Uint8ClampedArray(Module.HEAPU8.slice(ptr, ptr + width * height * 4).buffer) };
    },
  };
})();
