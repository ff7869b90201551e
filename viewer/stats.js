// Figures of the received video, read from the connection's statistics.

// { framesDecoded, codec (mimeType), width, height, fps, bytesReceived } of the
// inbound video stream, or null when there is none yet.
export async function inboundVideo(pc) {
  if (!pc || pc.signalingState === 'closed') return null;
  let report;
  try {
    report = await pc.getStats();
  } catch {
    return null;
  }
  let inbound = null;
  report.forEach((s) => {
    if (s.type === 'inbound-rtp' && (s.kind === 'video' || s.mediaType === 'video')) inbound = s;
  });
  if (!inbound) return null;
  const codec = inbound.codecId ? report.get(inbound.codecId) : null;
  return {
    framesDecoded: inbound.framesDecoded || 0,
    codec: codec ? codec.mimeType : null,
    width: inbound.frameWidth || 0,
    height: inbound.frameHeight || 0,
    fps: inbound.framesPerSecond || 0,
    bytesReceived: inbound.bytesReceived || 0,
    jitterBufferDelay: inbound.jitterBufferEmittedCount
      ? (inbound.jitterBufferDelay / inbound.jitterBufferEmittedCount) * 1000 : null,
  };
}

// Round-trip times of pointer moves: the time a "mouseMove" was sent is
// remembered by its coordinates and matched when its "ptr" echo returns.
export class PointerLatency {
  constructor(limit = 512) {
    this.limit = limit;
    this.sent = new Map();
    this.samples = [];
    this.last = null;
  }

  noteSent(x, y, at) {
    this.sent.set(`${x},${y}`, at);
    if (this.sent.size > this.limit) this.sent.delete(this.sent.keys().next().value);
  }

  // Returns the round trip in ms, or null when the echo matches no send.
  noteEcho(msg, at) {
    const key = `${msg.x},${msg.y}`;
    const t0 = this.sent.get(key);
    if (t0 === undefined) return null;
    this.sent.delete(key);
    const rtt = at - t0;
    this.last = rtt;
    this.samples.push(rtt);
    if (this.samples.length > 100) this.samples.shift();
    return rtt;
  }

  median() {
    if (!this.samples.length) return null;
    const s = [...this.samples].sort((a, b) => a - b);
    return s[Math.floor(s.length / 2)];
  }
}
