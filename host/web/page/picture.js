// The picture and where things stand: the sharp canvas, drawn at the
// display's pace from the rows that changed; the picture's place beside
// the controls and their fading over it.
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

