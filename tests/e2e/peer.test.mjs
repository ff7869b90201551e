// Viewer and host over a real peer connection: negotiation, the two data
// channels, the idle picture, renegotiation, codec changes, a reloaded viewer
// and recovery after the viewer's connection dies.
import assert from 'node:assert/strict';
import { after, before, it } from 'node:test';
import {
  channelMessages, e2eSuite, openViewer, pageUntil, startSession, waitConnected, waitFrames,
} from './lib/index.mjs';

const SUITE = 'peer';
const ROOM = 'peer-room';

// The idle picture: six vertical bars, blue, cyan, green, yellow, red, magenta
// (a small black block moves along rows 40-79, well above the middle).
const BARS = [[0, 0, 255], [0, 255, 255], [0, 255, 0], [255, 255, 0], [255, 0, 0], [255, 0, 255]];
const TOLERANCE = 40;

async function expectBar(page, index) {
  return pageUntil(page, ([nx, want, tol]) => {
    const p = window.vq.samplePixel(nx, 0.5);
    return p && p.every((v, i) => Math.abs(v - want[i]) <= tol) ? p : false;
  }, [(index + 0.5) / 6, BARS[index], TOLERANCE], { timeoutMs: 10000, what: `bar ${index} colour ${BARS[index]}` });
}

async function framesGrow(page, by = 15) {
  const now = await page.evaluate(() => window.vq.framesDecoded());
  return waitFrames(page, now + by, 15000);
}

e2eSuite('peer connection', ['relay', 'host', 'xvfb', 'chromium', 'playwright'], () => {
  let s;
  let viewer;

  before(async () => {
    s = await startSession({ suite: SUITE, room: ROOM, hostEnv: { SHARE_IDLE_VIDEO: '1', PREFERRED_CODEC: 'vp8' } });
    viewer = await openViewer(s.browser, s.relay, ROOM, { suite: SUITE });
  });

  after(async () => {
    await s?.stop();
  });

  it('connects: the offer is answered, ICE connects and both channels open as configured', async () => {
    await waitConnected(viewer, 30000);
    const [control, reliable] = await viewer.evaluate(() => ['control', 'control_reliable'].map((l) => window.vq.channelInfo(l)));
    assert.deepEqual([control.ordered, control.maxPacketLifeTime], [false, 70]);
    assert.deepEqual([reliable.ordered, reliable.maxPacketLifeTime], [true, null]);
    // Statistics follow the opening every 250 ms; by the fourth, any second
    // display_info would have arrived.
    await pageUntil(viewer, () => window.vq.messages.filter((m) => m.msg.type === 'host_stats').length >= 4, null,
      { timeoutMs: 10000, what: 'host_stats' });
    const infos = await channelMessages(viewer, 'display_info');
    assert.equal(infos.length, 1, JSON.stringify(infos));
    assert.equal(infos[0].label, 'control_reliable');
    assert.ok(Number.isInteger(infos[0].msg.count) && infos[0].msg.count >= 1);
    assert.equal(infos[0].msg.current, 0);
  });

  it('shows the idle colour bars, in the preferred codec', async () => {
    await waitFrames(viewer, 10);
    assert.equal(await viewer.evaluate(() => window.vq.codec()), 'video/VP8');
    await expectBar(viewer, 0);
    await expectBar(viewer, 3);
  });

  it('switches the codec live on a "codec" request', async () => {
    const gen = await viewer.evaluate(() => window.vq.generation);
    await viewer.evaluate(() => window.vq.send('control_reliable', { type: 'codec', codec: 'h264', req: 'c1' }));
    await pageUntil(viewer, async () => (await window.vq.codec()) === 'video/H264', null, { timeoutMs: 20000, what: 'H.264 in use' });
    assert.ok((await channelMessages(viewer, 'ack')).some((m) => m.msg.req === 'c1'));
    await framesGrow(viewer);
    await expectBar(viewer, 3);
    assert.equal(await viewer.evaluate(() => window.vq.generation), gen,
      'the switch renegotiates the same connection (a rebuild would cost the viewer its authorization)');
  });

  it('answers "renegotiate" with a new offer and the video carries on', async () => {
    const before0 = await viewer.evaluate(() => ({ offers: window.vq.signals.filter((m) => m.type === 'offer').length, answered: window.vq.offersAnswered }));
    await viewer.evaluate(() => window.vq.renegotiate());
    await pageUntil(viewer, (n) => window.vq.offersAnswered > n, before0.answered, { timeoutMs: 10000, what: 'a new offer answered' });
    await framesGrow(viewer);
    await waitConnected(viewer);
  });

  it('gives a reloaded viewer video again soon after its "renegotiate"', async () => {
    await viewer.reload();
    await viewer.waitForFunction(() => typeof window.vq === 'object');
    await viewer.click('#connect');
    const tl = await pageUntil(viewer, () => {
      const t = window.vq.timeline;
      const asked = t.find((e) => e.name === 'renegotiateSent');
      const frame = t.find((e) => e.name === 'firstFrame');
      return asked && frame ? { asked: asked.at, frame: frame.at } : false;
    }, null, { timeoutMs: 15000, what: 'first frame after reloading' });
    const ms = tl.frame - tl.asked;
    console.log(`# reloaded viewer: first frame ${ms.toFixed(0)} ms after its renegotiate`);
    assert.ok(ms < 5000, `${ms} ms`);
    await waitFrames(viewer, 10);
    await waitConnected(viewer);
  });

  it('recovers after the viewer silently closes its connection', async () => {
    await waitConnected(viewer);
    const before0 = await viewer.evaluate(() => ({ gen: window.vq.generation, sid: window.vq.sessionId }));
    const since = s.host.mark();
    await viewer.evaluate(() => window.vq.closePeer());
    await pageUntil(viewer, (sid) => window.vq.sessionId !== null && window.vq.sessionId !== sid, before0.sid,
      { timeoutMs: 30000, what: 'an offer of a new host session' });
    await waitConnected(viewer, 30000);
    await waitFrames(viewer, 10);
    assert.ok(await viewer.evaluate((g) => window.vq.generation > g, before0.gen));
    assert.ok(s.host.lines.slice(since).some((l) => l.startsWith('ICE state: ')), 'the host saw the state change');
  });
});
