// The Radio page: the port, a load of a personality into the radio and a read of the radio
// into a file. Each job has a panel of its own (progress, notices, its Cancel and its end)
// that stays while other jobs start on other ports.
import { api, watchJob } from '/api.js';
import { $, element } from '/dom.js';
import { state } from '/state.js';
import { refreshFiles } from '/folder.js';
import { reload } from '/editor.js';

async function refreshPorts() {
  const { data } = await api('GET', '/api/ports');
  const select = $('port-select');
  select.replaceChildren(element('option', { value: '', text: 'the Site file\'s port: ' + (data.site || '') }),
    ...(data.devices || []).map((d) => element('option', { value: d, text: d })),
    element('option', { value: ':other', text: 'another COM port…' }));
  $('port-warning').textContent = data.site_warning || '';
  // The bench's cables: the Site file's port and each device found, a checkbox each.
  const choices = [{ value: '', text: 'the Site file\'s port: ' + (data.site || '') }]
    .concat((data.devices || []).map((d) => ({ value: d, text: d })));
  $('bench-ports').replaceChildren(element('legend', { text: 'Cables (ports)' }),
    ...choices.map((c, k) => element('label', {}, [
      element('input', { type: 'checkbox', className: 'bench-port', value: c.value, checked: k === 0 }), ' ' + c.text])));
}

function chosenPort() {
  const v = $('port-select').value;
  return v === ':other' ? $('port-other').value.trim() : v;
}

// Starts a job and follows it with `view` (fail, start, show); the job's last state, or null.
export async function startJob(body, view) {
  const r = await api('POST', '/api/jobs', { ...body, port: chosenPort() });
  if (!r.ok) { view.fail(r.data.error || 'the job did not start'); return null; }
  view.start(r.data);
  const job = await watchJob(r.data.id, (j) => view.show(j));
  if (!job && view.lost) view.lost();
  return job;
}

export function phaseText(job) {
  if (!job.progress) return job.state === 'running' ? 'Opening the port' : '';
  const p = job.progress;
  return p.phase + ' ' + p.percent + '%';
}

// A load whose read of the radio before it did not check out: the radio holds an image that
// does not (a load cut off, say), so only a load without that read can go on.
function readFirstFailed(job, phases) {
  return job.kind === 'load' && job.result && job.result.status === 4 &&
    (job.result.read_first_failed === true || !(phases.has('Loading') || phases.has('Checking the load')));
}

// A panel for one job: `request` is what started it (for a retry).
function jobPanel(request) {
  const title = element('h3', { className: 'job-title' });
  const phase = element('span', { className: 'job-phase' });
  const left = element('span', { className: 'job-left' });
  const bar = element('div', { className: 'job-bar' });
  const notices = element('ul', { className: 'job-notices' });
  const result = element('p', { className: 'job-result', role: 'status' });
  const cancel = element('button', { className: 'job-cancel', text: 'Cancel' });
  const more = element('div', { className: 'job-more' });
  const close = element('button', { className: 'job-close hidden', text: 'Dismiss' });
  const progress = element('div', { className: 'bar', role: 'progressbar', 'aria-label': 'Progress', 'aria-valuemin': 0, 'aria-valuemax': 100, 'aria-valuenow': 0 }, [bar]);
  const panel = element('div', { className: 'job' }, [title, element('div', { className: 'phase' }, [phase, ' ', left]),
    progress, notices, result, more, cancel, close]);
  $('jobs').prepend(panel);
  const phases = new Set();
  let id = null;
  let backup = '';
  close.addEventListener('click', () => panel.remove());
  cancel.addEventListener('click', async () => {
    if (id === null) return;
    cancel.disabled = true;
    result.textContent = 'Cancelling…';
    await api('POST', '/api/jobs/' + id + '/cancel', {});
  });
  const ended = () => { cancel.classList.add('hidden'); close.classList.remove('hidden'); left.textContent = ''; };
  return {
    panel,
    fail(text) {
      title.textContent = describe(request);
      result.textContent = text;
      result.className = 'job-result bad';
      ended();
    },
    start(data) {
      id = data.id;
      panel.dataset.job = data.id;
      backup = data.backup || '';
      title.textContent = describe(request) + ' on ' + data.port;
    },
    show(job) {
      if (job.kind === 'bench') return showBench(job);
      title.textContent = (job.kind === 'load' ? 'Loading ' + job.file : 'Reading the radio' + (job.file ? ' into ' + job.file : '')) + ' on ' + job.port;
      if (job.progress) phases.add(job.progress.phase);
      phase.textContent = phaseText(job);
      left.textContent = job.progress && job.state === 'running' ? job.progress.seconds_left + ' s left' : '';
      if (job.progress) {
        bar.style.width = job.progress.percent + '%';
        progress.setAttribute('aria-valuenow', job.progress.percent);
      }
      notices.replaceChildren(...(backup ? ['a copy of what the radio holds goes into ' + backup] : [])
        .concat(job.notices).map((text) => element('li', { text })));
      if (job.cancelling) result.textContent = 'Cancelling…';
      if (!job.result) return;
      result.textContent = job.result.line + ' (status ' + job.result.status + ')';
      result.className = 'job-result ' + (job.result.ok ? 'good' : 'bad');
      ended();
      if (readFirstFailed(job, phases)) more.replaceChildren(element('button', { className: 'load-unread', text: 'Load without reading first', onclick: () => loadUnread(request) }));
      refreshFiles();
      for (const e of state.editors) if (e.name === job.file && !e.dirty) reload(e);
    },
    lost() {
      result.textContent = 'The job\'s progress stopped coming; the History page shows how it ended.';
      result.className = 'job-result bad';
      ended();
    },
  };
}

