// A stand-in host that runs in a browser page: it joins the relay as the host,
// offers one video track (colour bars drawn on a canvas) and the two data
// channels, answers "auth"/"control" like the real host, and records what the
// viewer sends. It lets the viewer's side of the protocol be tested on its own.

// Runs inside the page (passed to page.evaluate); installs window.host.
function installHost({ url, room, pin }) {
  const st = { ws: null, pc: null, dcs: {}, signals: [], dc: [], offers: 0, authed: false, enabled: false, joins: 0 };
  const canvas = document.createElement('canvas');
  canvas.width = 640;
  canvas.height = 360;
  const ctx = canvas.getContext('2d');
  const bars = ['#0000ff', '#00ffff', '#00ff00', '#ffff00', '#ff0000', '#ff00ff'];
  const paint = () => {
    bars.forEach((c, i) => {
      ctx.fillStyle = c;
      ctx.fillRect(Math.floor((i * canvas.width) / 6), 0, Math.ceil(canvas.width / 6), canvas.height);
    });
    ctx.fillStyle = '#000';
    ctx.fillRect((performance.now() / 10) % canvas.width, 300, 20, 20);
  };
  paint();
  setInterval(paint, 33);
  const stream = canvas.captureStream(30);

  const send = (m) => { if (st.ws && st.ws.readyState === 1) st.ws.send(JSON.stringify(m)); };
  const reply = (dc, m) => { if (dc.readyState === 'open') dc.send(JSON.stringify(m)); };

  function onChannelMessage(dc, m) {
    st.dc.push({ label: dc.label, msg: m, at: Date.now() });
    const ack = () => reply(dc, 'req' in m ? { type: 'ack', req: m.req } : { type: 'ack' });
    if (m.type === 'auth') {
      st.authed = m.token === pin;
      reply(st.dcs.control_reliable, { type: 'auth', ok: st.authed });
      ack();
    } else if (m.type === 'control') {
      st.enabled = m.enable === true && st.authed;
      reply(st.dcs.control_reliable, { type: 'control_state', enabled: st.enabled });
      ack();
    } else if (m.type === 'mouseMove' && st.enabled) {
      reply(st.dcs.control, { type: 'ptr', x: m.x, y: m.y, hostTimestamp: Date.now(), inputLatency: Date.now() - m.timestamp, processLatency: 0 });
    }
  }

  function newPeer() {
    if (st.pc) st.pc.close();
    const pc = new RTCPeerConnection();
    st.pc = pc;
    pc.addTransceiver(stream.getVideoTracks()[0], { direction: 'sendonly', streams: [stream] });
    const control = pc.createDataChannel('control', { ordered: false, maxPacketLifeTime: 70 });
    const reliable = pc.createDataChannel('control_reliable', { ordered: true });
    st.dcs = { control, control_reliable: reliable };
    st.authed = st.enabled = false;
    for (const dc of [control, reliable]) {
      dc.onmessage = (e) => onChannelMessage(dc, JSON.parse(e.data));
      dc.onopen = () => {
        if (dc.label === 'control_reliable') reply(dc, { type: 'display_info', count: 2, current: 0 });
      };
    }
    pc.onicecandidate = (e) => {
      if (e.candidate) {
        const { candidate, sdpMid, sdpMLineIndex } = e.candidate;
        send({ type: 'ice', candidate: { candidate, sdpMid, sdpMLineIndex } });
      }
    };
  }

  async function offer() {
    const o = await st.pc.createOffer();
    await st.pc.setLocalDescription(o);
    send({ type: 'offer', sdp: st.pc.localDescription.sdp });
    st.offers++;
  }

  async function handle(m) {
    st.signals.push({ at: Date.now(), msg: m });
    if (m.type === 'answer' && st.pc.signalingState === 'have-local-offer') {
      await st.pc.setRemoteDescription({ type: 'answer', sdp: m.sdp });
    } else if (m.type === 'ice' && m.candidate) {
      try { await st.pc.addIceCandidate(m.candidate); } catch { /* stale candidate */ }
    } else if (m.type === 'renegotiate') {
      await offer();
    }
  }

  function connect() {
    const ws = new WebSocket(url);
    st.ws = ws;
    ws.onopen = () => {
      st.joins++;
      send({ type: 'join', room, role: 'host' });
      offer();
    };
    ws.onmessage = (e) => handle(JSON.parse(e.data));
    ws.onclose = () => setTimeout(connect, 200);
  }

  newPeer();
  connect();
  window.host = {
    state: st,
    offer,
    rebuild: () => { newPeer(); return offer(); },
    chat: (text) => send({ type: 'chat_send', text }),
    sessionId: () => /^o=\S+ (\d+)/m.exec(st.pc.localDescription?.sdp || '')?.[1] ?? null,
  };
}

// Opens a blank page in `browser` that acts as the host of `room`.
export async function startBrowserHost(browser, relay, room, pin) {
  const context = await browser.newContext();
  const page = await context.newPage();
  // Any document that the relay serves gives the page the relay's origin and
  // address space (Chromium refuses a loopback socket from about:blank or from
  // a response the test made up); the style sheet runs no viewer code.
  await page.goto(`http://127.0.0.1:${relay.port}/style.css`);
  await page.evaluate(installHost, { url: relay.wsUrl, room, pin });
  return page;
}

// What the stand-in host received: signalling messages and channel messages.
export function hostSignals(page, type) {
  return page.evaluate((t) => window.host.state.signals.map((s) => s.msg).filter((m) => !t || m.type === t), type);
}

export function hostChannelMessages(page, type) {
  return page.evaluate((t) => window.host.state.dc.filter((d) => !t || d.msg.type === t), type);
}
