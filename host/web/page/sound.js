// The show's sound through WebAudio: 50 ms behind the picture, asleep
// over a silence, still while the page is hidden.
let audio = null, gain = null, audioBase = 0, sampleBase = 0;
let quiet = false;        // the page suspended the context over a silence
let hiddenSuspend = false;
let lastSoundEnd = 0;     // audio time at which the last scheduled sound ends
let quietTimer = 0;
let pending = [];         // sound made while the context wakes up
let playing = new Set();  // the stretches handed to WebAudio that have not ended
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
  playing.add(node);
  node.onended = () => playing.delete(node);
  lastSoundEnd = Math.max(lastSoundEnd, at + buffer.duration);
  ++whisker.soundScheduled;
}
// A pause or a seek: what was to sound from here on is not heard, and the
// next sound starts the schedule afresh.
function stopSound() {
  for (const node of playing) {
    try { node.stop(); } catch (e) { /* not started yet */ }
  }
  playing.clear();
  pending = [];
  audioBase = 0;
  sampleBase = 0;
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

