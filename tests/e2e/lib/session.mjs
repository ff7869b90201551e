// One complete test environment: a private X server, the relay, the host
// joined to a room, and (optionally) Chromium. stop() ends everything that was
// started, in reverse order, whatever failed.
import { launchChromium } from './browser.mjs';
import { waitForLine } from './proc.mjs';
import { startHost, startRelay } from './stack.mjs';
import { startXvfb } from './x11.mjs';

export const escapeRegex = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// opts: { suite, room, pin, width, height, hostEnv, browser (default true),
//         prepare(session) — runs on the X server before the host starts }
export async function startSession(opts) {
  const { suite, room, pin = '246810', width = 1920, height = 1080, hostEnv = {}, browser = true, prepare } = opts;
  const s = {
    suite, room, pin, extra: [],
    async stop() {
      const steps = [
        () => s.browser?.close(),
        () => s.host?.stop(),
        ...s.extra.map((p) => () => p.stop()),
        () => s.relay?.stop(),
        () => s.x?.stop(),
      ];
      for (const step of steps) {
        try { await step(); } catch { /* keep ending the rest */ }
      }
    },
    // Starts (or restarts) the host with extra environment.
    async startHost(env = hostEnv, name = 'host') {
      if (s.host) await s.host.stop();
      const since = s.relay.proc.mark();
      s.host = startHost({ display: s.x.display, relay: s.relay, room, token: pin, env, suite, name });
      const host = s.host;
      const joined = waitForLine(s.relay.proc, new RegExp(`join room=${escapeRegex(room.toLowerCase())} role=host`), 20000, { since });
      const died = host.exited.then((code) => {
        throw new Error(`host exited (${code}) before joining; last lines:\n${host.tail()}\n  log: ${host.logFile}`);
      });
      try {
        await Promise.race([joined, died]);
      } catch (e) {
        throw new Error(`${e.message}\n  host's last lines:\n${host.tail()}`);
      }
      died.catch(() => {});
      return host;
    },
  };
  try {
    s.x = await startXvfb({ width, height, suite });
    if (prepare) await prepare(s);
    s.relay = await startRelay({ suite });
    await s.startHost(hostEnv);
    if (browser) s.browser = await launchChromium();
  } catch (e) {
    await s.stop();
    throw e;
  }
  return s;
}
