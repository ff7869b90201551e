// A private X server per test file, and the small X tools the tests use on it.
import { existsSync, readFileSync } from 'node:fs';
import { Proc, run, until, waitForLine } from './proc.mjs';
import { recorderBin } from './env.mjs';

function lockOwner(n) {
  try {
    return Number.parseInt(readFileSync(`/tmp/.X${n}-lock`, 'utf8').trim(), 10);
  } catch {
    return null;
  }
}

export function xEnv(display, extra = {}) {
  return { ...process.env, DISPLAY: display, ...extra };
}

// Starts `Xvfb :N -screen 0 WxHx24 -nolisten tcp -noreset` on a free display
// number (one whose lock file is absent) and waits until it answers. Several
// test files may race for the same number: a server counts as ours only when
// the lock file names our PID.
export async function startXvfb({ width = 1920, height = 1080, suite = 'misc' } = {}) {
  const base = 100 + (process.pid % 300);
  for (let i = 0; i < 300; i++) {
    const n = 100 + ((base - 100 + i) % 300);
    if (existsSync(`/tmp/.X${n}-lock`) || existsSync(`/tmp/.X11-unix/X${n}`)) continue;
    const proc = new Proc(`xvfb-${n}`, 'Xvfb', [`:${n}`, '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset'], { suite });
    const display = `:${n}`;
    try {
      await until(async () => {
        if (!proc.running) throw new Error('exited');
        if (lockOwner(n) !== proc.pid) return false;
        return (await run('xdpyinfo', ['-display', display], { timeoutMs: 3000 })).code === 0;
      }, { timeoutMs: 10000, intervalMs: 50, what: `Xvfb on ${display}` });
      return { display, width, height, proc, stop: () => proc.stop() };
    } catch {
      await proc.stop(1000);
      // Someone else took this number, or the server failed: try the next one.
    }
  }
  throw new Error('no free X display number found');
}

// Pointer position on the display, from `xdotool getmouselocation`.
export async function pointerLocation(display) {
  const r = await run('xdotool', ['getmouselocation', '--shell'], { env: xEnv(display) });
  if (r.code !== 0) throw new Error(`xdotool failed: ${r.stderr}`);
  const x = /X=(-?\d+)/.exec(r.stdout);
  const y = /Y=(-?\d+)/.exec(r.stdout);
  return { x: Number(x[1]), y: Number(y[1]) };
}

export async function movePointer(display, x, y) {
  const r = await run('xdotool', ['mousemove', String(x), String(y)], { env: xEnv(display) });
  if (r.code !== 0) throw new Error(`xdotool failed: ${r.stderr}`);
}

// Paints the root window (the desktop background) in one colour.
export async function setRootColor(display, color) {
  const r = await run('xsetroot', ['-solid', color], { env: xEnv(display) });
  if (r.code !== 0) throw new Error(`xsetroot failed: ${r.stderr}`);
}

// Splits the screen into RandR monitors: [{ name, w, h, x, y }], the first one
// replacing the automatic monitor "screen". Needs a server started with -noreset.
export async function setMonitors(display, monitors) {
  for (const [i, m] of monitors.entries()) {
    const geometry = `${m.w}/${Math.round(m.w / 3.78)}x${m.h}/${Math.round(m.h / 3.78)}+${m.x}+${m.y}`;
    const r = await run('xrandr', ['--setmonitor', m.name, geometry, i === 0 ? 'screen' : 'none'], { env: xEnv(display) });
    if (r.code !== 0) throw new Error(`xrandr --setmonitor failed: ${r.stderr}`);
  }
  const r = await run('xrandr', ['--listmonitors'], { env: xEnv(display) });
  return r.stdout;
}

// Starts an x_event_recorder window and waits for its first expose.
// Its stdout lines are JSON objects; `events(proc)` parses them.
export async function startRecorder(display, { width, height, x, y, color = '#808080', name = 'recorder', suite = 'misc' }) {
  const proc = new Proc(name, recorderBin, ['--geometry', `${width}x${height}+${x}+${y}`, '--color', color, '--name', name],
    { env: xEnv(display), suite });
  await waitForLine(proc, /"type":"ready"/, 10000);
  return proc;
}

export function recorderEvents(proc, since = 0) {
  return proc.stdoutLines.slice(since).flatMap((l) => {
    try { return [JSON.parse(l)]; } catch { return []; }
  });
}
