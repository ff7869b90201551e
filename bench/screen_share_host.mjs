#!/usr/bin/env node
// CPU time per frame of the whole host while it shares a changing 1920x1080
// screen at 60 fps to a Chromium viewer on loopback (relay, host, viewer and a
// private Xvfb, as the end-to-end tests set them up). The screen is kept
// changing by `screen_share_bench --mode paint`; the host's CPU time is read
// from /proc over the window and divided by the frames the viewer decoded.
//
//   node bench/screen_share_host.mjs [--seconds 30] [--fps 60]
//
// Uses the build in $VQ_BUILD_DIR (default build). Compare with
// `screen_share_bench --mode inprocess` and `--mode bare` (capture + encode
// alone, and the bare GStreamer pipeline).
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import {
  buildDir, missing, openViewer, Proc, startSession, waitConnected, waitFrames,
} from '../tests/e2e/lib/index.mjs';

const { values } = parseArgs({
  options: { seconds: { type: 'string', default: '30' }, fps: { type: 'string', default: '60' } },
});
const SECONDS = Number(values.seconds);
const FPS = Number(values.fps);
const ROOM = 'bench-share';

const ticks = 100;  // USER_HZ on Linux
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticks;  // utime, stime
}

const absent = missing(['relay', 'host', 'xvfb', 'chromium', 'playwright']);
if (absent.length) {
  console.error(`cannot run: ${absent.join('; ')}`);
  process.exit(2);
}

const s = await startSession({
  suite: 'bench', room: ROOM, width: 1920, height: 1080,
  hostEnv: { SHARE_AUTO: '1', FPS: String(FPS), WIDTH: '1920', HEIGHT: '1080' },
});
let painter;
try {
  painter = new Proc('painter', path.join(buildDir, 'bench', 'screen_share_bench'),
    ['--mode', 'paint', '--display', s.x.display, '--fps', String(FPS), '--seconds', String(SECONDS + 60)],
    { suite: 'bench' });
  const viewer = await openViewer(s.browser, s.relay, ROOM, { suite: 'bench' });
  await waitConnected(viewer, 30000);
  await waitFrames(viewer, 60, 30000);
  await new Promise((r) => setTimeout(r, 2000));  // settle

  const f0 = await viewer.evaluate(() => window.vq.framesDecoded());
  const c0 = cpuSeconds(s.host.pid);
  const t0 = performance.now();
  await new Promise((r) => setTimeout(r, SECONDS * 1000));
  const f1 = await viewer.evaluate(() => window.vq.framesDecoded());
  const c1 = cpuSeconds(s.host.pid);
  const wall = (performance.now() - t0) / 1000;
  const frames = f1 - f0;
  const size = await viewer.evaluate(() => window.vq.videoSize());
  console.log(`host      ${wall.toFixed(1)} s ${frames} frames decoded (${(frames / wall).toFixed(1)} fps, ` +
    `${size.w}x${size.h})  cpu ${((c1 - c0) / frames * 1000).toFixed(3)} ms/frame (${((c1 - c0) / wall).toFixed(2)} cores)`);
} finally {
  await painter?.stop();
  await s.stop();
}
