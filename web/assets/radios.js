// The History page's Radios view: every radio the shop log has seen, what it holds as far as the
// log knows (as radiolog radios lists them, with the same filters), and one radio's page: its
// jobs, the oldest first, and what its last read holds against its last checked load.
import { api, saveBlob } from '/api.js';
import { $, element, message } from '/dom.js';
import { onShow, pageShown } from '/pages.js';
import { csvField } from '/csv.js';
import { localTime } from '/format.js';

// The radios as the server last listed them.
let radios = [];
// The radio whose page is shown (its id in hex), or '' for the list.
let shownRadio = '';

const digestShown = 12;

function radiosShown() { return !$('radios-view').classList.contains('hidden'); }

// Jobs or Radios: the one view of the History page that is shown.
function showView(wantRadios) {
  $('history-show-jobs').setAttribute('aria-pressed', wantRadios ? 'false' : 'true');
  $('history-show-radios').setAttribute('aria-pressed', wantRadios ? 'true' : 'false');
  for (const part of $('page-history').children) {
    if (part.matches('h2, .view-switch')) continue;
    part.classList.toggle('hidden', (part.id === 'radios-view') !== wantRadios);
  }
  if (wantRadios) refresh();
}

function by(holds) {
  if (!holds.user) return holds.host || '';
  return holds.user + '@' + (holds.host || '');
}

// A radio's row as the table and the CSV show it.
function row(radio) {
  const h = radio.holds;
  return {
    id: radio.radio_id, radio: radio.radio, model: radio.model || '-', band: radio.band || '-',
    seen: localTime(radio.last_seen), holds: h ? h.sha256.slice(0, digestShown) : '',
    sha256: h ? h.sha256 : '', since: h ? localTime(h.since) : '', by: h ? by(h) || '-' : '',
    checked: h ? (h.checked ? 'yes' : 'no') : '', file: h ? h.file || '-' : '',
    drift: h && h.drift ? h.drift : '',
  };
}

function query() {
  const parts = [];
  const id = $('radios-radio').value.trim();
  if (id) parts.push('radio=' + encodeURIComponent(id));
  const which = $('radios-which').value;
  if (which && $('radios-file').value) parts.push(which + '=' + encodeURIComponent($('radios-file').value));
  return parts.length ? '?' + parts.join('&') : '';
}

async function refresh() {
  if (shownRadio) return showRadio(shownRadio);
  const { ok, data } = await api('GET', '/api/radios' + query());
  if (!ok) {
    message('radios-message', data.error || 'the radios could not be listed', true);
    radios = [];
  } else {
    message('radios-message', '');
    radios = data.radios || [];
    $('radios-source').textContent = data.source === 'shop_log'
      ? 'The radios of the shop log ' + data.path + ', the latest seen first.'
      : 'No radios to show: ' + (data.note || 'no shop log is kept') + '.';
  }
  render();
}

function render() {
  const rows = [];
  for (const radio of radios) {
    const r = row(radio);
    const cells = [
      element('td', {}, [element('button', { className: 'link radio-id', text: r.radio, title: 'this radio\'s jobs', onclick: () => showRadio(r.id) })]),
      element('td', { text: r.model }), element('td', { text: r.band }), element('td', { text: r.seen }),
    ];
    if (!r.sha256) {
      cells.push(element('td', { colspan: 5, className: 'note', text: 'nothing known' }));
    } else {
      cells.push(element('td', { className: 'digest', text: r.holds, title: r.sha256 }),
        element('td', { text: r.since }), element('td', { text: r.by }), element('td', { text: r.checked }),
        element('td', { text: r.file }));
    }
    rows.push(element('tr', { 'data-radio': r.id, className: r.drift ? 'drifted' : '' }, cells));
    if (r.drift) rows.push(element('tr', { className: 'drift-row' }, [element('td', { colspan: 9, className: 'warning', text: r.drift })]));
  }
  $('radios-table').tBodies[0].replaceChildren(...rows);
  if (!rows.length && !$('radios-message').textContent) message('radios-message', 'No radio matches.');
}

