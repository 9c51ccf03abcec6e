// The History page: the shop log's jobs (as radiolog lists them), or this session's.
import { api, saveBlob } from '/api.js';
import { $, element } from '/dom.js';
import { onShow } from '/pages.js';
import { csvField } from '/csv.js';
import { phaseText } from '/radio.js';

// The rows of the History page: the shop log's (as radiolog lists them), or, without a log,
// this session's jobs, each as {started, ended, program, kind, file, port, status, result, line}.
let historyRows = [];

async function refreshHistory() {
  const { data } = await api('GET', '/api/history');
  if (data.source === 'shop_log') {
    $('history-source').textContent = 'The shop log ' + data.path + ', latest first.';
    historyRows = data.rows.map((r) => ({
      started: r.started_at, ended: r.finished_at || 'unfinished', program: r.program,
      file: r.file_path, port: r.device || '', status: r.exit_code === null ? '' : String(r.exit_code),
      result: r.result, line: r.message || (r.result === 'ok' ? 'done' : ''),
      radio: r.radio_id || '', ok: r.result === 'ok',
    }));
  } else {
    $('history-source').textContent = 'The jobs of this session (' + (data.note || 'no shop log') + ').';
    historyRows = (data.jobs || []).map((j) => ({
      started: j.started, ended: j.ended || 'running', program: 'radioprog-web ' + j.kind,
      file: j.file || '(to compare)', port: j.port, status: j.result ? String(j.result.status) : '',
      result: j.result ? (j.result.ok ? 'ok' : 'failed') : 'running', line: j.result ? j.result.line : phaseText(j),
      radio: '', ok: !!(j.result && j.result.ok),
    }));
  }
  renderHistory();
}

function filteredHistory() {
  const result = $('history-result').value;
  const text = $('history-text').value.trim().toLowerCase();
  return historyRows.filter((r) => (!result || (result === 'ok') === r.ok) &&
    (!text || [r.program, r.file, r.port, r.radio, r.line].join(' ').toLowerCase().includes(text)));
}

const historyColumns = ['started', 'ended', 'program', 'file', 'port', 'radio', 'status', 'line'];

function renderHistory() {
  $('history-table').tBodies[0].replaceChildren(...filteredHistory().map((r) => element('tr', { className: r.ok ? 'good' : (r.status ? 'bad' : '') },
    historyColumns.map((c) => element('td', { text: r[c] || '' })))));
}

function exportHistory() {
  const rows = [historyColumns, ...filteredHistory().map((r) => historyColumns.map((c) => r[c] || ''))];
  const text = rows.map((r) => r.map((c) => csvField(c)).join(',')).join('\n') + '\n';
  saveBlob(new Blob([text], { type: 'text/csv' }), 'history.csv');
}

export function startHistory() {
  for (const id of ['history-result', 'history-text']) $(id).addEventListener('input', renderHistory);
  $('history-export').addEventListener('click', exportHistory);
  onShow('history', refreshHistory);
}
