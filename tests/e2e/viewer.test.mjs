// The viewer page against the relay and a stand-in host in another browser
// page: negotiation (fresh connection per host session), the data channels,
// the picture, pointer and keys over it, relay restarts and chat.
import assert from 'node:assert/strict';
import { after, before, it } from 'node:test';
import {
  channelMessages, e2eSuite, launchChromium, linesMatching, openViewer, pageUntil, startRelay, until,
  waitConnected, waitForLine, waitFrames,
} from './lib/index.mjs';
import { hostChannelMessages, hostSignals, startBrowserHost } from './lib/browser_host.mjs';

const SUITE = 'viewer';
const ROOM = 'Viewer-Check';
const PIN = '123456';

const near = (got, want, tol) => got.every((v, i) => Math.abs(v - want[i]) <= tol);

e2eSuite('viewer page', ['relay', 'chromium', 'playwright'], () => {
  let relay;
  let browser;
  let host;
  let viewer;

  before(async () => {
    relay = await startRelay({ suite: SUITE });
    browser = await launchChromium();
    host = await startBrowserHost(browser, relay, ROOM.toLowerCase(), PIN);
    viewer = await openViewer(browser, relay, ROOM, { suite: SUITE });
  });

  after(async () => {
    await browser?.close();
    await relay?.stop();
  });

  it('asks for an offer, answers it, takes both channels and shows the picture', async () => {
    await waitConnected(viewer);
    const first = (await hostSignals(host))[0];
    assert.equal(first.type, 'renegotiate', 'a joining viewer asks for an offer first');
    const ice = await hostSignals(host, 'ice');
    assert.ok(ice.length > 0, 'the viewer sends its candidates');
    for (const m of ice) {
      assert.deepEqual(Object.keys(m.candidate).sort(), ['candidate', 'sdpMLineIndex', 'sdpMid']);
      assert.equal(typeof m.candidate.candidate, 'string');
      assert.equal(typeof m.candidate.sdpMLineIndex, 'number');
    }
    const info = await viewer.evaluate(() => [window.vq.channelInfo('control'), window.vq.channelInfo('control_reliable')]);
    assert.deepEqual([info[0].ordered, info[0].maxPacketLifeTime], [false, 70]);
    assert.deepEqual([info[1].ordered, info[1].maxPacketLifeTime], [true, null]);
    await pageUntil(viewer, () => window.vq.displayInfo, null, { what: 'display_info' });
    assert.equal(await viewer.locator('#display option').count(), 2);
    await waitFrames(viewer, 5);
    // Bars: blue, cyan, green, yellow, red, magenta.
    for (const [nx, want] of [[1 / 12, [0, 0, 255]], [7 / 12, [255, 255, 0]], [9 / 12, [255, 0, 0]]]) {
      const px = await pageUntil(viewer, ([x, w]) => {
        const p = window.vq.samplePixel(x, 0.3);
        return p && p.every((v, i) => Math.abs(v - w[i]) <= 40) ? p : false;
      }, [nx, want], { what: `colour ${want} at x=${nx.toFixed(2)}` });
      assert.ok(near(px, want, 40));
    }
  });

  it('answers a renegotiation on the same connection and a new host session on a fresh one', async () => {
    await waitConnected(viewer);
    const before0 = await viewer.evaluate(() => ({ gen: window.vq.generation, answered: window.vq.offersAnswered, sid: window.vq.sessionId }));
    const frames0 = await viewer.evaluate(() => window.vq.framesDecoded());
    await host.evaluate(() => window.host.offer());
    await pageUntil(viewer, (n) => window.vq.offersAnswered > n, before0.answered, { what: 'renegotiation answered' });
    assert.equal(await viewer.evaluate(() => window.vq.generation), before0.gen, 'same session: same connection');
    await waitFrames(viewer, frames0 + 10);

    await host.evaluate(() => window.host.rebuild());
    const sid = await host.evaluate(() => window.host.sessionId());
    assert.notEqual(sid, before0.sid);
    await pageUntil(viewer, (s) => window.vq.sessionId === s, sid, { what: 'the new session adopted' });
    assert.ok(await viewer.evaluate((g) => window.vq.generation > g, before0.gen), 'new session: fresh connection');
    await waitConnected(viewer);
    await waitFrames(viewer, 5);
    const infos = (await channelMessages(viewer, 'display_info')).filter((m) => m.label === 'control_reliable');
    assert.equal(infos.length, 2, 'each connection delivered its display_info');
  });

  it('sends pointer and keys over the picture once control is on', async () => {
    await waitConnected(viewer);
    await viewer.fill('#pin', '000000');
    await viewer.click('#authorize');
    await pageUntil(viewer, () => document.getElementById('auth-state').textContent === 'Wrong PIN', null, { what: 'refusal shown' });
    await viewer.fill('#pin', PIN);
    await viewer.click('#authorize');
    await pageUntil(viewer, () => window.vq.authed, null, { what: 'authorized' });
    await viewer.check('#control-toggle');
    await pageUntil(viewer, () => window.vq.controlEnabled, null, { what: 'control enabled' });

    // Where the picture lies inside the (letterboxed) video element.
    const r = await viewer.evaluate(() => {
      const v = document.getElementById('video');
      const b = v.getBoundingClientRect();
      const s = Math.min(b.width / v.videoWidth, b.height / v.videoHeight);
      const w = v.videoWidth * s;
      const h = v.videoHeight * s;
      return { x: b.left + (b.width - w) / 2, y: b.top + (b.height - h) / 2, w, h };
    });
    const since = (await hostChannelMessages(host)).length;
    const tol = 1.5 / Math.min(r.w, r.h);
    await viewer.mouse.move(r.x + 0.25 * r.w, r.y + 0.75 * r.h);
    const move = await until(async () => (await hostChannelMessages(host, 'mouseMove')).at(-1), { what: 'mouseMove at the host' });
    assert.equal(move.label, 'control');
    assert.ok(Math.abs(move.msg.x - 0.25) <= tol && Math.abs(move.msg.y - 0.75) <= tol, JSON.stringify(move.msg));
    assert.equal(typeof move.msg.timestamp, 'number');
    await pageUntil(viewer, () => window.vq.ptrRoundTrip !== null, null, { what: 'pointer round trip measured' });

    await viewer.mouse.down();
    await viewer.mouse.up();
    await viewer.mouse.click(r.x + 0.5 * r.w, r.y + 0.5 * r.h, { button: 'right' });
    await viewer.mouse.wheel(0, 120);
    await viewer.keyboard.press('Shift+KeyA');
    const want = ['mouseDown', 'mouseUp', 'mouseDown', 'mouseUp', 'wheel', 'keyDown', 'keyUp'];
    const events = await until(async () => {
      const got = (await hostChannelMessages(host)).slice(since).filter((d) => d.msg.type !== 'mouseMove' && !d.msg.type.startsWith('key') || d.msg.code === 'KeyA');
      return got.length >= want.length ? got : false;
    }, { what: 'buttons, wheel and keys at the host' });
    assert.deepEqual(events.map((d) => d.msg.type), want);
    assert.ok(events.every((d) => d.label === 'control_reliable'), 'buttons, wheel and keys travel reliably');
    assert.deepEqual(events.map((d) => d.msg.button).slice(0, 4), [0, 0, 2, 2]);
    assert.ok(Math.abs(events[0].msg.x - 0.25) <= tol && Math.abs(events[2].msg.y - 0.5) <= tol);
    assert.equal(events[4].msg.dy, 120);
    assert.deepEqual(events[5].msg.mods, { shift: true, ctrl: false, alt: false, meta: false });

    // Requests carry increasing "req" tags, and the host's acks come back.
    const reqs = (await hostChannelMessages(host)).filter((d) => ['auth', 'control'].includes(d.msg.type)).map((d) => d.msg.req);
    assert.ok(reqs.length >= 3 && reqs.every((q, i) => i === 0 || q > reqs[i - 1]), JSON.stringify(reqs));
    assert.ok((await channelMessages(viewer, 'ack')).length >= 3);
  });

  it('authorizes again by itself when a new host session re-creates the channels', async () => {
    assert.ok(await viewer.evaluate(() => window.vq.controlEnabled));
    await host.evaluate(() => window.host.rebuild());
    await until(() => host.evaluate(() => window.host.state.enabled), { timeoutMs: 15000, what: 'control enabled on the new session' });
    await pageUntil(viewer, () => window.vq.controlEnabled && window.vq.authed, null, { what: 'control back on in the viewer' });
    const auths = (await hostChannelMessages(host, 'auth')).map((d) => d.msg.token);
    assert.equal(auths.at(-1), PIN);
  });

  it('re-joins after the relay restarts and asks for a fresh offer', async () => {
    const answered = await viewer.evaluate(() => window.vq.offersAnswered);
    const renegotiations = (await hostSignals(host, 'renegotiate')).length;
    const port = relay.port;
    await relay.proc.kill();
    relay = await startRelay({ suite: SUITE, port, name: 'relay-2' });
    await waitForLine(relay.proc, /join room=viewer-check role=viewer/, 20000);
    await until(async () => (await hostSignals(host, 'renegotiate')).length > renegotiations, { timeoutMs: 20000, what: 'renegotiate after the restart' });
    await pageUntil(viewer, (n) => window.vq.offersAnswered > n, answered, { timeoutMs: 20000, what: 'an offer answered after the restart' });
    await waitConnected(viewer);
    assert.equal(linesMatching(relay.proc, /role=viewer/).length >= 1, true);
  });

  it('shows chat and reactions that the relay broadcasts', async () => {
    await viewer.fill('#chat-input', 'hello from the viewer');
    await viewer.press('#chat-input', 'Enter');
    await host.evaluate(() => window.host.chat('<b>hi</b> from the host'));
    await viewer.click('#reactions button[title="rocket"]');
    const items = viewer.locator('#chat-log li');
    await until(async () => (await items.count()) >= 3, { what: 'three chat entries' });
    const texts = await items.allTextContents();
    assert.ok(texts.some((t) => t.includes('hello from the viewer')));
    assert.ok(texts.some((t) => t.startsWith('host') && t.includes('<b>hi</b>')), 'text is shown as text, not markup');
    assert.ok(texts.some((t) => t.includes('\u{1F680}')));
  });
});
