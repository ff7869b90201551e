// The end-to-end harness: X server, relay, host and Chromium for the tests.
export * from './env.mjs';
export * from './proc.mjs';
export * from './x11.mjs';
export * from './stack.mjs';
export * from './browser.mjs';
export * from './session.mjs';
