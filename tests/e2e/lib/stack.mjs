// The programs under test: the relay (signalling server that also serves the
// viewer) and the host, each started with a clean environment and ended by PID.
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { hostBin, relayBin, viewerDir } from './env.mjs';
import { Proc, waitForLine } from './proc.mjs';

// Host settings that must not leak into a test from the shell that runs it.
const HOST_VARIABLES = [
  'DEMO', 'ROOM', 'SIGNAL_URL', 'SIGNAL_HOST', 'SIGNAL_PORT', 'SIGNAL_TLS', 'SIGNAL_TOKEN', 'CONTROL_TOKEN',
  'CURSOR_DEBUG', 'PREFERRED_CODEC', 'H264_PROFILE', 'MAX_KBPS', 'X_GOOGLE_MIN_KBPS', 'X_GOOGLE_START_KBPS',
  'X_GOOGLE_MAX_KBPS', 'SHARE_AUTO', 'ICE_URLS', 'ICE_USERNAME', 'ICE_CREDENTIAL', 'TURN_URL', 'TURN_USERNAME',
  'TURN_CREDENTIAL', 'DUMMY_DEBUG', 'FPS', 'WIDTH', 'HEIGHT', 'DISPLAY_INDEX', 'INPUT_MAP', 'INPUT_ORIGIN',
  'SHARE_IDLE_VIDEO', 'CONTENT_HINT', 'CURSOR_TEST', 'DISPLAY', 'WAYLAND_DISPLAY',
];

export class Relay {
  constructor(proc, port) {
    this.proc = proc;
    this.port = port;
  }

  get wsUrl() {
    return `ws://127.0.0.1:${this.port}/ws`;
  }

  viewerUrl(query = {}) {
    const q = new URLSearchParams(query).toString();
    return `http://127.0.0.1:${this.port}/${q ? `?${q}` : ''}`;
  }

  stop() {
    return this.proc.stop();
  }
}

// Starts the relay on 127.0.0.1 (port 0 = any free port) serving viewer/.
export async function startRelay({ port = 0, suite = 'misc', name = 'relay', env = {} } = {}) {
  const proc = new Proc(name, relayBin, ['--port', String(port), '--bind', '127.0.0.1', '--viewer', viewerDir],
    { suite, env: { ...process.env, ...env } });
  const m = await waitForLine(proc, /\[relay\] listening on 127\.0\.0\.1:(\d+)/, 10000);
  return new Relay(proc, Number(m[1]));
}

// Starts the host on an X display, joined to the relay's room.
// env adds or overrides variables (e.g. SHARE_IDLE_VIDEO: '1').
export function startHost({ display, relay, room, token = '246810', env = {}, suite = 'misc', name = 'host', args = [] }) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'vq-e2e-home-'));
  const base = { ...process.env };
  for (const k of HOST_VARIABLES) delete base[k];
  const proc = new Proc(name, hostBin, args, {
    suite,
    cwd: home,
    env: {
      ...base,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      DISPLAY: display,
      SIGNAL_URL: relay.wsUrl,
      ROOM: room,
      CONTROL_TOKEN: token,
      DBUS_SESSION_BUS_ADDRESS: 'disabled:',
      // Set but empty: no ICE servers, so no lookup of the default STUN server
      // leaves the machine; loopback candidates are all a test needs.
      ICE_URLS: '',
      NO_AT_BRIDGE: '1',
      ...env,
    },
  });
  proc.home = home;
  proc.exited.then(() => rmSync(home, { recursive: true, force: true }));
  return proc;
}
