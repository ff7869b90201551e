// The collapsible live log: signalling and data-channel traffic, newest last.
// Secrets (the PIN, the room key) and SDP bodies are never shown.

const MAX_ENTRIES = 400;
const QUIET_TYPES = new Set(['host_stats', 'ptr', 'mouseMove']);

// A copy of a message that is safe and short enough to display.
export function redact(msg) {
  const out = { ...msg };
  if ('token' in out) out.token = '•••';
  if (typeof out.sdp === 'string') out.sdp = `<${out.sdp.length} bytes>`;
  if (out.candidate && typeof out.candidate === 'object') out.candidate = out.candidate.candidate;
  return out;
}

export class LogView {
  constructor(list, verboseToggle) {
    this.list = list;
    this.verbose = verboseToggle;
  }

  // dir: 'in', 'out' or 'note'; where: e.g. 'sig' or a channel label.
  add(dir, where, msg) {
    if (typeof msg === 'object' && QUIET_TYPES.has(msg.type) && !this.verbose.checked) return;
    const li = document.createElement('li');
    li.className = dir;
    const arrow = dir === 'in' ? '←' : dir === 'out' ? '→' : '·';
    const time = new Date().toISOString().slice(11, 23);
    const body = typeof msg === 'string' ? msg : JSON.stringify(redact(msg));
    li.textContent = `${time} ${arrow} ${where} ${body.length > 400 ? `${body.slice(0, 400)}…` : body}`;
    // Also on the console's verbose level, for debugging a session afterwards.
    console.debug(li.textContent);
    const atBottom = this.list.scrollTop + this.list.clientHeight >= this.list.scrollHeight - 4;
    this.list.append(li);
    while (this.list.childElementCount > MAX_ENTRIES) this.list.firstElementChild.remove();
    if (atBottom) this.list.scrollTop = this.list.scrollHeight;
  }
}
