// Remote control end to end: the PIN gate, then pointer, clicks and keys
// injected into the host's X display, checked with xdotool and an X window
// that records what it receives.
import assert from 'node:assert/strict';
import { after, before, it } from 'node:test';
import {
  channelMessages, e2eSuite, movePointer, openViewer, pageUntil, pointerLocation, recorderEvents,
  startRecorder, startSession, takeControl, until, waitConnected,
} from './lib/index.mjs';

const SUITE = 'control';
const ROOM = 'control-room';
const PIN = '482913';
const W = 1920;
const H = 1080;
// The recorder window; there is no window manager, so focus follows the pointer.
const REC = { x: 1200, y: 120, width: 400, height: 300 };
const recCentre = { x: (REC.x + REC.width / 2) / W, y: (REC.y + REC.height / 2) / H };

// Sends requests on "control_reliable" and resolves once the host has handled
// them: a "ping" sent after them on the same ordered channel is answered after.
async function sendAndSettle(page, msgs) {
  return page.evaluate(async (list) => {
    const t0 = Date.now() * 1000 + Math.floor(Math.random() * 1000);
    for (const m of list) window.vq.send('control_reliable', m);
    window.vq.send('control_reliable', { type: 'ping', t0 });
    const deadline = Date.now() + 10000;
    while (Date.now() < deadline) {
      if (window.vq.messages.some((e) => e.msg.type === 'pong' && e.msg.t0 === t0)) return true;
      await new Promise((r) => setTimeout(r, 20));
    }
    return false;
  }, msgs);
}

// The host's answer of a given type to the request tagged `req`: the answer is
// sent on the reliable channel right before that request's "ack".
const replyTo = (page, type, req) => pageUntil(page, ([t, q]) => {
  const m = window.vq.messages;
  const i = m.findIndex((e) => e.msg.type === 'ack' && e.msg.req === q);
  for (let j = i - 1; i >= 0 && j >= 0; j--) if (m[j].msg.type === t) return m[j].msg;
  return false;
}, [type, req], { what: `${type} answering req ${req}` });