const csvColumns = ['radio_id', 'radio', 'model', 'band', 'last_seen', 'holds_sha256', 'since', 'by', 'checked', 'file', 'drift'];

function exportRadios() {
  const lines = [csvColumns, ...radios.map((radio) => {
    const r = row(radio);
    return [r.id, r.radio, r.model, r.band, r.seen, r.sha256, r.since, r.by, r.checked, r.file, r.drift];
  })];
  const text = lines.map((l) => l.map((c) => csvField(c)).join(',')).join('\n') + '\n';
  saveBlob(new Blob([text], { type: 'text/csv' }), 'radios.csv');
}

// One radio's page: its jobs, the oldest first, its drift, and its last read against its last
// checked load.
async function showRadio(id) {
  shownRadio = id;
  $('radios-list').classList.add('hidden');
  $('radio-view').classList.remove('hidden');
  const { ok, data } = await api('GET', '/api/radios/' + encodeURIComponent(id));
  if (shownRadio !== id) return;
  if (!ok) {
    $('radio-title').textContent = 'Radio ' + id;
    $('radio-jobs').tBodies[0].replaceChildren();
    $('radio-drift').textContent = '';
    $('radio-compare').textContent = data.error || 'the radio\'s jobs could not be read';
    $('radio-compare').className = 'bad';
    $('radio-differences').classList.add('hidden');
    return;
  }
  const jobs = data.jobs || [];
  $('radio-title').textContent = 'Radio ' + data.radio + ': ' + jobs.length + (jobs.length === 1 ? ' job' : ' jobs') + ', the oldest first';
  const rows = [];
  for (const j of jobs) {
    const line = j.message || (j.result === 'ok' ? 'done' : j.result);
    rows.push(element('tr', { className: j.result === 'ok' ? 'good' : (j.finished_at ? 'bad' : '') }, [
      element('td', { text: localTime(j.started_at) }), element('td', { text: j.finished_at ? localTime(j.finished_at) : 'unfinished' }),
      element('td', { text: j.program || '' }), element('td', { text: j.file_path || '' }), element('td', { text: j.device || j.com_port || '' }),
      element('td', { text: j.exit_code === null || j.exit_code === undefined ? '' : String(j.exit_code) }),
      element('td', { text: j.read_back || '-' }), element('td', { text: line || '' }),
    ]));
    if (j.drift) rows.push(element('tr', { className: 'drift-row' }, [element('td', { colspan: 8, className: 'warning', text: j.drift })]));
  }
  $('radio-jobs').tBodies[0].replaceChildren(...rows);
  $('radio-drift').textContent = data.drift || '';
  const compare = $('radio-compare');
  const lines = $('radio-differences');
  compare.className = '';
  lines.classList.add('hidden');
  if (Array.isArray(data.differences)) {
    if (!data.differences.length) {
      compare.textContent = 'Its last read holds what its last checked load put into it.';
      compare.className = 'good';
    } else {
      compare.textContent = 'Its last read differs from its last checked load in ' + data.differences.length +
        (data.differences.length === 1 ? ' field:' : ' fields:');
      compare.className = 'warning';
      lines.textContent = data.differences.join('\n');
      lines.classList.remove('hidden');
    }
  } else {
    compare.textContent = data.note || 'No read since its last checked load to compare with it.';
  }
}

function showList() {
  shownRadio = '';
  $('radio-view').classList.add('hidden');
  $('radios-list').classList.remove('hidden');
  refresh();
}

export function startRadios() {
  $('history-show-jobs').addEventListener('click', () => showView(false));
  $('history-show-radios').addEventListener('click', () => showView(true));
  $('radios-which').addEventListener('change', () => {
    $('radios-file').disabled = !$('radios-which').value;
    refresh();
  });
  $('radios-file').addEventListener('change', refresh);
  $('radios-filter').addEventListener('submit', (event) => { event.preventDefault(); refresh(); });
  $('radios-export').addEventListener('click', exportRadios);
  $('radio-back').addEventListener('click', showList);
  onShow('history', () => { if (pageShown('history') && radiosShown()) refresh(); });
}
