// The viewer's page-independent logic, run in node without a browser: offer
// session tracking, candidate queueing, pointer mapping onto the picture, and
// the relay reconnection.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { sessionIdOf } from '../../viewer/sdp.js';
import { contentRect, normalisedPoint } from '../../viewer/geometry.js';
import { SignalClient, reconnectDelayMs } from '../../viewer/signalling.js';
import { PeerSession } from '../../viewer/peer.js';

const offer = (sid, version = 2) =>
  `v=0\r\no=- ${sid} ${version} IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000\r\n`;

describe('offer session id', () => {
  for (const [sdp, want] of [
    [offer('4611731400430051336'), '4611731400430051336'],
    ['v=0\no=user 123 9 IN IP6 ::1\n', '123'],
    ['v=0\r\ns=-\r\n', null],
    ['v=0\r\no=- abc 1 IN IP4 1.2.3.4\r\n', null],
    ['v=0\r\no=- 12\r\n', null],
    [undefined, null],
  ]) {
    it(`${JSON.stringify(sdp)?.slice(0, 40)} -> ${want}`, () => assert.equal(sessionIdOf(sdp), want));
  }
});

describe('pointer mapping onto the picture (object-fit: contain)', () => {
  it('letterboxes a wide video in a tall element and pillarboxes a tall one', () => {
    assert.deepEqual(contentRect(1000, 1000, 1920, 1080), { x: 0, y: 218.75, w: 1000, h: 562.5 });
    assert.deepEqual(contentRect(1000, 500, 1000, 1000), { x: 250, y: 0, w: 500, h: 500 });
  });
  // element 1000x1000 showing 1920x1080: picture spans y 218.75 .. 781.25
  for (const [px, py, want] of [
    [0, 218.75, { x: 0, y: 0, inside: true }],
    [1000, 781.25, { x: 1, y: 1, inside: true }],
    [250, 640.625, { x: 0.25, y: 0.75, inside: true }],
    [500, 100, { x: 0.5, y: 0, inside: false }], // on the top bar: clamped
    [-20, 900, { x: 0, y: 1, inside: false }],
  ]) {
    it(`(${px}, ${py}) -> (${want.x}, ${want.y})`, () => {
      const got = normalisedPoint(px, py, 1000, 1000, 1920, 1080);
      assert.ok(Math.abs(got.x - want.x) < 1e-9 && Math.abs(got.y - want.y) < 1e-9, JSON.stringify(got));
      assert.equal(got.inside, want.inside);
    });
  }
  it('has no mapping before the element has a size', () => {
    assert.equal(normalisedPoint(1, 1, 0, 0, 1920, 1080), null);
  });
});

// ---- relay connection with a scripted socket and manual timers -------------

class FakeTimers {
  constructor() { this.t = 0; this.queue = []; this.next = 1; }
  setTimeout(fn, ms) { const id = this.next++; this.queue.push({ id, at: this.t + ms, fn }); return id; }
  clearTimeout(id) { this.queue = this.queue.filter((q) => q.id !== id); }
  now() { return this.t; }
  advance(ms) {
    const end = this.t + ms;
    for (;;) {
      this.queue.sort((a, b) => a.at - b.at);
      const q = this.queue[0];
      if (!q || q.at > end) break;
      this.queue.shift();
      this.t = q.at;
      q.fn();
    }
    this.t = end;
  }
}

function fakeSocketClass(sockets) {
  return class {
    constructor(url) { this.url = url; this.readyState = 0; this.sent = []; sockets.push(this); }
    send(s) { this.sent.push(JSON.parse(s)); }
    close() { this.readyState = 3; }
    open() { this.readyState = 1; this.onopen(); }
    drop(code = 1006) { this.readyState = 3; this.onclose({ code }); }
    receive(obj) { this.onmessage({ data: typeof obj === 'string' ? obj : JSON.stringify(obj) }); }
  };
}

