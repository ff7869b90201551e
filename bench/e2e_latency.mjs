#!/usr/bin/env node
// End-to-end latency of the real relay, host and Chromium viewer on loopback:
//
//  1. time from the viewer's "renegotiate" to its first decoded frame, for a
//     fresh page each round (target: at most 1 s);
//  2. round trip of "mouseMove" to its "ptr" echo while sending 1000 moves per
//     second for 10 s (p50, p99, and how many echoes came back).
//
//   node bench/e2e_latency.mjs [--rounds N] [--rate MOVES_PER_S] [--seconds S]
//
// Uses the build in $VQ_BUILD_DIR (default build) and prints a summary.
import { parseArgs } from 'node:util';
import {
  missing, openViewer, pageUntil, startSession, takeControl, waitConnected, waitFrames,
} from '../tests/e2e/lib/index.mjs';

const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '5' },
    rate: { type: 'string', default: '1000' },
    seconds: { type: 'string', default: '10' },
  },
});
const ROUNDS = Number(values.rounds);
const RATE = Number(values.rate);
const SECONDS = Number(values.seconds);
const ROOM = 'bench-room';
const PIN = '135790';

const pct = (sorted, p) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] : NaN);
const fmt = (v) => (Number.isFinite(v) ? v.toFixed(1) : 'n/a');

async function firstFrameRounds(s) {
  const times = [];
  for (let i = 0; i < ROUNDS; i++) {
    const page = await openViewer(s.browser, s.relay, ROOM, { suite: 'bench' });
    const r = await pageUntil(page, () => {
      const tl = window.vq.timeline;
      const asked = tl.find((e) => e.name === 'renegotiateSent');
      const frame = tl.find((e) => e.name === 'firstFrame');
      if (!asked || !frame) return false;
      // Each step of the way, in ms after the renegotiate (the last of each kind).
      const steps = {};
      for (const e of tl) if (e.at <= frame.at) steps[e.name] = Math.round(e.at - asked.at);
      return { ms: frame.at - asked.at, steps, peers: window.vq.generation };
    }, null, { timeoutMs: 20000, what: 'first frame' });
    times.push(r.ms);
    const steps = Object.entries(r.steps).filter(([n]) => n !== 'renegotiateSent').map(([n, v]) => `${n} ${v}`).join(', ');
    console.log(`  round ${i + 1}: first frame ${r.ms.toFixed(0)} ms after renegotiate (${steps})`);
    await page.context().close();
  }
  return times;
}

async function pointerRoundTrips(s) {
  const page = await openViewer(s.browser, s.relay, ROOM, { suite: 'bench' });
  await waitConnected(page, 30000);
  await waitFrames(page, 5);
  await takeControl(page, PIN);
  // Sends `rate` moves per second on "control", each with its own coordinates,
  // and matches the echoes by them. A MessageChannel loop paces the sends more
  // finely than timers can.
  return page.evaluate(async ({ rate, seconds }) => {
    const total = rate * seconds;
    const sentAt = new Map();
    const start = performance.now();
    let i = 0;
    await new Promise((done) => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        const due = Math.min(total, Math.floor(((performance.now() - start) * rate) / 1000));
        for (; i < due; i++) {
          const x = 0.1 + (0.8 * i) / total;
          const y = 0.5;
          if (window.vq.send('control', { type: 'mouseMove', x, y, timestamp: Date.now() })) sentAt.set(`${x},${y}`, performance.now());
        }
        if (i < total) ch.port2.postMessage(0);
        else done();
      };
      ch.port2.postMessage(0);
    });
    const elapsed = performance.now() - start;
    await new Promise((r) => setTimeout(r, 1000)); // late echoes
    const rtts = [];
    for (const m of window.vq.messages) {
      if (m.msg.type !== 'ptr') continue;
      const t0 = sentAt.get(`${m.msg.x},${m.msg.y}`);
      if (t0 !== undefined) rtts.push(m.at - t0);
    }
    rtts.sort((a, b) => a - b);
    return { sent: sentAt.size, elapsed, rtts };
  }, { rate: RATE, seconds: SECONDS });
}

async function main() {
  const gaps = missing(['relay', 'host', 'xvfb', 'chromium', 'playwright']);
  if (gaps.length) {
    console.error(`e2e_latency: cannot run: ${gaps.join('; ')}`);
    process.exit(2);
  }
  const s = await startSession({ suite: 'bench', room: ROOM, pin: PIN, hostEnv: { SHARE_IDLE_VIDEO: '1' } });
  try {
    console.log(`renegotiate -> first decoded frame, ${ROUNDS} fresh viewers:`);
    const ff = (await firstFrameRounds(s)).sort((a, b) => a - b);
    console.log(`pointer round trip, ${RATE} moves/s for ${SECONDS} s:`);
    const pr = await pointerRoundTrips(s);
    console.log('\nsummary');
    console.log(`  first frame after renegotiate: median ${fmt(pct(ff, 50))} ms, worst ${fmt(ff.at(-1))} ms (target <= 1000 ms)`);
    console.log(`  mouseMove -> ptr: sent ${pr.sent} in ${(pr.elapsed / 1000).toFixed(1)} s, echoes ${pr.rtts.length} `
      + `(${((100 * pr.rtts.length) / Math.max(pr.sent, 1)).toFixed(1)} %), p50 ${fmt(pct(pr.rtts, 50))} ms, `
      + `p99 ${fmt(pct(pr.rtts, 99))} ms, max ${fmt(pr.rtts.at(-1))} ms`);
  } finally {
    await s.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
