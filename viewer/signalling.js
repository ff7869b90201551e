// The viewer's WebSocket to the relay: joins the room as a viewer, delivers
// every JSON object received, and reconnects with growing delays when the
// socket closes.

// Delay before reconnection attempt n (0-based): 0.5 s, 1 s, 2 s, 4 s, 8 s,
// then 10 s for every further attempt.
export function reconnectDelayMs(attempt) {
  const steps = [500, 1000, 2000, 4000, 8000];
  return attempt < steps.length ? steps[attempt] : 10000;
}

// A connection counts as healthy (and resets the back-off) only after it has
// stayed open this long, so a server that accepts and drops at once is not
// hammered every half second.
const HEALTHY_AFTER_MS = 3000;

// Default relay address: the /ws endpoint of the server that served the page.
export function defaultSignalUrl(loc) {
  const scheme = loc.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${loc.host}/ws`;
}

export class SignalClient {
  // opts: { url, room, name?, token?, onMessage(msg), onState(state, detail),
  //         onJoined(), timers? ({setTimeout, clearTimeout, now}) }
  constructor(opts) {
    this.opts = opts;
    this.timers = opts.timers || { setTimeout: (f, ms) => setTimeout(f, ms), clearTimeout: (h) => clearTimeout(h), now: () => Date.now() };
    this.ws = null;
    this.attempt = 0;
    this.retryTimer = null;
    this.healthyTimer = null;
    this.stopped = true;
    this.state = 'idle';
    this.WebSocketImpl = opts.WebSocketImpl || globalThis.WebSocket;
  }

  start() {
    this.stopped = false;
    this.attempt = 0;
    this.#open();
  }

  // Closes for good: no reconnection.
  stop() {
    this.stopped = true;
    this.#clearTimers();
    if (this.ws) {
      const ws = this.ws;
      this.ws = null;
      ws.onopen = ws.onclose = ws.onerror = ws.onmessage = null;
      try { ws.close(1000, 'bye'); } catch { /* already closed */ }
    }
    this.#setState('idle');
  }

  // Sends one message; returns false when the socket is not open.
  send(obj) {
    if (!this.ws || this.ws.readyState !== 1) return false;
    this.ws.send(JSON.stringify(obj));
    return true;
  }

  get connected() {
    return this.state === 'joined';
  }

  #open() {
    this.#clearTimers();
    this.#setState('connecting', this.opts.url);
    let ws;
    try {
      ws = new this.WebSocketImpl(this.opts.url);
    } catch (e) {
      this.#setState('error', String(e && e.message ? e.message : e));
      this.#scheduleReconnect();
      return;
    }
    this.ws = ws;
    ws.onopen = () => {
      const join = { type: 'join', room: this.opts.room, role: 'viewer' };
      if (this.opts.name) join.name = this.opts.name;
      if (this.opts.token) join.token = this.opts.token;
      ws.send(JSON.stringify(join));
      this.#setState('joined');
      this.healthyTimer = this.timers.setTimeout(() => { this.attempt = 0; }, HEALTHY_AFTER_MS);
      if (this.opts.onJoined) this.opts.onJoined();
    };
    ws.onmessage = (ev) => {
      if (typeof ev.data !== 'string') return;
      let msg;
      try { msg = JSON.parse(ev.data); } catch { return; }
      if (!msg || typeof msg !== 'object' || Array.isArray(msg) || typeof msg.type !== 'string') return;
      if (msg.type === 'error' && msg.reason === 'unauthorized') {
        // Retrying with the same key cannot succeed.
        this.opts.onMessage(msg);
        this.stop();
        this.#setState('refused', 'the relay refused the room key');
        return;
      }
      this.opts.onMessage(msg);
    };
    ws.onerror = () => { /* onclose follows and carries the outcome */ };
    ws.onclose = (ev) => {
      if (this.ws !== ws) return;
      this.ws = null;
      if (this.stopped) return;
      this.#setState('closed', `code ${ev.code}`);
      this.#scheduleReconnect();
    };
  }

  #scheduleReconnect() {
    if (this.stopped) return;
    this.#clearTimers();
    const delay = reconnectDelayMs(this.attempt++);
    this.#setState('waiting', delay);
    this.retryTimer = this.timers.setTimeout(() => {
      this.retryTimer = null;
      if (!this.stopped) this.#open();
    }, delay);
  }

  #clearTimers() {
    if (this.retryTimer) this.timers.clearTimeout(this.retryTimer);
    if (this.healthyTimer) this.timers.clearTimeout(this.healthyTimer);
    this.retryTimer = this.healthyTimer = null;
  }

  #setState(state, detail) {
    this.state = state;
    if (this.opts.onState) this.opts.onState(state, detail);
  }
}
