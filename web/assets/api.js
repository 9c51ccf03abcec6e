// Every request the page makes to its server goes through this module: the JSON calls, the
// texts (report, export) and the progress streams of the radio jobs. A request the server does
// not answer at all (it has stopped) is told to whoever listens with onServerLost.
//
// The session's token comes in the address's fragment (#token=...), which the browser never
// sends to a server; it is kept in this tab's sessionStorage (a reload keeps it, another site
// never sees it), taken out of the address bar, and sent in a header of its own with every
// request. No cookie holds it: the browser would send a cookie to any program on 127.0.0.1.

const tokenHeader = 'X-Radioprog-Token';
const tokenKey = 'radioprog-web-token';

function sessionToken() {
  const found = /^#token=([0-9a-f]+)$/.exec(window.location.hash);
  if (found) {
    sessionStorage.setItem(tokenKey, found[1]);
    history.replaceState(null, '', window.location.pathname + window.location.search);
  }
  return sessionStorage.getItem(tokenKey) || '';
}

const token = sessionToken();

// The address with the token given to a tab that has the page open already: the page starts
// again with it.
window.addEventListener('hashchange', () => {
  if (/^#token=/.test(window.location.hash)) window.location.reload();
});

// Without the token no request is answered: the page says where to find it.
if (!token) {
  const notice = document.createElement('p');
  notice.setAttribute('role', 'alert');
  notice.className = 'message bad';
  notice.textContent = 'Not without the session\'s address: open the address radioprog-web ' +
    'printed when it started (it ends in #token=...).';
  document.body.prepend(notice);
}

const lostListeners = [];

export function onServerLost(listener) { lostListeners.push(listener); }

function lost(error) {
  for (const listener of lostListeners) listener(error);
}

async function send(method, path, body) {
  const options = { method, headers: { [tokenHeader]: token }, credentials: 'omit' };
  if (body !== undefined) {
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  try {
    return await fetch(path, options);
  } catch (error) {
    lost(error);
    throw error;
  }
}

// A JSON call: {status, ok, data}; status 0 when the server did not answer.
export async function api(method, path, body) {
  let response;
  try {
    response = await send(method, path, body);
  } catch (error) {
    return { status: 0, ok: false, data: { error: 'the server does not answer' } };
  }
  let data = {};
  try { data = await response.json(); } catch (e) { data = {}; }
  return { status: response.status, ok: response.ok, data };
}

// A text the server makes (a report): {ok, text}, or {ok: false, text: the server's message}.
export async function getText(path) {
  let response;
  try {
    response = await send('GET', path);
  } catch (error) {
    return { ok: false, text: 'the server does not answer' };
  }
  if (response.ok) return { ok: true, text: await response.text() };
  let data = {};
  try { data = await response.json(); } catch (e) { data = {}; }
  return { ok: false, text: data.error || 'status ' + response.status };
}

export function fileUrl(name, what) {
  return '/api/files/' + encodeURIComponent(name) + (what ? '/' + what : '');
}

// Downloads what the server sends at `path` under `name` (an export, a report).
export async function download(path, name) {
  let response;
  try {
    response = await send('GET', path);
  } catch (error) {
    return 'the server does not answer';
  }
  if (!response.ok) {
    let data = {};
    try { data = await response.json(); } catch (e) { data = {}; }
    return data.error || 'status ' + response.status;
  }
  saveBlob(await response.blob(), name);
  return '';
}

export function saveBlob(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// Follows job `id`'s progress stream: `onJob` gets each state of the job as it changes; the
// promise ends with the job's last state, or null when the stream broke off before its end.
export async function watchJob(id, onJob) {
  let response;
  try {
    response = await send('GET', '/api/jobs/' + id + '/events');
  } catch (error) {
    return null;
  }
  if (!response.ok || !response.body) return null;
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  let last = null;
  for (;;) {
    let chunk;
    try {
      chunk = await reader.read();
    } catch (error) {
      lost(error);
      return null;
    }
    if (chunk.done) return last && last.state === 'ended' ? last : null;
    buffer += decoder.decode(chunk.value, { stream: true });
    let end;
    while ((end = buffer.indexOf('\n\n')) >= 0) {
      const event = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      const data = event.split('\n').filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n');
      if (!data) continue;
      last = JSON.parse(data);
      onJob(last);
      if (last.state === 'ended') {
        reader.cancel().catch(() => {});
        return last;
      }
    }
  }
}
