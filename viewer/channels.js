// The two data channels that the host creates: "control" (unordered, late
// messages dropped) for pointer moves and their echoes, and
// "control_reliable" (ordered, reliable) for everything that must arrive.
// Requests that want an acknowledgement carry a "req" counter.

export const LABELS = ['control', 'control_reliable'];

export class ChannelSet {
  // opts: { onMessage(label, msg), onState(label, state), onOpen(label), log(text) }
  constructor(opts) {
    this.opts = opts;
    this.channels = { control: null, control_reliable: null };
    this.nextReq = 1;
  }

  // Takes a channel that the host created; channels with other labels are
  // closed (the host does not use them).
  attach(dc) {
    if (!LABELS.includes(dc.label)) {
      this.opts.log(`ignoring data channel "${dc.label}"`);
      return;
    }
    const label = dc.label;
    const old = this.channels[label];
    if (old && old !== dc) this.#detach(old);
    this.channels[label] = dc;
    // A channel may already be open when it is handed over, and still fire
    // its open event afterwards: report the opening once.
    let opened = false;
    const open = () => {
      if (opened || this.channels[label] !== dc || dc.readyState !== 'open') return;
      opened = true;
      this.opts.onState(label, dc.readyState);
      this.opts.onOpen(label);
    };
    dc.onopen = open;
    dc.onclose = () => {
      if (this.channels[label] === dc) this.opts.onState(label, dc.readyState);
    };
    dc.onclosing = dc.onclose;
    dc.onerror = () => {};
    dc.onmessage = (ev) => {
      if (this.channels[label] !== dc || typeof ev.data !== 'string') return;
      let msg;
      try { msg = JSON.parse(ev.data); } catch { return; }
      if (!msg || typeof msg !== 'object' || Array.isArray(msg) || typeof msg.type !== 'string') return;
      this.opts.onMessage(label, msg);
    };
    this.opts.onState(label, dc.readyState);
    open();
  }

  // Forgets every channel (their connection is gone).
  reset() {
    for (const label of LABELS) {
      if (this.channels[label]) this.#detach(this.channels[label]);
      this.channels[label] = null;
      this.opts.onState(label, 'none');
    }
  }

  state(label) {
    const dc = this.channels[label];
    return dc ? dc.readyState : 'none';
  }

  isOpen(label) {
    return this.state(label) === 'open';
  }

  info(label) {
    const dc = this.channels[label];
    if (!dc) return null;
    return { label: dc.label, readyState: dc.readyState, ordered: dc.ordered,
      maxPacketLifeTime: dc.maxPacketLifeTime, maxRetransmits: dc.maxRetransmits,
      negotiated: dc.negotiated, id: dc.id, protocol: dc.protocol };
  }

  // Sends one JSON object; false when that channel is not open.
  send(label, obj) {
    const dc = this.channels[label];
    if (!dc || dc.readyState !== 'open') return false;
    dc.send(JSON.stringify(obj));
    return true;
  }

  // Sends a request on "control_reliable" with a fresh "req" tag; returns the
  // tag, or null when the channel is not open.
  request(obj) {
    const req = this.nextReq++;
    return this.send('control_reliable', { ...obj, req }) ? req : null;
  }

  #detach(dc) {
    dc.onopen = dc.onclose = dc.onclosing = dc.onerror = dc.onmessage = null;
  }
}
