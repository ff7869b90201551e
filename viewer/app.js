// The browser viewer: joins a room on the relay, answers the host's offers,
// shows the host's screen and, once authorized with the host's PIN, drives its
// pointer and keyboard over the data channels.
import { SignalClient, defaultSignalUrl } from './signalling.js';
import { PeerSession } from './peer.js';
import { ChannelSet, LABELS } from './channels.js';
import { InputCapture } from './input.js';
import { inboundVideo, PointerLatency } from './stats.js';
import { LogView } from './log.js';
import { ChatView, REACTIONS, reactionEmoji } from './chat.js';

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const MAX_RECORDS = 50000;

const ui = {
  form: $('connect-form'), room: $('room'), connect: $('connect'), status: $('status'),
  stage: $('stage'), video: $('video'), placeholder: $('placeholder'), badge: $('control-badge'),
  authForm: $('auth-form'), pin: $('pin'), authState: $('auth-state'),
  controlToggle: $('control-toggle'), controlState: $('control-state'),
  quality: $('quality'), codec: $('codec'), display: $('display'),
  figVideo: $('fig-video'), figHost: $('fig-host'), figPtr: $('fig-ptr'), figSys: $('fig-sys'),
  chatForm: $('chat-form'), chatInput: $('chat-input'), reactions: $('reactions'),
};

const log = new LogView($('log'), $('log-verbose'));
const viewerName = params.get('name') || '';
const chat = new ChatView($('chat-log'), () => [viewerName || 'viewer']);
const roomKey = params.get('token') || '';
if (params.has('token')) {
  // The relay's room key is a secret: keep it out of the address bar and history.
  const u = new URL(location.href);
  u.searchParams.delete('token');
  history.replaceState(null, '', u);
}
const signalUrl = params.get('signal') || defaultSignalUrl(location);

// What the page knows, also read by the test hook below.
const state = {
  messages: [], // { label, at, msg } per data-channel message received
  signals: [], // every signalling message received, parsed
  timeline: [], // { name, at, wall, generation }
  authed: false,
  controlEnabled: false,
  wantControl: false,
  acceptedPin: null, // kept in memory only, to authorize again after the channels are re-created
  displayInfo: null,
  hostStats: null,
  videoStats: null,
};

let signal = null;
const latency = new PointerLatency();

function record(list, item) {
  list.push(item);
  if (list.length > MAX_RECORDS) list.splice(0, list.length - MAX_RECORDS);
}

function mark(name) {
  state.timeline.push({ name, at: performance.now(), wall: Date.now(), generation: peer.generation });
  if (state.timeline.length > 1000) state.timeline.shift();
}

// ---- peer connection and data channels -----------------------------------

const channels = new ChannelSet({
  log: (t) => log.add('note', 'dc', t),
  onState: (label, st) => {
    $(`dc-${label}`).dataset.state = st;
    $(`dc-${label}`).title = `${label}: ${st}`;
    if (label === 'control_reliable' && st !== 'open') setControl(false, false);
  },
  onOpen: (label) => {
    log.add('note', label, 'open');
    if (label === 'control_reliable') {
      // The host forgets the authorization whenever its channels are re-created.
      state.authed = false;
      setControl(false, false);
      renderAuth();
      if (state.acceptedPin) channels.request({ type: 'auth', token: state.acceptedPin });
    }
  },
  onMessage: (label, msg) => {
    const at = performance.now();
    record(state.messages, { label, at, msg });
    log.add('in', label, msg);
    onControlMessage(label, msg, at);
  },
});

const peer = new PeerSession({
  sendSignal: (m) => sendSignal(m),
  log: (t) => log.add('note', 'pc', t),
  onTrack: (stream) => showStream(stream),
  onDataChannel: (dc) => channels.attach(dc),
  onPeerState: () => renderStatus(),
  onTimeline: (name) => {
    if (name === 'peerCreated') {
      channels.reset();
      state.videoStats = null;
    }
    mark(name);
  },
});

function showStream(stream) {
  const gen = peer.generation;
  ui.video.srcObject = stream;
  ui.video.play().catch(() => { /* autoplay of a muted video is allowed */ });
  const first = () => {
    if (gen !== peer.generation) return;
    mark('firstFrame');
    ui.placeholder.hidden = true;
  };
  if ('requestVideoFrameCallback' in ui.video) ui.video.requestVideoFrameCallback(first);
  else ui.video.addEventListener('loadeddata', first, { once: true });
}

// ---- signalling ------------------------------------------------------------

