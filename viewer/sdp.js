// Small helpers for reading the host's offer SDP.

// The session id of an SDP text: the second field of its "o=" line
// (o=<username> <sess-id> <sess-version> <nettype> <addrtype> <address>).
// A host that rebuilds its peer connection starts a new session with a new id;
// a renegotiation of the same session keeps it and only bumps the version.
// Returns null when the text has no well-formed origin line.
export function sessionIdOf(sdp) {
  if (typeof sdp !== 'string') return null;
  for (const raw of sdp.split(/\r?\n/)) {
    if (!raw.startsWith('o=')) continue;
    const fields = raw.slice(2).trim().split(/\s+/);
    if (fields.length < 6 || !/^\d+$/.test(fields[1])) return null;
    return fields[1];
  }
  return null;
}

// Video codec names listed on the first m=video line, in the offer's order of
// preference (e.g. ["H264", "VP8"]). Used for the log only.
export function videoCodecsOf(sdp) {
  if (typeof sdp !== 'string') return [];
  const lines = sdp.split(/\r?\n/);
  const m = lines.find((l) => l.startsWith('m=video'));
  if (!m) return [];
  const pts = m.split(' ').slice(3);
  const names = new Map();
  for (const l of lines) {
    const r = /^a=rtpmap:(\d+) ([^/]+)\//.exec(l);
    if (r && !names.has(r[1])) names.set(r[1], r[2]);
  }
  const out = [];
  for (const pt of pts) {
    const n = names.get(pt);
    if (n && !['rtx', 'red', 'ulpfec', 'flexfec-03'].includes(n.toLowerCase()) && !out.includes(n)) out.push(n);
  }
  return out;
}
