// The host under malformed input: signalling messages of the wrong shape, an
// answer the stack rejects, a very large SDP, and control requests with missing
// or ill-typed members. The session must go on: the host stays up and the
// viewer still gets a fresh offer and video.
import assert from 'node:assert/strict';
import { after, before, it } from 'node:test';
import { e2eSuite, openViewer, startSession, waitConnected, waitFrames } from './lib/index.mjs';
import { linesMatching } from './lib/proc.mjs';

const SUITE = 'robustness';
const ROOM = 'robust-room';

e2eSuite('malformed input', ['relay', 'host', 'xvfb', 'chromium', 'playwright'], () => {
  let s;
  let viewer;

  before(async () => {
    s = await startSession({ suite: SUITE, room: ROOM, hostEnv: { SHARE_IDLE_VIDEO: '1' } });
    viewer = await openViewer(s.browser, s.relay, ROOM, { suite: SUITE });
    await waitConnected(viewer, 30000);
    await waitFrames(viewer, 10);
  });

  after(async () => {
    await s?.stop();
  });

  it('survives malformed signalling messages and still renegotiates', async () => {
    const since = s.host.mark();
    await viewer.evaluate(() => {
      const bad = [
        { type: 'answer' },
        { type: 'answer', sdp: 42 },
        { type: 'answer', sdp: 'v=0\r\nthis is not a session description\r\n' },
        { type: 'answer', sdp: `v=0\r\n${'a=x\r\n'.repeat(400000)}` },
        { type: 'ice' },
        { type: 'ice', candidate: 'candidate:1 1 udp 1 127.0.0.1 9 typ host' },
        { type: 'ice', candidate: { candidate: 7, sdpMLineIndex: 1e20, sdpMid: {} } },
        { type: 'client_prefs', prefs: [] },
        { type: 'client_prefs', prefs: { quality: 5, fps: 'x' } },
        { type: 'chat_broadcast', from: { a: 1 }, text: ['x'], ts: 'now' },
        { type: 'reaction_broadcast', reaction: null },
        { type: 'offer', sdp: 'v=0' },
        { type: 7 },
        { nothing: true },
      ];
      for (const m of bad) window.vq.sendSignal(m);
    });
    // A wrong-state or unusable answer is reported, never fatal.
    const before = await viewer.evaluate(() => window.vq.framesDecoded());
    await viewer.evaluate(() => window.vq.renegotiate());
    await waitFrames(viewer, before + 30, 20000);
    assert.equal(s.host.exitCode, undefined, 'the host is still running');
    assert.ok(linesMatching(s.host, /answer when state=|SRD error:/, since).length >= 1);
  });

  it('drops ill-typed control requests without answering and keeps the channels open', async () => {
    const since = await viewer.evaluate(() => window.vq.messages.length);
    await viewer.evaluate(() => {
      const bad = [
        { type: 'mouseMove', x: '0.5', y: 0.5 },
        { type: 'mouseDown', button: 'left' },
        { type: 'wheel', dx: 1e308, dy: -1e308 },
        { type: 'keyDown', code: 42, mods: { shift: 'yes' } },
        { type: 'display_index', index: 'two' },
        { type: 'video_params', maxBitrateKbps: -5, fps: 0, width: 1e12, height: 1e12 },
        { type: 'codec', codec: 'h265', profile: 'not hex' },
        { type: 'file_chunk', id: 'nope', data: '***' },
        { type: 'no_such_request', req: 1 },
      ];
      for (const m of bad) window.vq.send('control_reliable', m);
      window.vq.send('control_reliable', { type: 'ping', t0: 1 });
    });
    // The ping sent last is still answered, after everything before it.
    await viewer.waitForFunction((n) => window.vq.messages.slice(n).some((m) => m.msg.type === 'pong'), since,
      { timeout: 10000 });
    const answered = await viewer.evaluate((n) => window.vq.messages.slice(n).map((m) => m.msg.type), since);
    assert.ok(!answered.includes('ptr'), `no pointer echo for ill-typed moves: ${answered}`);
    const channels = await viewer.evaluate(() => window.vq.channels);
    assert.deepEqual([channels.control, channels.control_reliable], ['open', 'open']);
    assert.equal(s.host.exitCode, undefined, 'the host is still running');
  });
});
