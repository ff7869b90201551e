// Screen sharing end to end: what the X display shows reaches the viewer's
// decoded picture, quality presets change the frame size, and with two
// monitors "display_index" switches the shared one.
import assert from 'node:assert/strict';
import { after, before, it } from 'node:test';
import {
  channelMessages, e2eSuite, openViewer, pageUntil, setMonitors, setRootColor, startRecorder, startSession,
  waitConnected, waitFrames,
} from './lib/index.mjs';

const SUITE = 'screen';
const TOLERANCE = 40;
const rgb = (hex) => [1, 3, 5].map((i) => Number.parseInt(hex.slice(i, i + 2), 16));

// Waits until the picture at (nx, ny) shows the colour.
function expectColour(page, nx, ny, hex, timeoutMs = 15000) {
  return pageUntil(page, ([x, y, want, tol]) => {
    const p = window.vq.samplePixel(x, y);
    return p && p.every((v, i) => Math.abs(v - want[i]) <= tol) ? p : false;
  }, [nx, ny, rgb(hex), TOLERANCE], { timeoutMs, what: `${hex} at (${nx}, ${ny})` });
}

const viewerNeeds = ['relay', 'host', 'xvfb', 'xtools', 'chromium', 'playwright'];

e2eSuite('screen sharing', viewerNeeds, () => {
  let s;
  let viewer;

  before(async () => {
    s = await startSession({
      suite: SUITE, room: 'screen-room', width: 1920, height: 1080, hostEnv: { SHARE_AUTO: '1' },
      prepare: (session) => setRootColor(session.x.display, '#3366cc'),
    });
    viewer = await openViewer(s.browser, s.relay, 'screen-room', { suite: SUITE });
    await waitConnected(viewer, 30000);
    await waitFrames(viewer, 5);
  });

  after(async () => {
    await s?.stop();
  });

  it('shows what the display shows, and follows changes', async () => {
    await expectColour(viewer, 0.5, 0.5, '#3366cc');
    await setRootColor(s.x.display, '#cc6633');
    await expectColour(viewer, 0.5, 0.5, '#cc6633');
    await expectColour(viewer, 0.1, 0.9, '#cc6633');
  });

  it('"quality" low scales the frame down to 960x528', async () => {
    const before0 = await viewer.evaluate(() => window.vq.videoSize());
    await viewer.evaluate(() => window.vq.send('control_reliable', { type: 'quality', preset: 'low' }));
    const size = await pageUntil(viewer, () => {
      const v = window.vq.videoSize();
      return v.w !== 0 && v.w <= 960 && v.h <= 540 ? v : false;
    }, null, { timeoutMs: 20000, what: `a frame of at most 960x540 (was ${before0.w}x${before0.h})` });
    // 960x528, or the display's own aspect fitted into it (938x528 for 16:9).
    assert.ok(size.w === 960 || size.h === 528, `${size.w}x${size.h}`);
    assert.ok(before0.w > 960, `the frame was ${before0.w}x${before0.h} before`);
    await waitFrames(viewer, (await viewer.evaluate(() => window.vq.framesDecoded())) + 10);
    await expectColour(viewer, 0.5, 0.5, '#cc6633');
  });
});

e2eSuite('screen sharing with two monitors', [...viewerNeeds, 'recorder'], () => {
  let s;
  let viewer;
  const LEFT = '#3366cc';
  const RIGHT = '#cc3333';

  before(async () => {
    s = await startSession({
      suite: `${SUITE}-two`, room: 'two-monitors', width: 3840, height: 1080, hostEnv: { SHARE_AUTO: '1' },
      prepare: async (session) => {
        await setMonitors(session.x.display, [
          { name: 'LEFT', w: 1920, h: 1080, x: 0, y: 0 },
          { name: 'RIGHT', w: 1920, h: 1080, x: 1920, y: 0 },
        ]);
        await setRootColor(session.x.display, LEFT);
        // The right monitor is covered by a window of another colour.
        session.extra.push(await startRecorder(session.x.display, {
          width: 1920, height: 1080, x: 1920, y: 0, color: RIGHT, name: 'right-half', suite: `${SUITE}-two`,
        }));
      },
    });
    viewer = await openViewer(s.browser, s.relay, 'two-monitors', { suite: `${SUITE}-two` });
    await waitConnected(viewer, 30000);
    await waitFrames(viewer, 5);
  });

  after(async () => {
    await s?.stop();
  });

  it('reports two displays and shares the first', async () => {
    const info = (await channelMessages(viewer, 'display_info'))[0].msg;
    assert.deepEqual([info.count, info.current], [2, 0]);
    await expectColour(viewer, 0.5, 0.5, LEFT);
    await expectColour(viewer, 0.95, 0.5, LEFT);
  });

  it('"display_index" 1 switches the picture to the second display', async () => {
    await viewer.evaluate(() => window.vq.send('control_reliable', { type: 'display_index', index: 1, req: 'd1' }));
    const info = await pageUntil(viewer, () => window.vq.messages.find((m) => m.msg.type === 'display_info' && m.msg.current === 1)?.msg,
      null, { timeoutMs: 15000, what: 'display_info with current 1' });
    assert.equal(info.count, 2);
    await expectColour(viewer, 0.5, 0.5, RIGHT);
    await expectColour(viewer, 0.05, 0.5, RIGHT);
  });
});
