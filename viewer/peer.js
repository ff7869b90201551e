// The viewer's side of the peer connection. The host always offers and the
// viewer answers. An offer from a new host session (a new session id on its
// "o=" line) gets a fresh RTCPeerConnection: a rebuilt host peer cannot be
// answered on the old one. A renegotiation of the same session is answered on
// the existing connection, so the picture and the data channels carry on.
import { sessionIdOf, videoCodecsOf } from './sdp.js';

// Ask the host for a fresh offer this long after our connection failed, in
// case the host did not notice by itself.
const FAILED_RENEGOTIATE_MS = 1000;

export class PeerSession {
  // opts: { sendSignal(obj), log(text), onTrack(stream), onDataChannel(dc),
  //         onPeerState(), onTimeline(name), rtcConfig?, RTCPeerConnectionImpl? }
  constructor(opts) {
    this.opts = opts;
    this.Impl = opts.RTCPeerConnectionImpl || globalThis.RTCPeerConnection;
    this.pc = null;
    this.sessionId = null;
    this.generation = 0;
    this.pendingCandidates = [];
    this.chain = Promise.resolve();
    this.offersAnswered = 0;
    this.failTimer = null;
  }

  // Both handlers run one at a time in arrival order, so a candidate is never
  // applied to a connection whose offer is still being processed.
  handleOffer(sdp) {
    this.#enqueue(() => this.#answer(sdp));
  }

  handleCandidate(c) {
    this.#enqueue(() => this.#addCandidate(c));
  }

  // Closes the current connection without telling the host (the host sees the
  // transport die and rebuilds its side).
  closeSilently() {
    this.#dropPeer();
    this.opts.onPeerState();
  }

  get connectionState() {
    return this.pc ? this.pc.connectionState : 'none';
  }

  get iceState() {
    return this.pc ? this.pc.iceConnectionState : 'none';
  }

  #enqueue(step) {
    this.chain = this.chain.then(step).catch((e) => this.opts.log(`peer: ${e && e.message ? e.message : e}`));
  }

  async #answer(sdp) {
    const sid = sessionIdOf(sdp);
    const reusable = this.pc && sid !== null && sid === this.sessionId &&
      this.pc.signalingState !== 'closed' && this.pc.connectionState !== 'failed';
    this.opts.onTimeline('offerReceived');
    this.opts.log(`offer session=${sid} ${reusable ? 'renegotiation' : 'new session'} codecs=${videoCodecsOf(sdp).join(',')}`);
    if (!reusable) this.#newPeer(sid);
    try {
      await this.#applyOffer(sdp);
    } catch (e) {
      if (!reusable) throw e;
      // The existing connection refused the offer: start over on a fresh one.
      this.opts.log(`renegotiation failed (${e.message}); starting a fresh connection`);
      this.#newPeer(sid);
      await this.#applyOffer(sdp);
    }
  }

  async #applyOffer(sdp) {
    const pc = this.pc;
    await pc.setRemoteDescription({ type: 'offer', sdp });
    const queued = this.pendingCandidates;
    this.pendingCandidates = [];
    for (const c of queued) await this.#apply(pc, c);
    const answer = await pc.createAnswer();
    await pc.setLocalDescription(answer);
    if (pc !== this.pc) return;
    this.opts.sendSignal({ type: 'answer', sdp: pc.localDescription.sdp });
    this.offersAnswered++;
    this.opts.onTimeline('answerSent');
  }

  async #addCandidate(c) {
    if (!this.pc || !this.pc.remoteDescription) {
      this.pendingCandidates.push(c);
      return;
    }
    await this.#apply(this.pc, c);
  }

  async #apply(pc, c) {
    try {
      await pc.addIceCandidate(c);
    } catch (e) {
      this.opts.log(`add candidate error: ${e.message}`);
    }
  }

  #newPeer(sid) {
    this.#dropPeer();
    // Candidates received before this session's offer belong to an older one.
    this.pendingCandidates = [];
    const gen = ++this.generation;
    const pc = new this.Impl(this.opts.rtcConfig || {});
    this.pc = pc;
    this.sessionId = sid;
    this.opts.onTimeline('peerCreated');
    pc.onicecandidate = (ev) => {
      if (gen !== this.generation || !ev.candidate || !ev.candidate.candidate) return;
      const { candidate, sdpMid, sdpMLineIndex } = ev.candidate;
      this.opts.sendSignal({ type: 'ice', candidate: { candidate, sdpMid, sdpMLineIndex } });
    };
    pc.ontrack = (ev) => {
      if (gen !== this.generation) return;
      this.opts.onTrack(ev.streams && ev.streams[0] ? ev.streams[0] : new MediaStream([ev.track]));
    };
    pc.ondatachannel = (ev) => {
      if (gen !== this.generation) return;
      this.opts.onDataChannel(ev.channel);
    };
    let connected = false;
    const stateChanged = () => {
      if (gen !== this.generation) return;
      if (!connected && (pc.iceConnectionState === 'connected' || pc.iceConnectionState === 'completed')) {
        connected = true;
        this.opts.onTimeline('iceConnected');
      }
      if (pc.connectionState === 'failed') this.#scheduleFailedRenegotiate(gen);
      this.opts.onPeerState();
    };
    pc.oniceconnectionstatechange = stateChanged;
    pc.onconnectionstatechange = stateChanged;
    pc.onsignalingstatechange = stateChanged;
    this.opts.onPeerState();
  }

  #scheduleFailedRenegotiate(gen) {
    if (this.failTimer) return;
    this.failTimer = setTimeout(() => {
      this.failTimer = null;
      if (gen === this.generation && this.pc && this.pc.connectionState === 'failed') {
        this.opts.log('connection failed; asking the host for a fresh offer');
        this.opts.sendSignal({ type: 'renegotiate' });
      }
    }, FAILED_RENEGOTIATE_MS);
  }

  #dropPeer() {
    if (this.failTimer) clearTimeout(this.failTimer);
    this.failTimer = null;
    const old = this.pc;
    this.pc = null;
    this.sessionId = null;
    this.generation++;
    if (old) {
      old.onicecandidate = old.ontrack = old.ondatachannel = null;
      old.oniceconnectionstatechange = old.onconnectionstatechange = old.onsignalingstatechange = null;
      try { old.close(); } catch { /* already closed */ }
    }
  }
}