describe('relay connection', () => {
  it('reconnect delays grow 0.5, 1, 2, 4, 8 s and then stay at 10 s', () => {
    assert.deepEqual([0, 1, 2, 3, 4, 5, 9].map(reconnectDelayMs), [500, 1000, 2000, 4000, 8000, 10000, 10000]);
  });

  function client(extra = {}) {
    const sockets = [];
    const timers = new FakeTimers();
    const got = [];
    let joins = 0;
    const c = new SignalClient({
      url: 'ws://127.0.0.1:1/ws', room: 'Team-A', name: 'ann', token: 'k',
      WebSocketImpl: fakeSocketClass(sockets), timers,
      onMessage: (m) => got.push(m), onJoined: () => joins++, ...extra,
    });
    return { c, sockets, timers, got, joins: () => joins };
  }

  it('joins first on every connection, and re-joins after drops with growing delays', () => {
    const { c, sockets, timers, joins } = client();
    c.start();
    sockets[0].open();
    assert.deepEqual(sockets[0].sent, [{ type: 'join', room: 'Team-A', role: 'viewer', name: 'ann', token: 'k' }]);
    // Dropped at once, three times: 0.5 s, 1 s, 2 s.
    const delays = [];
    for (let i = 0; i < 3; i++) {
      sockets.at(-1).drop();
      const before = sockets.length;
      let waited = 0;
      while (sockets.length === before) { timers.advance(100); waited += 100; }
      delays.push(waited);
      sockets.at(-1).open();
      assert.equal(sockets.at(-1).sent[0].type, 'join');
    }
    assert.deepEqual(delays, [500, 1000, 2000]);
    assert.equal(joins(), 4);
    // A connection that stays up resets the back-off.
    timers.advance(3000);
    sockets.at(-1).drop();
    timers.advance(499);
    assert.equal(sockets.length, 4);
    timers.advance(1);
    assert.equal(sockets.length, 5);
  });

  it('delivers JSON objects only, and gives up when the relay refuses the room key', () => {
    const { c, sockets, timers, got } = client();
    c.start();
    sockets[0].open();
    for (const bad of ['not json', '[1]', '"x"', '{"no":"type"}', '{"type":5}']) sockets[0].receive(bad);
    sockets[0].receive({ type: 'offer', sdp: 'x' });
    sockets[0].receive({ type: 'error', reason: 'unauthorized' });
    assert.deepEqual(got.map((m) => m.type), ['offer', 'error']);
    timers.advance(60000);
    assert.equal(sockets.length, 1);
    assert.equal(c.state, 'refused');
  });

  it('stop() ends reconnection', () => {
    const { c, sockets, timers } = client();
    c.start();
    sockets[0].open();
    sockets[0].drop();
    c.stop();
    timers.advance(60000);
    assert.equal(sockets.length, 1);
  });
});

// ---- answering offers with a scripted RTCPeerConnection --------------------

function fakePeerClass(peers) {
  return class {
    constructor() {
      this.remoteDescription = null;
      this.localDescription = null;
      this.signalingState = 'stable';
      this.connectionState = 'new';
      this.iceConnectionState = 'new';
      this.added = [];
      this.closed = false;
      this.failNextRemote = false;
      peers.push(this);
    }
    async setRemoteDescription(d) {
      if (this.failNextRemote) { this.failNextRemote = false; throw new Error('refused'); }
      this.remoteDescription = d;
      this.signalingState = 'have-remote-offer';
    }
    async createAnswer() { return { type: 'answer', sdp: `answer-to-${sessionIdOf(this.remoteDescription.sdp)}` }; }
    async setLocalDescription(d) { this.localDescription = d; this.signalingState = 'stable'; }
    async addIceCandidate(c) { this.added.push(c.candidate); }
    close() { this.closed = true; this.signalingState = 'closed'; this.connectionState = 'closed'; }
  };
}

describe('answering offers', () => {
  function session() {
    const peers = [];
    const sent = [];
    const s = new PeerSession({
      RTCPeerConnectionImpl: fakePeerClass(peers),
      sendSignal: (m) => sent.push(m), log: () => {}, onTrack: () => {}, onDataChannel: () => {},
      onPeerState: () => {}, onTimeline: () => {},
    });
    const settle = () => s.chain;
    return { s, peers, sent, settle };
  }
  const cand = (n) => ({ candidate: `candidate:${n} 1 udp 1 127.0.0.1 ${n} typ host`, sdpMid: 'video0', sdpMLineIndex: 0 });

  it('answers a renegotiation of the same session on the same connection, a new session on a fresh one', async () => {
    const { s, peers, sent, settle } = session();
    s.handleOffer(offer('111', 2));
    s.handleOffer(offer('111', 3));
    await settle();
    assert.equal(peers.length, 1);
    s.handleOffer(offer('222', 2));
    await settle();
    assert.equal(peers.length, 2);
    assert.ok(peers[0].closed && !peers[1].closed);
    assert.deepEqual(sent.map((m) => [m.type, m.sdp]),
      [['answer', 'answer-to-111'], ['answer', 'answer-to-111'], ['answer', 'answer-to-222']]);
    assert.equal(s.sessionId, '222');
  });

  it('queues candidates until the offer is applied and drops those of an older session', async () => {
    const { s, peers, settle } = session();
    s.handleCandidate(cand(1)); // before any offer: belongs to no session we will answer
    s.handleOffer(offer('111'));
    s.handleCandidate(cand(2));
    s.handleCandidate(cand(3));
    await settle();
    assert.deepEqual(peers[0].added.map((c) => c.split(' ')[0]), ['candidate:2', 'candidate:3']);
  });

  it('starts a fresh connection after a silent close, and when the old one refuses the offer', async () => {
    const { s, peers, sent, settle } = session();
    s.handleOffer(offer('111'));
    await settle();
    s.closeSilently();
    assert.ok(peers[0].closed);
    assert.equal(sent.length, 1, 'closing tells nobody');
    s.handleOffer(offer('111', 3));
    await settle();
    assert.equal(peers.length, 2);
    peers[1].failNextRemote = true;
    s.handleOffer(offer('111', 4));
    await settle();
    assert.equal(peers.length, 3);
    assert.equal(sent.at(-1).sdp, 'answer-to-111');
  });
});
