// Before the start, and the program: loading its WebAssembly and the
// calls the show makes (Module.whisker*, from web_host.cpp).
if (reducedMotion) $("motion").hidden = false;
// A link to a moment (t=, with the visit's keys=) opens there, paused.
const opensAt = params.has("t") && Number.isFinite(Number(params.get("t"))) ? Math.max(0, Number(params.get("t"))) : null;
const autostart = opensAt === null && params.get("autostart") === "1" && !reducedMotion;
if (!autostart && opensAt === null) $("start").hidden = false;
layout();
updateKeypad();

function fail(e) { showBlocked("The show could not start: " + e); }

const program = {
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
    if (params.has("keys")) Module.ccall("whisker_set_visit", "number", ["string"], [params.get("keys")]);
    if (seekWanted) { const go = seekWanted; seekWanted = null; go(); }
    else if (opensAt !== null) seek(opensAt, true);
    else if (autostart || startWanted) start();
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
  whiskerSceneBegins(n, name, title, seconds) {
    whisker.scene = n;
    whisker.sceneName = name;
    sceneReached(n, name, title, seconds);
    window.dispatchEvent(new CustomEvent("whisker-scene", { detail: { scene: n, name } }));
    post({ whisker: "scene", scene: n, name });
  },
  whiskerSeeked(seconds, paused) { seeked(seconds, paused); },
  whiskerScenePicture(n, ptr, width, height) {
    pictures[n] = { width, height, data: new Uint8ClampedArray(Module.HEAPU8.slice(ptr, ptr + width * height * 4).buffer) };
  },
};
