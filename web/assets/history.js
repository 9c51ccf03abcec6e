// The History page: the shop log's jobs (as radiolog lists them), or this session's, latest
// first, in local time to the second; a radio's jobs alone by its id.
import { api, saveBlob } from '/api.js';
import { $, element } from '/dom.js';
import { onShow } from '/pages.js';
import { csvField } from '/csv.js';
import { localTime, radioIdText } from '/format.js';
import { phaseText } from '/radio.js';

// The rows of the History page, each as {started, ended, program, file, port, radio, status,
// line, ok}.
let historyRows = [];

export async function refreshHistory() {
  const { data } = await api('GET', '/api/history');
  if (data.source === 'shop_log') {
    $('history-source').textContent = 'The shop log ' + data.path + ', latest first.';
    historyRows = data.rows.map((r) => ({
      started: localTime(r.started_at), ended: r.finished_at ? localTime(r.finished_at) : 'unfinished', program: r.program,
      file: r.file_path, port: r.device || '', status: r.exit_code === null || r.exit_code === undefined ? '' : String(r.exit_code),
      line: r.message || (r.result === 'ok' ? 'done' : ''),
      radio: r.radio_id ? radioIdText(r.radio_id) : '', ok: r.result === 'ok',
    }));
  } else if (data.source === 'session') {
    $('history-source').textContent = 'The jobs of this session (' + (data.note || 'no shop log') + ').';
    historyRows = (data.jobs || []).map((j) => ({
      started: localTime(j.started), ended: j.ended ? localTime(j.ended) : 'running', program: 'radioprog-web ' + j.kind,
      file: j.file || '(to compare)', port: j.port, status: j.result ? String(j.result.status) : '',
      line: j.result ? j.result.line : phaseText(j), radio: '', ok: !!(j.result && j.result.ok),
    }));
  } else return;
  historyRows.sort((x, y) => (x.started < y.started ? 1 : x.started > y.started ? -1 : 0));
  fillRadios();
  renderHistory();
}

function fillRadios() {
  const select = $('history-radio');
  const keep = select.value;
  const radios = [...new Set(historyRows.map((r) => r.radio).filter((r) => r))].sort();
  select.replaceChildren(element('option', { value: '', text: 'every radio' }), ...radios.map((r) => element('option', { value: r, text: r })));
  if (radios.includes(keep)) select.value = keep;
}

function filteredHistory() {
  const result = $('history-result').value;
  const radio = $('history-radio').value;
  const text = $('history-text').value.trim().toLowerCase();
  return historyRows.filter((r) => (!result || (result === 'ok') === r.ok) && (!radio || r.radio === radio) &&
    (!text || [r.program, r.file, r.port, r.radio, r.line].join(' ').toLowerCase().includes(text)));
}

const historyColumns = ['started', 'ended', 'program', 'file', 'port', 'radio', 'status', 'line'];

function showRadio(radio) {
  $('history-radio').value = radio;
  renderHistory();
}

function renderHistory() {
  $('history-table').tBodies[0].replaceChildren(...filteredHistory().map((r) => element('tr', { className: r.ok ? 'good' : (r.status ? 'bad' : '') },
    historyColumns.map((c) => {
      if (c !== 'radio' || !r.radio) return element('td', { text: r[c] || '' });
      return element('td', {}, [element('button', { className: 'link radio-id', text: r.radio, title: 'this radio\'s jobs', onclick: () => showRadio(r.radio) })]);
    }))));
}

function exportHistory() {
  const rows = [historyColumns, ...filteredHistory().map((r) => historyColumns.map((c) => r[c] || ''))];
  const text = rows.map((r) => r.map((c) => csvField(c)).join(',')).join('\n') + '\n';
  saveBlob(new Blob([text], { type: 'text/csv' }), 'history.csv');
}

export function startHistory() {
  for (const id of ['history-result', 'history-text', 'history-radio']) $(id).addEventListener('input', renderHistory);
  $('history-export').addEventListener('click', exportHistory);
  onShow('history', refreshHistory);
}
