// The Radio page: the port, a load of a personality into the radio and a read of the radio
// into a file, each job with its progress, its notices, its Cancel and its end.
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
}

function chosenPort() {
  const v = $('port-select').value;
  return v === ':other' ? $('port-other').value.trim() : v;
}

// Starts a job and follows it with `view` (fail, start, show); the job's last state, or null.
export async function startJob(body, view) {
  const r = await api('POST', '/api/jobs', { ...body, port: chosenPort() });
  if (!r.ok) { view.fail(r.data.error); return null; }
  view.start(r.data);
  return watchJob(r.data.id, (job) => view.show(job));
}

export function phaseText(job) {
  if (!job.progress) return job.state === 'running' ? 'Opening the port' : '';
  const p = job.progress;
  return p.phase + ' ' + p.percent + '%';
}

const radioView = {
  fail(text) {
    $('job').classList.remove('hidden');
    $('job-title').textContent = '';
    $('job-result').textContent = text;
    $('job-result').className = 'bad';
    $('job-cancel').classList.add('hidden');
  },
  start(data) {
    radioView.id = data.id;
    $('job').classList.remove('hidden');
    $('job-notices').replaceChildren();
    $('job-result').textContent = '';
    $('job-result').className = '';
    $('job-bar').style.width = '0%';
    $('job-cancel').classList.remove('hidden');
    $('job-cancel').disabled = false;
    radioView.backup = data.backup;
  },
  show(job) {
    $('job-title').textContent = (job.kind === 'load' ? 'Loading ' + job.file : 'Reading the radio' + (job.file ? ' into ' + job.file : '')) + ' on ' + job.port;
    $('job-phase').textContent = phaseText(job);
    $('job-left').textContent = job.progress && job.state === 'running' ? job.progress.seconds_left + ' s left' : '';
    if (job.progress) $('job-bar').style.width = job.progress.percent + '%';
    $('job-notices').replaceChildren(...(radioView.backup ? ['backup first, into ' + radioView.backup] : [])
      .concat(job.notices).map((text) => element('li', { text })));
    if (job.cancelling) $('job-result').textContent = 'Cancelling…';
    if (job.result) {
      $('job-result').textContent = job.result.line + ' (status ' + job.result.status + ')';
      $('job-result').className = job.result.ok ? 'good' : 'bad';
      $('job-cancel').classList.add('hidden');
      $('job-left').textContent = '';
      refreshFiles();
      for (const e of state.editors) if (e.name === job.file && !e.dirty) reload(e);
    }
  },
};

export async function startRadio() {
  $('port-select').addEventListener('change', () => $('port-other-label').classList.toggle('hidden', $('port-select').value !== ':other'));
  $('load-start').addEventListener('click', () => startJob({ kind: 'load', file: $('load-file').value, backup: $('load-backup').checked, verify: $('load-verify').checked }, radioView));
  $('read-start').addEventListener('click', () => startJob({ kind: 'read', file: $('read-name').value.trim() }, radioView));
  $('job-cancel').addEventListener('click', async () => {
    if (radioView.id === undefined) return;
    $('job-cancel').disabled = true;
    await api('POST', '/api/jobs/' + radioView.id + '/cancel', {});
  });
  await refreshPorts();
}
