// Pointer and keyboard over the video, sent to the host while remote control
// is on. Moves are coalesced to one per animation frame and go on the
// unordered channel; buttons, wheel and keys go on the reliable channel,
// because a lost press or release would leave a button or key stuck.
import { normalisedPoint, wheelPixels } from './geometry.js';

export class InputCapture {
  // stage: focusable element that receives the events; video: the <video>.
  // send(kind, obj): kind 'move' (latest-wins) or 'event' (must arrive).
  constructor(stage, video, send) {
    this.stage = stage;
    this.video = video;
    this.send = send;
    this.enabled = false;
    this.pendingMove = null;
    this.frameRequested = false;
    this.buttonsDown = new Set();
    this.keysDown = new Map();
    this.lastPoint = { x: 0.5, y: 0.5 };
    this.#listen();
  }

  setEnabled(on) {
    if (this.enabled && !on) this.releaseAll();
    this.enabled = on;
    this.stage.classList.toggle('controlling', on);
  }

  // Lets go of every button and key the host believes held.
  releaseAll() {
    for (const button of this.buttonsDown) {
      this.send('event', { type: 'mouseUp', button, x: this.lastPoint.x, y: this.lastPoint.y });
    }
    this.buttonsDown.clear();
    for (const [code, mods] of this.keysDown) this.send('event', { type: 'keyUp', code, mods });
    this.keysDown.clear();
  }

  #point(ev) {
    const r = this.video.getBoundingClientRect();
    return normalisedPoint(ev.clientX - r.left, ev.clientY - r.top, r.width, r.height,
      this.video.videoWidth, this.video.videoHeight);
  }

  #listen() {
    const s = this.stage;
    s.addEventListener('pointermove', (ev) => {
      if (!this.enabled) return;
      const p = this.#point(ev);
      if (!p) return;
      this.lastPoint = p;
      this.pendingMove = p;
      if (!this.frameRequested) {
        this.frameRequested = true;
        requestAnimationFrame(() => this.#flushMove());
      }
    });
    s.addEventListener('pointerdown', (ev) => {
      s.focus({ preventScroll: true });
      if (!this.enabled) return;
      const p = this.#point(ev);
      if (!p || !p.inside) return;
      ev.preventDefault();
      try { s.setPointerCapture(ev.pointerId); } catch { /* synthetic pointer */ }
      this.lastPoint = p;
      this.pendingMove = null; // the press carries the newest position
      this.buttonsDown.add(ev.button);
      this.send('event', { type: 'mouseDown', button: ev.button, x: p.x, y: p.y });
    });
    s.addEventListener('pointerup', (ev) => {
      if (!this.enabled || !this.buttonsDown.has(ev.button)) return;
      const p = this.#point(ev) || this.lastPoint;
      ev.preventDefault();
      this.lastPoint = p;
      this.pendingMove = null;
      this.buttonsDown.delete(ev.button);
      this.send('event', { type: 'mouseUp', button: ev.button, x: p.x, y: p.y });
    });
    s.addEventListener('contextmenu', (ev) => { if (this.enabled) ev.preventDefault(); });
    s.addEventListener('wheel', (ev) => {
      if (!this.enabled) return;
      ev.preventDefault();
      const { dx, dy } = wheelPixels(ev, window.innerHeight);
      if (dx || dy) this.send('event', { type: 'wheel', dx, dy });
    }, { passive: false });
    s.addEventListener('keydown', (ev) => {
      if (!this.enabled) return;
      ev.preventDefault();
      const mods = modsOf(ev);
      this.keysDown.set(ev.code, mods);
      this.send('event', { type: 'keyDown', code: ev.code, mods });
    });
    s.addEventListener('keyup', (ev) => {
      if (!this.enabled) return;
      ev.preventDefault();
      this.keysDown.delete(ev.code);
      this.send('event', { type: 'keyUp', code: ev.code, mods: modsOf(ev) });
    });
    s.addEventListener('blur', () => this.releaseAll());
  }

  #flushMove() {
    this.frameRequested = false;
    const p = this.pendingMove;
    this.pendingMove = null;
    if (!p || !this.enabled) return;
    this.send('move', { type: 'mouseMove', x: p.x, y: p.y, timestamp: Date.now() });
  }
}

function modsOf(ev) {
  return { shift: ev.shiftKey, ctrl: ev.ctrlKey, alt: ev.altKey, meta: ev.metaKey };
}