function sendSignal(msg) {
  if (!signal) return false;
  const ok = signal.send(msg);
  if (ok) log.add('out', 'sig', msg);
  return ok;
}

function renegotiate() {
  if (sendSignal({ type: 'renegotiate' })) mark('renegotiateSent');
}

function onSignal(msg) {
  record(state.signals, msg);
  log.add('in', 'sig', msg);
  switch (msg.type) {
    case 'offer':
      if (typeof msg.sdp === 'string') peer.handleOffer(msg.sdp);
      break;
    case 'ice': {
      const c = msg.candidate;
      if (c && typeof c === 'object' && typeof c.candidate === 'string') {
        peer.handleCandidate({
          candidate: c.candidate,
          sdpMid: typeof c.sdpMid === 'string' ? c.sdpMid : null,
          sdpMLineIndex: Number.isInteger(c.sdpMLineIndex) ? c.sdpMLineIndex : 0,
        });
      }
      break;
    }
    case 'chat_broadcast':
      chat.addMessage(msg.from, typeof msg.text === 'string' ? msg.text : '', msg.ts, false);
      break;
    case 'reaction_broadcast':
      chat.addMessage(msg.from, reactionEmoji(msg.reaction), Date.now(), true);
      break;
    case 'error':
      setStatus(`Relay error: ${typeof msg.reason === 'string' ? msg.reason : 'unknown'}`, 'bad');
      break;
    default:
      break;
  }
}

let signalState = 'idle';

function connect(room) {
  disconnect();
  signal = new SignalClient({
    url: signalUrl, room, name: viewerName, token: roomKey,
    onMessage: onSignal,
    onState: (st, detail) => {
      signalState = st;
      if (st === 'waiting') log.add('note', 'sig', `reconnecting in ${(detail / 1000).toFixed(1)} s`);
      else if (st !== 'joined') log.add('note', 'sig', `${st}${detail !== undefined ? ` (${detail})` : ''}`);
      renderStatus();
    },
    onJoined: () => {
      log.add('out', 'sig', { type: 'join', room, role: 'viewer', ...(viewerName ? { name: viewerName } : {}), ...(roomKey ? { token: roomKey } : {}) });
      // A viewer that arrives (or comes back) asks for an offer of its own.
      renegotiate();
    },
  });
  signal.start();
  ui.connect.textContent = 'Disconnect';
  const u = new URL(location.href);
  u.searchParams.set('room', room);
  history.replaceState(null, '', u);
}

function disconnect() {
  if (signal) signal.stop();
  signal = null;
  signalState = 'idle';
  peer.closeSilently();
  channels.reset();
  ui.connect.textContent = 'Connect';
  ui.placeholder.hidden = false;
  ui.video.srcObject = null;
  renderStatus();
}

// ---- control messages ------------------------------------------------------

function onControlMessage(label, msg, at) {
  switch (msg.type) {
    case 'auth':
      state.authed = msg.ok === true;
      if (state.authed) {
        state.acceptedPin = state.pendingPin ?? state.acceptedPin;
        if (state.wantControl && !state.controlEnabled) channels.request({ type: 'control', enable: true });
      } else {
        state.acceptedPin = null;
      }
      state.pendingPin = undefined;
      renderAuth(msg.ok === true ? null : 'Wrong PIN');
      break;
    case 'control_state':
      setControl(msg.enabled === true, true);
      break;
    case 'permission_required':
      ui.controlState.textContent = `The host lacks the ${msg.permission} permission`;
      ui.controlState.className = 'hint bad';
      break;
    case 'display_info':
      state.displayInfo = { count: msg.count, current: msg.current };
      renderDisplays();
      break;
    case 'host_stats':
      state.hostStats = msg;
      break;
    case 'ptr': {
      const rtt = latency.noteEcho(msg, at);
      if (rtt === null && typeof msg.hostTimestamp === 'number' && typeof msg.inputLatency === 'number') {
        // Not one of ours in the table: the send time is hostTimestamp - inputLatency.
        latency.last = Date.now() - (msg.hostTimestamp - msg.inputLatency);
      }
      break;
    }
    default:
      break;
  }
}

