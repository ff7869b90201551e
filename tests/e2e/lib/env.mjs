// Where the programs under test live, and whether this machine can run the
// end-to-end tests at all. A missing piece skips a suite with the reason, or
// fails it when VQ_REQUIRE_E2E=1 (CI), so that a green run means they ran.
import { accessSync, constants, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const buildDir = path.resolve(repoRoot, process.env.VQ_BUILD_DIR || 'build');
export const viewerDir = path.join(repoRoot, 'viewer');
export const relayBin = path.join(buildDir, 'server', 'velquarin-signal');
export const hostBin = path.join(buildDir, 'src', 'app', 'velquarin-host');
export const recorderBin = path.join(buildDir, 'tests', 'e2e', 'x_event_recorder');
export const chromiumBin = process.env.VQ_CHROMIUM || '/usr/bin/chromium';
export const required = process.env.VQ_REQUIRE_E2E === '1';

function executable(file) {
  try {
    accessSync(file, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

function onPath(cmd) {
  return (process.env.PATH || '').split(':').some((d) => d && executable(path.join(d, cmd)));
}

function hasPlaywright() {
  try {
    createRequire(import.meta.url).resolve('playwright-core');
    return true;
  } catch {
    return false;
  }
}

// What each suite may need, and how to tell that it is there.
const checks = {
  relay: () => executable(relayBin) || `relay not built (${relayBin})`,
  host: () => executable(hostBin) || `host not built (${hostBin})`,
  recorder: () => executable(recorderBin) || `x_event_recorder not built (${recorderBin})`,
  xvfb: () => (onPath('Xvfb') && onPath('xdpyinfo')) || 'Xvfb or xdpyinfo not installed',
  xtools: () => (onPath('xdotool') && onPath('xsetroot') && onPath('xrandr')) || 'xdotool, xsetroot or xrandr not installed',
  chromium: () => (existsSync(chromiumBin) && executable(chromiumBin)) || `chromium not found (${chromiumBin}; set VQ_CHROMIUM)`,
  playwright: () => hasPlaywright() || 'playwright-core not installed (run npm ci)',
};

// The reasons why the named needs are not met ([] when all are).
export function missing(needs) {
  return needs.map((n) => checks[n]()).filter((r) => r !== true);
}

// describe() that skips with a reason when the environment is incomplete, or
// fails with that reason under VQ_REQUIRE_E2E=1.
export function e2eSuite(name, needs, body) {
  const reasons = missing(needs);
  if (reasons.length === 0) return describe(name, body);
  const why = reasons.join('; ');
  if (required) {
    return describe(name, () => {
      it('has its environment', () => {
        throw new Error(`end-to-end environment missing: ${why}`);
      });
    });
  }
  return describe(name, { skip: why }, body);
}