e2eSuite('remote control', ['relay', 'host', 'xvfb', 'xtools', 'recorder', 'chromium', 'playwright'], () => {
  let s;
  let viewer;
  let recorder;

  before(async () => {
    s = await startSession({ suite: SUITE, room: ROOM, pin: PIN, width: W, height: H, hostEnv: { SHARE_IDLE_VIDEO: '1' } });
    recorder = await startRecorder(s.x.display, { ...REC, color: '#2a7ab0', suite: SUITE });
    s.extra.push(recorder);
    viewer = await openViewer(s.browser, s.relay, ROOM, { suite: SUITE });
    await waitConnected(viewer, 30000);
  });

  after(async () => {
    await s?.stop();
  });

  it('ignores pointer requests without authorization', async () => {
    await movePointer(s.x.display, 10, 10);
    await viewer.evaluate(() => window.vq.send('control_reliable', { type: 'control', enable: true, req: 'early' }));
    const state = await replyTo(viewer, 'control_state', 'early');
    assert.equal(state.enabled, false);
    assert.ok(await sendAndSettle(viewer, [
      { type: 'mouseMove', x: 0.5, y: 0.5, timestamp: Date.now() },
      { type: 'mouseClick', button: 0, x: recCentre.x, y: recCentre.y },
    ]), 'ping answered');
    assert.deepEqual(await pointerLocation(s.x.display), { x: 10, y: 10 });
    assert.equal((await channelMessages(viewer, 'ptr')).length, 0, 'no echo');
    assert.equal(recorderEvents(recorder).filter((e) => e.type === 'ButtonPress').length, 0);
  });

  it('refuses wrong PINs', async () => {
    // Kept to a few: the host brakes a run of wrong PINs, which would also hold up the right one.
    for (const [i, token] of ['000000', '', PIN.slice(0, 5), ` ${PIN}`].entries()) {
      await viewer.evaluate(([t, q]) => window.vq.send('control_reliable', { type: 'auth', token: t, req: q }), [token, `bad${i}`]);
      const reply = await replyTo(viewer, 'auth', `bad${i}`);
      assert.deepEqual(reply, { type: 'auth', ok: false }, `token ${JSON.stringify(token)}`);
    }
  });

  it('authorizes with the PIN and enables control from the page', async () => {
    await takeControl(viewer, PIN);
    const auth = (await channelMessages(viewer, 'auth')).at(-1).msg;
    assert.deepEqual(auth, { type: 'auth', ok: true });
    const state = (await channelMessages(viewer, 'control_state')).at(-1).msg;
    assert.equal(state.enabled, true);
  });

  it('moves the X pointer to the normalised position and echoes "ptr" on "control"', async () => {
    const sent = await viewer.evaluate(() => {
      const timestamp = Date.now();
      window.vq.send('control', { type: 'mouseMove', x: 0.25, y: 0.75, timestamp });
      return timestamp;
    });
    const p = await until(async () => {
      const at = await pointerLocation(s.x.display);
      return Math.abs(at.x - 0.25 * W) <= 2 && Math.abs(at.y - 0.75 * H) <= 2 ? at : false;
    }, { what: `pointer at (${0.25 * W}, ${0.75 * H})` });
    assert.ok(p);
    const echo = await pageUntil(viewer, () => window.vq.messages.find((m) => m.msg.type === 'ptr' && m.msg.x === 0.25 && m.msg.y === 0.75), null,
      { what: 'ptr echo' });
    assert.equal(echo.label, 'control');
    for (const k of ['inputLatency', 'processLatency', 'hostTimestamp']) assert.equal(typeof echo.msg[k], 'number', k);
    assert.ok(echo.msg.hostTimestamp >= sent - 1000);
  });

  it('clicks and types into the window under the pointer', async () => {
    const since = recorder.stdoutLines.length;
    assert.ok(await sendAndSettle(viewer, [
      { type: 'mouseMove', x: recCentre.x, y: recCentre.y },
      { type: 'mouseClick', button: 0, x: recCentre.x, y: recCentre.y },
      { type: 'keyDown', code: 'KeyA', mods: { shift: true, ctrl: false, alt: false, meta: false } },
      { type: 'keyUp', code: 'KeyA', mods: { shift: true, ctrl: false, alt: false, meta: false } },
    ]));
    const ev = await until(() => {
      const got = recorderEvents(recorder, since);
      return got.some((e) => e.type === 'KeyPress' && e.text === 'A') ? got : false;
    }, { what: 'the recorder to see the key' });
    const press = ev.find((e) => e.type === 'ButtonPress');
    const release = ev.find((e) => e.type === 'ButtonRelease');
    assert.ok(press && release, 'a click');
    assert.equal(press.button, 1);
    assert.ok(Math.abs(press.x - REC.width / 2) <= 2 && Math.abs(press.y - REC.height / 2) <= 2, JSON.stringify(press));
    assert.ok(ev.some((e) => e.type === 'KeyRelease' && e.keysym.toLowerCase() === 'a'));
  });

  it('sends the page\'s own mouse and keyboard input to the host', async () => {
    const since = recorder.stdoutLines.length;
    // The point of the picture that shows the recorder window's centre.
    const at = await viewer.evaluate(([nx, ny]) => {
      const v = document.getElementById('video');
      const b = v.getBoundingClientRect();
      const sc = Math.min(b.width / v.videoWidth, b.height / v.videoHeight);
      const w = v.videoWidth * sc;
      const h = v.videoHeight * sc;
      return { x: b.left + (b.width - w) / 2 + nx * w, y: b.top + (b.height - h) / 2 + ny * h };
    }, [recCentre.x, recCentre.y]);
    await viewer.mouse.move(at.x, at.y, { steps: 3 });
    await viewer.mouse.click(at.x, at.y, { button: 'right' });
    await viewer.keyboard.press('Shift+KeyB');
    const ev = await until(() => {
      const got = recorderEvents(recorder, since);
      return got.some((e) => e.type === 'KeyPress' && e.text === 'B') ? got : false;
    }, { what: 'the recorder to see the page\'s key' });
    const press = ev.find((e) => e.type === 'ButtonPress');
    assert.equal(press?.button, 3, 'the secondary button');
    // One CSS pixel of the picture covers about two pixels of the display.
    assert.ok(Math.abs(press.x - REC.width / 2) <= 8 && Math.abs(press.y - REC.height / 2) <= 8, JSON.stringify(press));
  });
});
