// The host on the relay: it joins its room (rooms are case-insensitive), and
// when the relay goes away it reports the error, retries with growing delays
// and joins again once the relay is back on the same port.
import assert from 'node:assert/strict';
import { after, before, it } from 'node:test';
import { e2eSuite, linesMatching, startRelay, startSession, waitForLine } from './lib/index.mjs';

const SUITE = 'signalling';

e2eSuite('host signalling', ['relay', 'host', 'xvfb'], () => {
  let s;

  before(async () => {
    s = await startSession({ suite: SUITE, room: 'Team-A', browser: false });
  });

  after(async () => {
    await s?.stop();
  });

  it('joins the room as host, lower-cased', () => {
    assert.equal(linesMatching(s.relay.proc, /\[relay\] join room=team-a role=host/).length, 1);
  });

  it('reconnects with growing delays after the relay dies and joins again', async () => {
    const port = s.relay.port;
    const since = s.host.mark();
    await s.relay.proc.kill();
    await waitForLine(s.host, /^\[ws\] recv error: /, 15000, { since });
    // Two failed attempts while the relay is down: the delays grow.
    await waitForLine(s.host, /^\[ws\] reconnect in 1\.0s$/, 15000, { since });
    const delays = linesMatching(s.host, /^\[ws\] reconnect in /, since).map((l) => l.split(' ').pop());
    assert.deepEqual(delays.slice(0, 2), ['0.5s', '1.0s']);

    s.relay = await startRelay({ suite: SUITE, port, name: 'relay-2' });
    await waitForLine(s.relay.proc, /\[relay\] join room=team-a role=host/, 20000);
    assert.ok(s.host.running, 'the host survived the outage');
  });
});