function setControl(enabled, fromHost) {
  const was = state.controlEnabled;
  state.controlEnabled = enabled;
  input.setEnabled(enabled);
  ui.badge.hidden = !enabled;
  if (fromHost && !enabled && was && state.wantControl) {
    // The host ended control (its user withdrew it): do not re-enable silently.
    state.wantControl = false;
    ui.controlToggle.checked = false;
  }
  if (fromHost && !enabled && !was && state.wantControl) {
    ui.controlToggle.checked = false;
    state.wantControl = false;
    ui.controlState.textContent = state.authed ? 'The host did not allow control' : 'Authorize with the PIN first';
    ui.controlState.className = 'hint bad';
    return;
  }
  ui.controlState.textContent = enabled ? 'Control is on' : 'Control is off';
  ui.controlState.className = enabled ? 'hint ok' : 'hint';
}

const input = new InputCapture(ui.stage, ui.video, (kind, msg) => {
  if (kind === 'move') {
    const label = channels.isOpen('control') ? 'control' : 'control_reliable';
    if (channels.send(label, msg)) latency.noteSent(msg.x, msg.y, performance.now());
  } else {
    channels.send('control_reliable', msg);
  }
});

// ---- rendering -------------------------------------------------------------

function setStatus(text, cls) {
  ui.status.textContent = text;
  ui.status.className = `status ${cls || ''}`;
}

function renderStatus() {
  const pcState = peer.connectionState;
  if (!signal) return setStatus('Not connected');
  if (signalState === 'refused') return setStatus('The relay refused this room key', 'bad');
  if (signalState !== 'joined') return setStatus(`Relay: ${signalState === 'waiting' ? 'reconnecting…' : signalState}`, 'warn');
  if (pcState === 'none') return setStatus('Joined; waiting for the host…', 'warn');
  if (pcState === 'connected') return setStatus(`Connected (ICE ${peer.iceState})`, 'ok');
  if (pcState === 'failed' || pcState === 'closed') return setStatus(`Connection ${pcState}; waiting for the host…`, 'bad');
  return setStatus(`Connecting (ICE ${peer.iceState})…`, 'warn');
}

function renderAuth(error) {
  ui.authState.textContent = state.authed ? 'Authorized' : error || 'Not authorized';
  ui.authState.className = state.authed ? 'hint ok' : error ? 'hint bad' : 'hint';
}

function renderDisplays() {
  const info = state.displayInfo;
  const count = Number.isInteger(info.count) && info.count > 0 ? Math.min(info.count, 64) : 1;
  ui.display.replaceChildren();
  for (let i = 0; i < count; i++) {
    const o = document.createElement('option');
    o.value = String(i);
    o.textContent = `Display ${i + 1}`;
    ui.display.append(o);
  }
  if (Number.isInteger(info.current) && info.current < count) ui.display.value = String(info.current);
  ui.display.disabled = false;
}

function fmtBytes(n) {
  if (!Number.isFinite(n)) return '?';
  const gib = n / 2 ** 30;
  return gib >= 1 ? `${gib.toFixed(1)} GiB` : `${Math.round(n / 2 ** 20)} MiB`;
}

async function refreshFigures() {
  const v = await inboundVideo(peer.pc);
  state.videoStats = v;
  ui.figVideo.textContent = v
    ? `${v.width}×${v.height} @ ${Math.round(v.fps)} fps, ${(v.codec || '?').replace('video/', '')}, ${v.framesDecoded} frames`
    : '–';
  const h = state.hostStats;
  ui.figHost.textContent = h
    ? `${h.preset} ${h.width}×${h.height}@${h.fps}, ≤${h.maxKbps} kbps, ${h.capture}, display ${Number(h.displayIndex) + 1}${h.hostName ? `, ${h.hostName}` : ''}`
    : '–';
  const s = h && h.sys && typeof h.sys === 'object' ? h.sys : {};
  const num = (v) => typeof v === 'number' && Number.isFinite(v);
  const sys = [];
  if (num(s.cpuPct)) sys.push(`CPU ${s.cpuPct.toFixed(0)} %`);
  if (num(s.memUsedBytes) && num(s.memTotalBytes)) sys.push(`memory ${fmtBytes(s.memUsedBytes)} / ${fmtBytes(s.memTotalBytes)}`);
  if (num(s.netRxKbps) && num(s.netTxKbps)) sys.push(`net ↓${Math.round(s.netRxKbps)} ↑${Math.round(s.netTxKbps)} kbps`);
  ui.figSys.textContent = sys.length ? sys.join(', ') : '–';
  const med = latency.median();
  ui.figPtr.textContent = latency.last === null ? '–'
    : `round trip ${latency.last.toFixed(1)} ms${med !== null ? ` (median ${med.toFixed(1)})` : ''}`;
}
setInterval(refreshFigures, 1000);