function describe(request) {
  if (request.kind === 'bench') return 'Bench of ' + request.file;
  return request.kind === 'load' ? 'Loading ' + request.file : 'Reading the radio' + (request.file ? ' into ' + request.file : '');
}

function run(request) {
  const view = jobPanel(request);
  return startJob(request, view);
}

function loadUnread(request) {
  const question = 'Load ' + request.file + ' without reading the radio first?\n\n' +
    'The radio\'s model and band are then not checked against the file, and what the radio holds now is not kept.';
  if (!confirm(question)) return;
  run({ ...request, read_first: false, backup: false });
}

function startLoad() {
  const file = $('load-file').value;
  if (!file) return;
  run({ kind: 'load', file, backup: $('load-backup').checked, verify: $('load-verify').checked });
}

function startRead() {
  const file = $('read-name').value.trim();
  const request = { kind: 'read', file };
  if (file && state.files.some((f) => f.name === file)) {
    if (!confirm(file + ' is in the folder already. Replace it with what the radio holds?\n\nA copy of it as it is now is kept in the backup folder.')) return;
    request.replace = true;
  }
  run(request);
}

// A bench's panel: a part per cable (the radio on it, its progress, its last radios) and the
// run's summary at its end.
function benchPanel(request) {
  const title = element('h3', { className: 'job-title', text: describe(request) });
  const cables = element('div', { className: 'bench-cables' });
  const result = element('p', { className: 'job-result', role: 'status' });
  const notices = element('ul', { className: 'job-notices' });
  const cancel = element('button', { className: 'job-cancel', text: 'Cancel' });
  const close = element('button', { className: 'job-close hidden', text: 'Dismiss' });
  const panel = element('div', { className: 'job bench' }, [title, cables, notices, result, cancel, close]);
  $('jobs').prepend(panel);
  let id = null;
  close.addEventListener('click', () => panel.remove());
  cancel.addEventListener('click', async () => {
    if (id === null) return;
    cancel.disabled = true;
    result.textContent = 'Cancelling…';
    await api('POST', '/api/jobs/' + id + '/cancel', {});
  });
  const ended = () => { cancel.classList.add('hidden'); close.classList.remove('hidden'); };
  const cablePart = (cable) => {
    const p = cable.progress;
    const bar = element('div', { className: 'job-bar' });
    bar.style.width = (p ? p.percent : 0) + '%';
    return element('div', { className: 'bench-cable' }, [
      element('h4', { text: cable.port }),
      element('p', { className: 'phase', text: cable.radio ? 'Radio ' + cable.radio + ': ' + (p ? p.phase + ' ' + p.percent + '%' : 'starting') : 'Waiting for a radio' }),
      element('div', { className: 'bar', role: 'progressbar', 'aria-label': 'Progress on ' + cable.port, 'aria-valuemin': 0, 'aria-valuemax': 100, 'aria-valuenow': p ? p.percent : 0 }, [bar]),
      element('ul', { className: 'bench-last', 'aria-label': 'The last radios on ' + cable.port }, cable.last.map((text) => element('li', { text }))),
    ]);
  };
  return {
    panel,
    fail(text) {
      result.textContent = text;
      result.className = 'job-result bad';
      ended();
    },
    start(data) {
      id = data.id;
      panel.dataset.job = data.id;
      title.textContent = describe(request) + ' on ' + (data.ports || []).join(', ');
    },
    show(job) {
      cables.replaceChildren(...(job.cables || []).map(cablePart));
      notices.replaceChildren(...job.notices.filter((t) => t.startsWith('warning: ')).map((text) => element('li', { text })));
      if (job.cancelling) result.textContent = 'Cancelling…';
      else if (!job.result) result.textContent = (job.radios_done || 0) + ' radios done';
      if (!job.result) return;
      result.textContent = job.result.line + ' (status ' + job.result.status + ')';
      result.className = 'job-result ' + (job.result.ok ? 'good' : 'bad');
      ended();
      refreshFiles();
    },
    lost() {
      result.textContent = 'The job\'s progress stopped coming; the History page shows how it ended.';
      result.className = 'job-result bad';
      ended();
    },
  };
}

async function startBench() {
  const file = $('bench-file').value;
  if (!file) return;
  const ports = [...document.querySelectorAll('.bench-port')].filter((c) => c.checked).map((c) => c.value)
    .concat($('bench-other').value.split(/[\s,]+/).filter((t) => t));
  const count = $('bench-count').value.trim();
  const request = { kind: 'bench', file, ports, radios: count ? Number(count) : null, verify: $('bench-verify').checked };
  const view = benchPanel(request);
  const r = await api('POST', '/api/jobs', request);
  if (!r.ok) { view.fail(r.data.error || 'the bench did not start'); return; }
  view.start(r.data);
  const job = await watchJob(r.data.id, (j) => view.show(j));
  if (!job) view.lost();
}

export async function startRadio() {
  $('port-select').addEventListener('change', () => $('port-other-label').classList.toggle('hidden', $('port-select').value !== ':other'));
  $('load-start').addEventListener('click', startLoad);
  $('read-start').addEventListener('click', startRead);
  $('bench-start').addEventListener('click', startBench);
  await refreshPorts();
}
