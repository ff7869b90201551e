// Headless Chromium (the system's, through playwright-core) with the viewer
// page loaded from the relay.
import { createWriteStream } from 'node:fs';
import path from 'node:path';
import { chromiumBin } from './env.mjs';
import { logDir, until } from './proc.mjs';

export const CHROMIUM_ARGS = [
  '--allow-loopback-in-peer-connection',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--autoplay-policy=no-user-gesture-required',
];

// VQ_CHROMIUM_ARGS adds flags (separated by spaces) when investigating a
// failure, e.g. --disable-features=WebRtcHideLocalIpsWithMdns to see the
// viewer's real candidate addresses instead of mDNS names.
export async function launchChromium() {
  const { chromium } = await import('playwright-core');
  const extra = (process.env.VQ_CHROMIUM_ARGS || '').split(' ').filter(Boolean);
  // launch() gives every browser a fresh, temporary profile directory.
  return chromium.launch({ executablePath: chromiumBin, headless: true, args: [...CHROMIUM_ARGS, ...extra] });
}

let pageCount = 0;

// Opens the viewer served by `relay` for `room` and presses Connect.
// The page's console goes to the suite's log folder.
export async function openViewer(browser, relay, room, { suite = 'misc', query = {}, connect = true, viewport } = {}) {
  const context = await browser.newContext({ viewport: viewport || { width: 1280, height: 800 } });
  const page = await context.newPage();
  const log = createWriteStream(path.join(logDir(suite), `viewer-${++pageCount}.log`), { flags: 'a' });
  page.on('console', (m) => log.write(`${m.type()} ${m.text()}\n`));
  page.on('pageerror', (e) => log.write(`pageerror ${e.message}\n`));
  page.on('close', () => log.end());
  await page.goto(relay.viewerUrl({ room, ...query }));
  await page.waitForFunction(() => typeof window.vq === 'object');
  if (connect) await page.click('#connect');
  return page;
}

// Polls a function in the page until it returns a truthy value.
export function pageUntil(page, fn, arg, opts = {}) {
  return until(() => page.evaluate(fn, arg), opts);
}

// Waits until the viewer has a connected peer with both channels open.
export async function waitConnected(page, timeoutMs = 20000) {
  try {
    await pageUntil(page, () => window.vq.iceState === 'connected' || window.vq.iceState === 'completed', null,
      { timeoutMs, what: 'ICE connected in the viewer' });
  } catch (e) {
    const seen = await page.evaluate(() => ({
      ice: window.vq.iceState,
      offers: window.vq.signals.filter((m) => m.type === 'offer').length,
      hostCandidates: window.vq.signals.filter((m) => m.type === 'ice').length,
      answered: window.vq.offersAnswered,
    })).catch(() => ({}));
    throw new Error(`${e.message}; viewer saw ${JSON.stringify(seen)}`);
  }
  await pageUntil(page, () => window.vq.channels.control === 'open' && window.vq.channels.control_reliable === 'open', null,
    { timeoutMs, what: 'both data channels open in the viewer' });
}

// Waits until the viewer decodes frames that keep coming; returns the count.
export async function waitFrames(page, atLeast = 10, timeoutMs = 20000) {
  return pageUntil(page, async (n) => {
    const f = await window.vq.framesDecoded();
    return f >= n ? f : false;
  }, atLeast, { timeoutMs, what: `${atLeast} decoded frames` });
}

// Messages received on the data channels, optionally only of one type.
export function channelMessages(page, type) {
  return page.evaluate((t) => window.vq.messages.filter((m) => !t || m.msg.type === t), type);
}

// Authorizes with the PIN and enables remote control through the page's own UI.
export async function takeControl(page, pin) {
  await page.fill('#pin', pin);
  await page.click('#authorize');
  await pageUntil(page, () => window.vq.authed, null, { timeoutMs: 10000, what: 'auth ok' });
  await page.check('#control-toggle');
  await pageUntil(page, () => window.vq.controlEnabled, null, { timeoutMs: 10000, what: 'control enabled' });
}
