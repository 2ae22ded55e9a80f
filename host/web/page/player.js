// The player: pause, play and seek to any moment of the visit, the scenes
// as chapters, a link that reopens this very picture, and the media keys.
// The show is rebuilt for a seek by the program itself (web_host.h): the
// page only asks and shows.
let chapters = [];       // chapters[n]: {scene, title, start}, as the visit reached them
let furthest = 0;        // the furthest moment of the visit so far, in seconds
let seekWaiters = [];    // seek() promises, resolved when the picture stands
let sliderHeld = false;  // the slider is being dragged
let playerTimer = 0;

function showTime() { return ready ? Module._whisker_time() : 0; }
function showPaused() { return ready && !!Module._whisker_paused(); }
function chapterAt(t) {
  let c = null;
  for (const ch of chapters) if (ch && ch.start <= t + 1e-9) c = ch;
  return c;
}
function clockText(t) {
  const m = Math.floor(t / 60), s = t - m * 60;
  return `${m}:${s.toFixed(1).padStart(4, "0")}`;
}

function updatePlayer() {
  const t = showTime(), paused = showPaused();
  if (t > furthest) furthest = t;
  const slider = $("timeline"), c = chapterAt(t);
  slider.max = String(Math.max(furthest, 0.1));
  if (!sliderHeld) slider.value = String(t);
  slider.setAttribute("aria-valuetext", `${t.toFixed(1)} seconds${c ? ", " + c.title : ""}`);
  $("clock").textContent = `${clockText(t)} / ${clockText(furthest)}`;
  $("play").textContent = paused ? "play" : "pause";
  $("play").setAttribute("aria-label", paused ? "play" : "pause");
  if (navigator.mediaSession) {
    navigator.mediaSession.playbackState = whisker.state === "ended" ? "none" : paused ? "paused" : "playing";
    try {
      if (navigator.mediaSession.setPositionState && furthest > 0)
        navigator.mediaSession.setPositionState({ duration: furthest, position: Math.min(t, furthest), playbackRate: 1 });
    } catch (e) { /* a position the browser will not take */ }
  }
  // While the show plays, the clock goes on; at rest, nothing runs.
  const moving = !paused && whisker.state === "running";
  if (moving && !playerTimer) playerTimer = setInterval(updatePlayer, 250);
  else if (!moving && playerTimer) { clearInterval(playerTimer); playerTimer = 0; }
}

function sceneReached(n, name, title, start) {
  chapters[n] = { scene: n, title, start };
  const list = $("chapterlist");
  list.textContent = "";
  for (const ch of chapters) {
    if (!ch) continue;
    const o = document.createElement("option");
    o.value = String(ch.start);
    o.label = ch.title;
    list.appendChild(o);
  }
  setMediaMetadata(title);
  updatePlayer();
}

function setMediaMetadata(chapter) {
  if (!navigator.mediaSession || typeof MediaMetadata !== "function") return;
  const icon = document.querySelector("link[rel=icon]");
  navigator.mediaSession.metadata = new MediaMetadata({
    title: "Whisker #20",
    artist: "the intro of a text-art pack",
    album: chapter || "",
    artwork: icon ? [{ src: icon.href, sizes: "16x16", type: "image/svg+xml" }] : [],
  });
}

function pause() {
  if (!ready) return;
  Module._whisker_pause(1);
  stopSound();
  updatePlayer();
  post({ whisker: "paused", time: showTime() });
}
function play() {
  if (!ready) return;
  if (whisker.state === "ended") { seek(0, false); return; }
  ensureAudio();
  Module._whisker_pause(0);
  updatePlayer();
}
// Resolved with the moment shown once its picture stands. `paused`: how
// the show stands then (by default as it stands now).
function seek(seconds, paused) {
  const t = Number(seconds);
  if (!Number.isFinite(t)) return Promise.reject(new TypeError("seek() takes a number of seconds"));
  return new Promise((resolve) => {
    seekWaiters.push(resolve);
    const hold = paused === undefined ? showPaused() || whisker.state === "ended" : !!paused;
    const go = () => {
      stopSound();
      Module._whisker_seek(Math.max(0, t), hold ? 1 : 0);
      if (whisker.state === "waiting" || whisker.state === "ended") start(true);
    };
    if (ready) go(); else seekWanted = go;
  });
}
let seekWanted = null;
function seeked(seconds, paused) {
  const waiters = seekWaiters;
  seekWaiters = [];
  updatePlayer();
  post({ whisker: "seeked", time: seconds, paused });
  for (const w of waiters) w(seconds);
}

// A URL that reopens this moment of this visit: its keys, its colours'
// time of day and the moment (rounded up to the microsecond, so it does
// not fall before the refresh it shows).
function link() {
  const url = new URL(location.href);
  for (const p of ["t", "keys", "time", "autostart"]) url.searchParams.delete(p);
  if (ready) {
    const cs = Module._whisker_time_of_day();
    if (cs >= 0) {
      const h = Math.floor(cs / 360000), m = Math.floor(cs / 6000) % 60, s = Math.floor(cs / 100) % 60, c = cs % 100;
      url.searchParams.set("time", `${pad(h)}:${pad(m)}:${pad(s)}.${pad(c)}`);
    }
    url.searchParams.set("keys", Module.UTF8ToString(Module._whisker_visit()));
  }
  url.searchParams.set("t", String(Math.ceil(showTime() * 1e6) / 1e6));
  return url.href;
}

$("play").addEventListener("click", (e) => {
  if (showPaused() || whisker.state === "ended") play(); else pause();
  focusShow(e);
});
const slider = $("timeline");
slider.addEventListener("input", () => {
  sliderHeld = true;
  const t = Number(slider.value), c = chapterAt(t);
  slider.setAttribute("aria-valuetext", `${t.toFixed(1)} seconds${c ? ", " + c.title : ""}`);
});
slider.addEventListener("change", () => {
  sliderHeld = false;
  seek(Number(slider.value));
});

if (navigator.mediaSession) {
  const handlers = {
    play: () => play(),
    pause: () => pause(),
    seekto: (d) => seek(d.seekTime),
    seekbackward: (d) => seek(showTime() - (d.seekOffset || 5)),
    seekforward: (d) => seek(showTime() + (d.seekOffset || 5)),
  };
  for (const [action, handler] of Object.entries(handlers)) {
    try { navigator.mediaSession.setActionHandler(action, handler); } catch (e) { /* not offered here */ }
  }
  setMediaMetadata("");
}

Object.assign(whisker, { pause, play, seek, link });
Object.defineProperties(whisker, {
  // Virtual seconds of the show, as the picture stands.
  time: { get: showTime, enumerable: true },
  paused: { get: showPaused, enumerable: true },
  // The scenes the visit has reached, in order: {scene, title, start}.
  chapters: { get: () => chapters.filter(Boolean).map((c) => ({ ...c })), enumerable: true },
});
