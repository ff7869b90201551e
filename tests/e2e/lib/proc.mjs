// Child processes of a test: started with captured output (kept in memory and
// written to a log file), waited on by the lines they print, and ended by PID.
import { spawn } from 'node:child_process';
import { createWriteStream, mkdirSync } from 'node:fs';
import path from 'node:path';
import { buildDir } from './env.mjs';

const live = new Set();

// Last resort when a test run is torn down without its after hooks: on exit,
// and when the runner interrupts or terminates this file's process.
function killLive() {
  for (const p of live) {
    try { process.kill(p.pid, 'SIGKILL'); } catch { /* gone */ }
  }
}
process.on('exit', killLive);
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(sig, () => {
    killLive();
    process.exit(128 + (sig === 'SIGINT' ? 2 : sig === 'SIGTERM' ? 15 : 1));
  });
}

export function logDir(suite) {
  const dir = path.join(buildDir, 'e2e-logs', suite);
  mkdirSync(dir, { recursive: true });
  return dir;
}

export class Proc {
  constructor(name, cmd, args, { env, cwd, suite = 'misc' } = {}) {
    this.name = name;
    this.lines = [];
    this.waiters = new Set();
    this.exitCode = undefined;
    this.logFile = path.join(logDir(suite), `${name}.log`);
    this.log = createWriteStream(this.logFile, { flags: 'a' });
    this.log.write(`--- ${new Date().toISOString()} ${cmd} ${args.join(' ')}\n`);
    this.child = spawn(cmd, args, { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    this.pid = this.child.pid;
    this.stdoutLines = [];
    live.add(this);
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => {
        this.exitCode = code ?? signal;
        live.delete(this);
        this.log.write(`--- exited ${this.exitCode}\n`);
        for (const w of this.waiters) w.onExit();
        resolve(this.exitCode);
      });
      this.child.on('error', (e) => {
        this.exitCode = `spawn error: ${e.message}`;
        live.delete(this);
        for (const w of this.waiters) w.onExit();
        resolve(this.exitCode);
      });
    });
    this.#split(this.child.stderr, 'err');
    this.#split(this.child.stdout, 'out');
  }

  #split(stream, tag) {
    let rest = '';
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
      rest += chunk;
      let i;
      while ((i = rest.indexOf('\n')) >= 0) {
        const line = rest.slice(0, i);
        rest = rest.slice(i + 1);
        this.log.write(`${tag} ${line}\n`);
        if (tag === 'out') this.stdoutLines.push(line);
        this.lines.push(line);
        for (const w of this.waiters) w.onLine();
      }
    });
  }

  get running() {
    return this.exitCode === undefined;
  }

  // Index to pass as `since` to wait only for lines printed from now on.
  mark() {
    return this.lines.length;
  }

  tail(n = 25) {
    return this.lines.slice(-n).map((l) => `    ${l}`).join('\n');
  }

  // Ends the process: SIGTERM, then SIGKILL if it is still there after graceMs.
  async stop(graceMs = 3000) {
    if (!this.running) return this.exitCode;
    try { process.kill(this.pid, 'SIGTERM'); } catch { /* gone */ }
    const t = setTimeout(() => {
      try { process.kill(this.pid, 'SIGKILL'); } catch { /* gone */ }
    }, graceMs);
    const code = await this.exited;
    clearTimeout(t);
    this.log.end();
    return code;
  }

  kill() {
    if (this.running) {
      try { process.kill(this.pid, 'SIGKILL'); } catch { /* gone */ }
    }
    return this.exited;
  }
}

// Resolves with the match of the first line (at index >= since) that matches
// regex; rejects after timeoutMs, or when the process exits first.
export function waitForLine(proc, regex, timeoutMs, { since = 0 } = {}) {
  return new Promise((resolve, reject) => {
    let next = since;
    const w = {};
    const done = (fn, v) => {
      clearTimeout(w.timer);
      proc.waiters.delete(w);
      fn(v);
    };
    w.onLine = () => {
      for (; next < proc.lines.length; next++) {
        const m = regex.exec(proc.lines[next]);
        if (m) return done(resolve, m);
      }
    };
    w.onExit = () => {
      w.onLine();
      if (proc.waiters.has(w)) {
        done(reject, new Error(`${proc.name} exited (${proc.exitCode}) before printing ${regex}; last lines:\n${proc.tail()}\n  log: ${proc.logFile}`));
      }
    };
    w.timer = setTimeout(() => done(reject, new Error(
      `${proc.name} did not print ${regex} within ${timeoutMs} ms; last lines:\n${proc.tail()}\n  log: ${proc.logFile}`)), timeoutMs);
    proc.waiters.add(w);
    w.onLine();
    if (proc.waiters.has(w) && !proc.running) w.onExit();
  });
}

// Lines (at index >= since) that match regex.
export function linesMatching(proc, regex, since = 0) {
  return proc.lines.slice(since).filter((l) => regex.test(l));
}

// Runs a short command to completion; resolves with { code, stdout, stderr }.
export function run(cmd, args, { env, timeoutMs = 10000 } = {}) {
  return new Promise((resolve) => {
    const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const t = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('error', (e) => { clearTimeout(t); resolve({ code: -1, stdout, stderr: e.message }); });
    child.on('exit', (code) => { clearTimeout(t); resolve({ code, stdout, stderr }); });
  });
}

// Polls fn until it returns a truthy value (which is returned), or fails after
// timeoutMs with `what` and the last value seen.
export async function until(fn, { timeoutMs = 10000, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) {
      const shown = last instanceof Error ? last.message : JSON.stringify(last);
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what} (last: ${shown})`);
    }
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}