// ---- wiring ----------------------------------------------------------------

ui.room.value = params.get('room') || '';
ui.form.addEventListener('submit', (ev) => {
  ev.preventDefault();
  if (signal) return disconnect();
  const room = ui.room.value.trim();
  if (!room) return ui.room.focus();
  connect(room);
});

ui.authForm.addEventListener('submit', (ev) => {
  ev.preventDefault();
  const pin = ui.pin.value;
  state.pendingPin = pin;
  if (channels.request({ type: 'auth', token: pin }) === null) renderAuth('Not connected to the host yet');
});

ui.controlToggle.addEventListener('change', () => {
  state.wantControl = ui.controlToggle.checked;
  if (channels.request({ type: 'control', enable: state.wantControl }) === null) {
    state.wantControl = false;
    ui.controlToggle.checked = false;
    ui.controlState.textContent = 'Not connected to the host yet';
    ui.controlState.className = 'hint bad';
  }
  if (state.wantControl) ui.stage.focus({ preventScroll: true });
});

ui.quality.addEventListener('change', () => channels.request({ type: 'quality', preset: ui.quality.value }));
ui.codec.addEventListener('change', () => channels.request({ type: 'codec', codec: ui.codec.value }));
ui.display.addEventListener('change', () => channels.request({ type: 'display_index', index: Number(ui.display.value) }));

ui.chatForm.addEventListener('submit', (ev) => {
  ev.preventDefault();
  const text = ui.chatInput.value.trim().slice(0, 1400);
  if (!text) return;
  if (sendSignal({ type: 'chat_send', text })) ui.chatInput.value = '';
});
for (const [name, emoji] of REACTIONS) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = emoji;
  b.title = name.replace('_', ' ');
  b.setAttribute('aria-label', name.replace('_', ' '));
  b.addEventListener('click', () => sendSignal({ type: 'reaction_send', reaction: name }));
  ui.reactions.append(b);
}

ui.video.addEventListener('resize', () => refreshFigures());

// ---- test hook: read-only view of the page's state -------------------------

function samplePixel(nx, ny) {
  const v = ui.video;
  const w = v.videoWidth;
  const h = v.videoHeight;
  if (!w || !h) return null;
  const canvas = samplePixel.canvas || (samplePixel.canvas = document.createElement('canvas'));
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(v, 0, 0, w, h);
  // Average a 5x5 patch so that a single noisy pixel of the codec does not decide.
  const cx = Math.min(Math.max(Math.round(nx * (w - 1)), 2), w - 3);
  const cy = Math.min(Math.max(Math.round(ny * (h - 1)), 2), h - 3);
  const d = ctx.getImageData(cx - 2, cy - 2, 5, 5).data;
  const sum = [0, 0, 0];
  for (let i = 0; i < d.length; i += 4) {
    sum[0] += d[i];
    sum[1] += d[i + 1];
    sum[2] += d[i + 2];
  }
  return sum.map((s) => Math.round(s / 25));
}

window.vq = Object.freeze({
  get signalState() { return signalState; },
  get pcState() { return peer.connectionState; },
  get iceState() { return peer.iceState; },
  get channels() { return Object.fromEntries(LABELS.map((l) => [l, channels.state(l)])); },
  channelInfo: (label) => channels.info(label),
  get messages() { return state.messages.slice(); },
  get signals() { return state.signals.slice(); },
  get timeline() { return state.timeline.slice(); },
  get sessionId() { return peer.sessionId; },
  get generation() { return peer.generation; },
  get offersAnswered() { return peer.offersAnswered; },
  get authed() { return state.authed; },
  get controlEnabled() { return state.controlEnabled; },
  get displayInfo() { return state.displayInfo && { ...state.displayInfo }; },
  get hostStats() { return state.hostStats; },
  get ptrRoundTrip() { return latency.last; },
  framesDecoded: async () => (await inboundVideo(peer.pc))?.framesDecoded ?? 0,
  codec: async () => (await inboundVideo(peer.pc))?.codec ?? null,
  videoStats: () => inboundVideo(peer.pc),
  videoSize: () => ({ w: ui.video.videoWidth, h: ui.video.videoHeight }),
  samplePixel,
  send: (label, obj) => channels.send(label, obj),
  request: (obj) => channels.request(obj),
  sendSignal: (obj) => sendSignal(obj),
  renegotiate,
  closePeer: () => peer.closeSilently(),
});

renderStatus();
if (ui.room.value && params.get('autoconnect') === '1') connect(ui.room.value.trim());
