// The chat transcript: messages and reactions that the relay broadcasts to the
// room (our own included: nothing is echoed locally).

export const REACTIONS = [
  ['thumbs_up', '\u{1F44D}'],
  ['clap', '\u{1F44F}'],
  ['check', '\u2705'],
  ['question', '\u2753'],
  ['coffee', '\u2615\uFE0F'],
  ['rocket', '\u{1F680}'],
  ['heart', '\u2764\uFE0F'],
];
const BELL = '\u{1F514}';

export function reactionEmoji(name) {
  const hit = REACTIONS.find(([n]) => n === name);
  return hit ? hit[1] : BELL;
}

export class ChatView {
  constructor(list, ownNames) {
    this.list = list;
    this.ownNames = ownNames;
  }

  addMessage(from, text, ts, isReaction) {
    const li = document.createElement('li');
    const name = typeof from === 'string' ? from : '?';
    if (this.ownNames().includes(name)) li.classList.add('own');
    const who = document.createElement('span');
    who.className = 'from';
    who.textContent = name;
    const body = document.createElement('span');
    body.className = isReaction ? 'reaction' : 'text';
    body.textContent = text;
    const time = document.createElement('time');
    const when = new Date(Number.isFinite(ts) ? ts : Date.now());
    time.dateTime = when.toISOString();
    time.textContent = when.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
    li.append(who, body, time);
    this.list.append(li);
    while (this.list.childElementCount > 300) this.list.firstElementChild.remove();
    this.list.scrollTop = this.list.scrollHeight;
  }
}
