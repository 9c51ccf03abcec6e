// The shop's front end. Everything it knows of personalities comes from the server, which
// reads, checks, saves, compares and prints them with the programs' own libraries; the page
// shows them, keeps the edits (with undo and redo) and moves channels in and out as CSV.
'use strict';

const $ = (id) => document.getElementById(id);

function element(tag, attributes = {}, children = []) {
  const e = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === 'text') e.textContent = value;
    else if (name === 'className') e.className = value;
    else if (name.startsWith('on')) e.addEventListener(name.slice(2), value);
    else if (value !== false && value !== undefined && value !== null) e.setAttribute(name, value === true ? '' : value);
  }
  for (const child of children) e.append(child);
  return e;
}

async function api(method, path, body) {
  const options = { method, headers: {} };
  if (body !== undefined) {
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  const response = await fetch(path, options);
  let data = {};
  try { data = await response.json(); } catch (e) { data = {}; }
  return { status: response.status, ok: response.ok, data };
}

function fileUrl(name, what) {
  return '/api/files/' + encodeURIComponent(name) + (what ? '/' + what : '');
}

const state = {
  session: null,
  files: [],
  editors: [],      // the open personalities
  current: null,    // the editor shown
  clipboard: null,  // channels copied, as rows of {key: value}
  job: null,        // the Radio page's job
};

// ---- Pages -------------------------------------------------------------------------------------

function showPage(name) {
  for (const b of document.querySelectorAll('#tabs button')) b.classList.toggle('active', b.dataset.page === name);
  for (const p of document.querySelectorAll('.page')) p.classList.toggle('active', p.id === 'page-' + name);
  if (name === 'history') refreshHistory();
  if (name === 'folder') refreshFiles();
}

function message(id, text, bad) {
  const e = $(id);
  e.textContent = text || '';
  e.classList.toggle('bad', !!bad);
}

// ---- Folder --------------------------------------------------------------------------------------

async function refreshFiles() {
  const { data } = await api('GET', '/api/files');
  state.files = data.files || [];
  $('folder-name').textContent = data.folder || '';
  const body = $('file-table').tBodies[0];
  body.replaceChildren();
  for (const f of state.files) {
    body.append(element('tr', { 'data-name': f.name }, [
      element('td', {}, [element('a', { href: '#', text: f.name, onclick: (ev) => { ev.preventDefault(); openEditor(f.name); } })]),
      element('td', { text: f.model_name.trim() }),
      element('td', { text: f.band_name }),
      element('td', { text: f.channels_in_use + ' of ' + f.channels }),
      element('td', { text: f.last_used || '-' }),
      element('td', { text: f.radio_id || '-' }),
      element('td', { className: 'actions' }, [
        element('button', { text: 'Open', onclick: () => openEditor(f.name) }),
        element('button', { text: 'Report', onclick: () => { $('report-file').value = f.name; showPage('report'); showReport(); } }),
        element('button', { text: 'Duplicate', onclick: () => duplicate(f.name) }),
        element('a', { className: 'button', href: fileUrl(f.name, 'export'), text: 'Export' }),
        element('button', { text: 'Load…', onclick: () => { $('load-file').value = f.name; showPage('radio'); } }),
      ]),
    ]));
  }
  $('folder-empty').classList.toggle('hidden', state.files.length > 0);
  for (const select of document.querySelectorAll('.file-choice')) fillFileChoice(select);
  fillCompareB();
}

function fillFileChoice(select) {
  const keep = select.value;
  select.replaceChildren(...state.files.map((f) => element('option', { value: f.name, text: f.name })));
  if (state.files.some((f) => f.name === keep)) select.value = keep;
}

function fillCompareB() {
  const select = $('compare-b');
  const keep = select.value;
  select.replaceChildren(
    element('option', { value: ':radio', text: 'what the radio holds (read it now)' }),
    ...state.files.map((f) => element('option', { value: f.name, text: f.name })));
  if ([...select.options].some((o) => o.value === keep)) select.value = keep;
}

async function duplicate(name) {
  const to = prompt('Name of the copy', name.replace(/(\.pers)?$/, '-copy.pers'));
  if (!to) return;
  const r = await api('POST', fileUrl(name, 'duplicate'), { to });
  message('folder-message', r.ok ? 'Made ' + to + '.' : r.data.error, !r.ok);
  refreshFiles();
}

async function makeNew(ev) {
  ev.preventDefault();
  const name = $('new-name').value.trim();
  const r = await api('POST', '/api/new', { name, model: Number($('new-model').value), band: Number($('new-band').value) });
  message('folder-message', r.ok ? 'Made ' + name + '.' : r.data.error, !r.ok);
  if (r.ok) { await refreshFiles(); openEditor(name); }
}

async function importText(ev) {
  ev.preventDefault();
  const file = $('import-file').files[0];
  const problems = $('import-problems');
  problems.classList.add('hidden');
  if (!file) { message('folder-message', 'Choose the text form to import.', true); return; }
  const text = await file.text();
  const name = $('import-name').value.trim();
  const r = await api('POST', '/api/import', { name, text, text_name: file.name });
  if (r.status === 422) {
    problems.textContent = r.data.problems.join('\n');
    problems.classList.remove('hidden');
  }
  message('folder-message', r.ok ? 'Imported ' + file.name + ' as ' + name + '.' : r.data.error, !r.ok);
  if (r.ok) refreshFiles();
}

// ---- Editor ------------------------------------------------------------------------------------

const channelColumns = [
  { key: 'tx', label: 'Tx MHz', kind: 'number' },
  { key: 'rx', label: 'Rx MHz', kind: 'number' },
  { key: 'tx_squelch', label: 'Tx code', part: 'code' },
  { key: 'tx_squelch', label: 'Tx STE', part: 'ste' },
  { key: 'tx_squelch', label: 'Tx 6.25', part: 'step_6k25' },
  { key: 'rx_squelch', label: 'Rx code', part: 'code' },
  { key: 'rx_squelch', label: 'Rx STE', part: 'ste' },
  { key: 'rx_squelch', label: 'Rx 6.25', part: 'step_6k25' },
  { key: 'tone_table', label: 'Tone table', kind: 'number' },
  { key: 'decode', label: 'Decode', kind: 'string' },
  { key: 'seqcall', label: 'Seqcall', kind: 'bool' },
  { key: 'cct', label: 'CCT', kind: 'bool' },
];
// The CSV columns of a channel: its number, then each value by the text form's key.
const csvColumns = ['channel', 'tx', 'rx', 'tx_code', 'tx_ste', 'tx_step_6k25', 'rx_code', 'rx_ste',
  'rx_step_6k25', 'tone_table', 'decode', 'seqcall', 'cct'];

const sectionTitles = {
  '': 'Radio', options: 'Options and timers', modes: 'Mode table', tone_tables: 'Tone tables',
  radio_text: 'Radio text', records_above_model: 'Records above the model',
};

function isChannelSection(section) { return section === 'channels' || section.startsWith('channels.mode_'); }

async function openEditor(name) {
  const existing = state.editors.find((e) => e.name === name);
  if (existing) { showEditor(existing); showPage('editor'); return; }
  const r = await api('GET', fileUrl(name));
  if (!r.ok) { message('folder-message', r.data.error, true); return; }
  const editor = {
    name, version: r.data.version, form: r.data.form, findings: r.data.findings,
    undo: [], redo: [], dirty: false, mode: 'channels' + (r.data.form.modes > 1 ? '.mode_1' : ''),
    selected: new Set(), checking: null, checkSerial: 0,
  };
  state.editors.push(editor);
  showEditor(editor);
  showPage('editor');
}

function showEditor(editor) {
  state.current = editor;
  renderEditorTabs();
  $('editor-none').classList.toggle('hidden', !!editor);
  $('editor').classList.toggle('hidden', !editor);
  if (!editor) return;
  $('conflict').classList.add('hidden');
  renderEditor();
}

function renderEditorTabs() {
  $('editor-tabs').replaceChildren(...state.editors.map((e) => element('button', {
    text: e.name + (e.dirty ? ' *' : ''), className: e === state.current ? 'active' : '',
    onclick: () => showEditor(e),
  })));
}

function entryFindings(editor) {
  const byEntry = new Map();
  const general = [];
  for (const f of editor.findings) {
    if (f.entry >= 0) {
      if (!byEntry.has(f.entry)) byEntry.set(f.entry, []);
      byEntry.get(f.entry).push(f);
    } else general.push(f);
  }
  return { byEntry, general };
}

function findingText(f) { return f.kind === 'text' ? f.field + ': ' + f.message : f.message; }
// A finding that refuses the save (a value no radio can take, a text problem), or a warning of
// what the radio would do otherwise than written.
function blocks(f) { return f.blocking !== false; }
function findingClass(f) { return blocks(f) ? 'finding' : 'finding warn'; }

// An input for one value (or one part of a squelch value) of entry `index`.
function valueInput(editor, index, part) {
  const entry = editor.form.entries[index];
  const value = part ? entry.value[part] : entry.value;
  let input;
  if (entry.type === 'bool' || part === 'ste' || part === 'step_6k25') {
    input = element('input', { type: 'checkbox' });
    input.checked = !!value;
    input.addEventListener('change', () => change(editor, index, part, input.checked));
  } else if (entry.key === 'band' && entry.section === '') {
    input = element('select', {}, state.session.bands.map((b) => element('option', { value: b.name, text: b.name })));
    input.value = value;
    if (input.value !== value) input.append(element('option', { value, text: value }));
    input.value = value;
    input.addEventListener('change', () => change(editor, index, part, input.value));
  } else {
    input = element('input', { type: 'text', spellcheck: 'false' });
    input.value = entry.type === 'numbers' ? value.join(', ') : value;
    if (entry.key === 'model' && entry.section === '') input.readOnly = true;
    input.addEventListener('input', () => {
      const v = entry.type === 'numbers' ? input.value.split(',').map((s) => s.trim()) : input.value;
      change(editor, index, part, v, true);
    });
  }
  input.dataset.entry = index;
  if (part) input.dataset.part = part;
  input.classList.add('value', 'type-' + (part ? 'squelch-' + part : entry.type));
  if (entry.type === 'raw') input.title = 'raw bytes in hex: ' + entry.field;
  return input;
}

function renderEditor() {
  const editor = state.current;
  $('editor-title').textContent = editor.name;
  const { byEntry, general } = entryFindings(editor);
  $('general-findings').replaceChildren(...general.map((f) => element('li', { className: findingClass(f), text: findingText(f) })));
  const body = $('editor-body');
  body.replaceChildren();
  const entries = editor.form.entries;
  // Sections in the text form's order; every channel section goes into one table with a mode choice.
  const sections = [];
  for (let i = 0; i < entries.length; ++i) {
    const s = isChannelSection(entries[i].section) ? 'channels*' : entries[i].section;
    if (!sections.includes(s)) sections.push(s);
  }
  // The channels, the most used, right after the radio's band and model.
  if (sections.includes('channels*')) sections.splice(sections.indexOf('channels*'), 1);
  sections.splice(Math.min(1, sections.length), 0, 'channels*');
  for (const s of sections) {
    if (s === 'channels*') { body.append(channelTable(editor, byEntry)); continue; }
    const box = element('fieldset', { className: 'section section-' + (s || 'radio') }, [element('legend', { text: sectionTitles[s] || s })]);
    const items = new Map();
    for (let i = 0; i < entries.length; ++i) {
      if (entries[i].section !== s) continue;
      const it = entries[i].item;
      if (!items.has(it)) items.set(it, []);
      items.get(it).push(i);
    }
    for (const [item, indexes] of items) {
      const row = element('div', { className: 'row' });
      if (item) row.append(element('span', { className: 'item', text: (s === 'tone_tables' ? 'Table ' : 'Line ') + item }));
      for (const i of indexes) {
        const label = item && s === 'radio_text' ? '' : entries[i].key.replace(/_/g, ' ');
        const field = element('label', { className: 'field' }, label ? [element('span', { text: label })] : []);
        field.append(valueInput(editor, i));
        for (const f of byEntry.get(i) || []) {
          field.classList.add(blocks(f) ? 'bad' : 'warn');
          field.append(element('span', { className: findingClass(f), text: findingText(f) }));
        }
        row.append(field);
      }
      box.append(row);
    }
    body.append(box);
  }
  updateEditorState();
}

function channelTable(editor, byEntry) {
  const entries = editor.form.entries;
  const box = element('fieldset', { className: 'section section-channels' }, [element('legend', { text: 'Channels' })]);
  const bar = element('div', { className: 'toolbar' });
  if (editor.form.modes > 1) {
    const modes = element('select', { id: 'mode-select' });
    for (let m = 1; m <= editor.form.modes; ++m) modes.append(element('option', { value: 'channels.mode_' + m, text: 'Mode ' + m }));
    modes.value = editor.mode;
    modes.addEventListener('change', () => { editor.mode = modes.value; editor.selected.clear(); renderEditor(); });
    bar.append(element('label', {}, [element('span', { text: 'Mode ' }), modes]));
  }
  bar.append(
    element('button', { id: 'select-all', text: 'Select all', onclick: () => { selectAll(editor); } }),
    element('button', { id: 'copy-channels', text: 'Copy channels', onclick: () => copyChannels(editor) }),
    element('button', { id: 'paste-channels', text: 'Paste channels', onclick: () => pasteChannels(editor) }),
    element('button', { id: 'csv-toggle', text: 'CSV…', onclick: () => $('csv-box').classList.toggle('hidden') }));
  box.append(bar);
  const csv = element('div', { id: 'csv-box', className: 'hidden csv' }, [
    element('p', { text: 'Channels as CSV, for a spreadsheet: copy it out, or paste rows in and press Apply (from the first selected channel, or channel 1).' }),
    element('textarea', { id: 'csv-text', rows: 6, spellcheck: 'false' }),
    element('button', { text: 'Apply', onclick: () => applyCsv(editor, $('csv-text').value) }),
  ]);
  box.append(csv);
  const table = element('table', { className: 'channels', id: 'channel-table' });
  table.append(element('thead', {}, [element('tr', {}, [element('th', { text: '' }), element('th', { text: 'Ch' }),
    ...channelColumns.map((c) => element('th', { text: c.label }))])]));
  const tbody = element('tbody');
  for (const item of channelItems(editor)) {
    const row = element('tr', { 'data-channel': item });
    const pick = element('input', { type: 'checkbox', className: 'pick' });
    pick.checked = editor.selected.has(item);
    pick.addEventListener('change', () => { if (pick.checked) editor.selected.add(item); else editor.selected.delete(item); });
    row.append(element('td', {}, [pick]), element('td', { className: 'ch', text: item }));
    const rowFindings = [];
    for (const c of channelColumns) {
      const index = findIndex(entries, editor.mode, item, c.key);
      const cell = element('td');
      if (index >= 0) {
        const entry = entries[index];
        const part = entry.type === 'squelch' ? c.part : undefined;
        if (entry.type === 'raw' && c.part && c.part !== 'code') { row.append(cell); continue; }
        cell.append(valueInput(editor, index, part));
        const found = byEntry.get(index);
        if (found && (!c.part || c.part === 'code')) {
          cell.classList.add(found.some(blocks) ? 'bad' : 'warn');
          rowFindings.push(...found);
        }
      }
      row.append(cell);
    }
    tbody.append(row);
    if (rowFindings.length) {
      tbody.append(element('tr', { className: 'finding-row' }, [element('td', { colspan: 2 }),
        element('td', { colspan: channelColumns.length }, rowFindings.map((f) => element('div', { className: findingClass(f), text: findingText(f) })))]));
    }
  }
  table.append(tbody);
  box.append(table);
  return box;
}

function channelItems(editor) {
  const items = [];
  for (const e of editor.form.entries) if (e.section === editor.mode && !items.includes(e.item)) items.push(e.item);
  return items;
}

function findIndex(entries, section, item, key) {
  for (let i = 0; i < entries.length; ++i) {
    const e = entries[i];
    if (e.section === section && e.item === item && (e.key === key || e.key === key + '_raw')) return i;
  }
  return -1;
}

function selectAll(editor) {
  const items = channelItems(editor);
  const all = items.every((i) => editor.selected.has(i));
  editor.selected = new Set(all ? [] : items);
  renderEditor();
}

// One edit: entry `index` (or one part of its squelch value) gets `value`. `typing`: the input
// keeps its focus and text, so the table is not drawn again until the check answers.
function change(editor, index, part, value, typing) {
  const entry = editor.form.entries[index];
  const before = JSON.stringify(entry.value);
  if (part) entry.value = { ...entry.value, [part]: value };
  else entry.value = value;
  const last = editor.undo[editor.undo.length - 1];
  // Typing into one field is one step of undo, however many characters.
  if (typing && last && last.length === 1 && last[0].index === index && last[0].typing && last[0].part === part) {
    last[0].after = JSON.stringify(entry.value);
  } else {
    editor.undo.push([{ index, part, before, after: JSON.stringify(entry.value), typing }]);
  }
  editor.redo = [];
  markDirty(editor);
  scheduleCheck(editor, typing);
}

function applyChanges(editor, changes) {
  if (!changes.length) return;
  for (const c of changes) {
    c.before = JSON.stringify(editor.form.entries[c.index].value);
    editor.form.entries[c.index].value = JSON.parse(c.after);
  }
  editor.undo.push(changes);
  editor.redo = [];
  markDirty(editor);
  renderEditor();
  scheduleCheck(editor, false);
}

function undoRedo(editor, from, to, field) {
  const step = from.pop();
  if (!step) return;
  for (const c of [...step].reverse()) editor.form.entries[c.index].value = JSON.parse(c[field]);
  for (const c of step) c.typing = false;
  to.push(step);
  markDirty(editor);
  renderEditor();
  scheduleCheck(editor, false);
}

function markDirty(editor) {
  editor.dirty = true;
  renderEditorTabs();
  updateEditorState();
}

function updateEditorState() {
  const editor = state.current;
  if (!editor) return;
  const blocking = editor.findings.filter(blocks).length;
  const warnings = editor.findings.length - blocking;
  $('save').disabled = blocking > 0 || editor.checking !== null;
  $('save-as').disabled = blocking > 0 || editor.checking !== null;
  $('undo').disabled = editor.undo.length === 0;
  $('redo').disabled = editor.redo.length === 0;
  let text = editor.dirty ? 'changed, not saved' : 'saved';
  if (editor.checking !== null) text = 'checking…';
  else if (blocking) text = blocking + (blocking === 1 ? ' value' : ' values') + ' no radio can take: not saved until fixed';
  else if (warnings) text += '; ' + warnings + (warnings === 1 ? ' value' : ' values') + ' the radio would not use as written';
  $('editor-state').textContent = text;
  $('editor-state').classList.toggle('bad', blocking > 0);
}

// Every value is checked by the server as it is typed: the text form's importer and the
// loadable check, as `perstool check` does.
function scheduleCheck(editor, typing) {
  if (editor.checking) clearTimeout(editor.checking);
  const serial = ++editor.checkSerial;
  editor.checking = setTimeout(async () => {
    const r = await api('POST', '/api/check', { form: editor.form });
    if (serial !== editor.checkSerial) return;
    editor.checking = null;
    if (r.ok) editor.findings = r.data.findings;
    if (state.current === editor) {
      if (typing) refreshFindingsInPlace(editor); else renderEditor();
    }
  }, typing ? 250 : 0);
  updateEditorState();
}

// The findings shown again without drawing the inputs anew, so the one being typed into keeps
// its place.
function refreshFindingsInPlace(editor) {
  const focused = document.activeElement;
  const entry = focused && focused.dataset ? focused.dataset.entry : undefined;
  const part = focused && focused.dataset ? focused.dataset.part : undefined;
  const start = focused && focused.selectionStart;
  renderEditor();
  if (entry !== undefined) {
    const selector = 'input.value[data-entry="' + entry + '"]' + (part ? '[data-part="' + part + '"]' : ':not([data-part])');
    const again = document.querySelector('#editor-body ' + selector);
    if (again) {
      again.focus();
      if (typeof start === 'number' && again.setSelectionRange) again.setSelectionRange(start, start);
    }
  }
}

async function save(editor, asName) {
  const name = asName || editor.name;
  const version = asName ? '' : editor.version;
  const r = await api('PUT', fileUrl(name), { version, form: editor.form });
  if (r.ok) {
    editor.name = name;
    editor.version = r.data.version;
    editor.dirty = false;
    $('conflict').classList.add('hidden');
    renderEditorTabs();
    renderEditor();
    $('editor-state').textContent = 'saved as ' + name;
    refreshFiles();
    return;
  }
  if (r.status === 422 && r.data.findings) {
    editor.findings = r.data.findings;
    renderEditor();
    return;
  }
  if (r.status === 409 && r.data.conflict === 'changed') {
    $('conflict-text').textContent = r.data.error;
    $('conflict').classList.remove('hidden');
    return;
  }
  $('editor-state').textContent = r.data.error || 'not saved';
  $('editor-state').classList.add('bad');
}

function saveAs(editor) {
  const name = prompt('Save as', editor.name.replace(/(\.pers)?$/, '-2.pers'));
  if (name) save(editor, name.trim());
}

async function reload(editor) {
  const r = await api('GET', fileUrl(editor.name));
  if (!r.ok) { $('conflict-text').textContent = r.data.error; return; }
  Object.assign(editor, { version: r.data.version, form: r.data.form, findings: r.data.findings, undo: [], redo: [], dirty: false });
  showEditor(editor);
}

function closeEditor(editor) {
  if (editor.dirty && !confirm(editor.name + ' has changes that are not saved. Close it anyway?')) return;
  state.editors = state.editors.filter((e) => e !== editor);
  showEditor(state.editors[0] || null);
}

// ---- Channels as CSV -----------------------------------------------------------------------------

function channelRow(editor, item) {
  const entries = editor.form.entries;
  const row = { channel: item };
  for (const key of ['tx', 'rx', 'tone_table', 'decode', 'seqcall', 'cct']) {
    const i = findIndex(entries, editor.mode, item, key);
    if (i >= 0) row[key] = String(entries[i].value);
  }
  for (const side of ['tx', 'rx']) {
    const i = findIndex(entries, editor.mode, item, side + '_squelch');
    if (i >= 0 && entries[i].type === 'squelch') {
      row[side + '_code'] = entries[i].value.code;
      row[side + '_ste'] = String(entries[i].value.ste);
      row[side + '_step_6k25'] = String(entries[i].value.step_6k25);
    }
  }
  return row;
}

function csvField(text) {
  return /[",\r\n\t]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

function toCsv(rows) {
  return [csvColumns.join(','), ...rows.map((r) => csvColumns.map((c) => csvField(r[c] ?? '')).join(','))].join('\n') + '\n';
}

// Rows of a CSV or of tab-separated cells (what a spreadsheet puts on the clipboard).
function parseCsv(text) {
  const firstLine = text.split(/\r?\n/, 1)[0];
  const separator = firstLine.includes('\t') ? '\t' : ',';
  const rows = [];
  let row = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"' && text[i + 1] === '"') { cell += '"'; ++i; } else if (ch === '"') quoted = false; else cell += ch;
    } else if (ch === '"' && cell === '') quoted = true;
    else if (ch === separator) { row.push(cell); cell = ''; }
    else if (ch === '\n' || ch === '\r') {
      if (ch === '\r' && text[i + 1] === '\n') ++i;
      row.push(cell); rows.push(row); row = []; cell = '';
    } else cell += ch;
  }
  if (cell !== '' || row.length) { row.push(cell); rows.push(row); }
  return rows.filter((r) => r.some((c) => c.trim() !== ''));
}

function csvRows(text) {
  const rows = parseCsv(text);
  if (!rows.length) return [];
  let header = rows[0].map((c) => c.trim().toLowerCase());
  let data = rows.slice(1);
  if (!header.some((h) => csvColumns.includes(h) && h !== 'channel')) {
    header = csvColumns;  // no header row: the columns in their usual order
    data = rows;
  }
  return data.map((cells) => Object.fromEntries(header.map((h, i) => [h, cells[i]]).filter(([h, v]) => csvColumns.includes(h) && v !== undefined)));
}

function selectedItems(editor) {
  const items = channelItems(editor).filter((i) => editor.selected.has(i));
  return items.length ? items : channelItems(editor);
}

async function copyChannels(editor) {
  const rows = selectedItems(editor).map((item) => channelRow(editor, item));
  state.clipboard = rows;
  const text = toCsv(rows);
  $('csv-text').value = text;
  try { await navigator.clipboard.writeText(text); } catch (e) { /* the page's own clipboard still has them */ }
  $('editor-state').textContent = rows.length + ' channels copied';
}

async function pasteChannels(editor) {
  let rows = null;
  try {
    const text = await navigator.clipboard.readText();
    if (text && text.trim()) rows = csvRows(text);
  } catch (e) { rows = null; }
  if (!rows || !rows.length) rows = state.clipboard;
  if (!rows || !rows.length) { $('editor-state').textContent = 'nothing to paste: copy channels first'; return; }
  pasteRows(editor, rows);
}

function applyCsv(editor, text) {
  const rows = csvRows(text);
  if (!rows.length) { $('editor-state').textContent = 'no rows in the CSV'; return; }
  pasteRows(editor, rows);
}

// The rows go into the channels from the first selected one (or channel 1) on, in order.
function pasteRows(editor, rows) {
  const items = channelItems(editor);
  const chosen = items.filter((i) => editor.selected.has(i));
  let at = chosen.length ? items.indexOf(chosen[0]) : 0;
  const entries = editor.form.entries;
  const changes = [];
  const set = (index, value) => {
    if (index < 0) return;
    const after = JSON.stringify(value);
    if (after !== JSON.stringify(entries[index].value)) changes.push({ index, after });
  };
  for (const row of rows) {
    if (at >= items.length) break;
    const item = items[at++];
    for (const key of ['tx', 'rx', 'tone_table', 'decode']) {
      if (row[key] !== undefined) set(findIndex(entries, editor.mode, item, key), row[key].trim());
    }
    for (const key of ['seqcall', 'cct']) {
      const i = findIndex(entries, editor.mode, item, key);
      if (row[key] !== undefined && i >= 0 && entries[i].type === 'bool') set(i, /^(true|yes|on|1)$/i.test(row[key].trim()));
    }
    for (const side of ['tx', 'rx']) {
      const i = findIndex(entries, editor.mode, item, side + '_squelch');
      if (i < 0 || entries[i].type !== 'squelch') continue;
      const v = { ...entries[i].value };
      if (row[side + '_code'] !== undefined) v.code = row[side + '_code'].trim();
      if (row[side + '_ste'] !== undefined) v.ste = /^(true|yes|on|1)$/i.test(row[side + '_ste'].trim());
      if (row[side + '_step_6k25'] !== undefined) v.step_6k25 = /^(true|yes|on|1)$/i.test(row[side + '_step_6k25'].trim());
      set(i, v);
    }
  }
  applyChanges(editor, changes);
  $('editor-state').textContent = rows.length + ' channels pasted';
}

// ---- Radio ---------------------------------------------------------------------------------------

async function refreshPorts() {
  const { data } = await api('GET', '/api/ports');
  const select = $('port-select');
  select.replaceChildren(element('option', { value: '', text: 'the Site file\'s port: ' + data.site }),
    ...(data.devices || []).map((d) => element('option', { value: d, text: d })),
    element('option', { value: ':other', text: 'another COM port…' }));
  $('port-warning').textContent = data.site_warning || '';
}

function chosenPort() {
  const v = $('port-select').value;
  return v === ':other' ? $('port-other').value.trim() : v;
}

async function startJob(body, view) {
  const r = await api('POST', '/api/jobs', { ...body, port: chosenPort() });
  if (!r.ok) { view.fail(r.data.error); return null; }
  view.start(r.data);
  return new Promise((resolve) => {
    const events = new EventSource('/api/jobs/' + r.data.id + '/events');
    events.addEventListener('job', (ev) => {
      const job = JSON.parse(ev.data);
      view.show(job);
      if (job.state === 'ended') { events.close(); resolve(job); }
    });
    events.onerror = () => { events.close(); resolve(null); };
  });
}

function phaseText(job) {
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
    state.job = data.id;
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

// ---- Compare -----------------------------------------------------------------------------------

async function compare() {
  const a = $('compare-a').value;
  const b = $('compare-b').value;
  let loaded = $('compare-loaded').checked;
  $('compare-verdict').textContent = '';
  $('compare-lines').textContent = '';
  const body = { a, loaded };
  if (b === ':radio') {
    // A read of the radio into memory, then the comparison of what a load puts into a radio.
    loaded = true;
    body.loaded = true;
    const view = {
      fail(text) { $('compare-verdict').textContent = text; $('compare-job').classList.add('hidden'); },
      start() { $('compare-job').classList.remove('hidden'); },
      show(job) {
        $('compare-phase').textContent = phaseText(job);
        if (job.progress) $('compare-bar').style.width = job.progress.percent + '%';
      },
    };
    const job = await startJob({ kind: 'read' }, view);
    $('compare-job').classList.add('hidden');
    if (!job || !job.result || !job.result.ok) {
      $('compare-verdict').textContent = job && job.result ? job.result.line : 'the read did not finish';
      $('compare-verdict').className = 'bad';
      return;
    }
    body.b_job = job.id;
  } else body.b = b;
  const r = await api('POST', '/api/compare', body);
  if (!r.ok) { $('compare-verdict').textContent = r.data.error; $('compare-verdict').className = 'bad'; return; }
  const against = b === ':radio' ? 'the radio' : b;
  $('compare-verdict').textContent = r.data.same
    ? (b === ':radio' ? 'The radio holds ' + a + ': no field differs.' : 'No field differs between ' + a + ' and ' + against + (loaded ? ' in what a radio holds.' : '.'))
    : r.data.lines.length + (r.data.lines.length === 1 ? ' field differs' : ' fields differ') + ' between ' + a + ' and ' + against + ':';
  $('compare-verdict').className = r.data.same ? 'good' : '';
  $('compare-lines').textContent = r.data.lines.join('\n');
}

// ---- Report --------------------------------------------------------------------------------------

async function showReport() {
  const name = $('report-file').value;
  if (!name) return;
  const response = await fetch(fileUrl(name, 'report'));
  $('report-text').textContent = response.ok ? (await response.text()).replace(/\f/g, '') : (await response.json()).error;
  $('report-download').href = fileUrl(name, 'report') + '?download=1';
}

// ---- History -----------------------------------------------------------------------------------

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
  const link = element('a', { href: URL.createObjectURL(new Blob([text], { type: 'text/csv' })), download: 'history.csv' });
  document.body.append(link);
  link.click();
  link.remove();
}

// ---- Start -----------------------------------------------------------------------------------------

async function start() {
  for (const b of document.querySelectorAll('#tabs button')) b.addEventListener('click', () => showPage(b.dataset.page));
  const { data } = await api('GET', '/api/session');
  state.session = data;
  $('new-model').replaceChildren(...data.models.map((m) => element('option', { value: m.code, text: m.name.trim() })));
  $('new-model').value = '1';
  $('new-band').replaceChildren(...data.bands.map((b) => element('option', { value: b.code, text: b.name })));
  $('new-band').value = '3';
  $('new-form').addEventListener('submit', makeNew);
  $('import-form').addEventListener('submit', importText);
  $('import-file').addEventListener('change', () => {
    const f = $('import-file').files[0];
    if (f) $('import-name').value = f.name.replace(/\.[^.]*$/, '') + '.pers';
  });
  $('undo').addEventListener('click', () => undoRedo(state.current, state.current.undo, state.current.redo, 'before'));
  $('redo').addEventListener('click', () => undoRedo(state.current, state.current.redo, state.current.undo, 'after'));
  $('save').addEventListener('click', () => save(state.current));
  $('save-as').addEventListener('click', () => saveAs(state.current));
  $('close-editor').addEventListener('click', () => closeEditor(state.current));
  $('conflict-reload').addEventListener('click', () => reload(state.current));
  $('conflict-save-as').addEventListener('click', () => saveAs(state.current));
  document.addEventListener('keydown', (ev) => {
    if (!state.current || !$('page-editor').classList.contains('active') || !(ev.ctrlKey || ev.metaKey)) return;
    const key = ev.key.toLowerCase();
    if (key === 'z' && !ev.shiftKey) { ev.preventDefault(); undoRedo(state.current, state.current.undo, state.current.redo, 'before'); }
    if (key === 'y' || (key === 'z' && ev.shiftKey)) { ev.preventDefault(); undoRedo(state.current, state.current.redo, state.current.undo, 'after'); }
  });
  // Rows pasted from a spreadsheet onto the channel table (not into a field).
  document.addEventListener('paste', (ev) => {
    if (!state.current || !$('page-editor').classList.contains('active')) return;
    const target = ev.target;
    if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA')) return;
    const text = ev.clipboardData.getData('text/plain');
    const rows = csvRows(text);
    if (rows.length) { ev.preventDefault(); pasteRows(state.current, rows); }
  });
  $('port-select').addEventListener('change', () => $('port-other-label').classList.toggle('hidden', $('port-select').value !== ':other'));
  $('load-start').addEventListener('click', () => startJob({ kind: 'load', file: $('load-file').value, backup: $('load-backup').checked, verify: $('load-verify').checked }, radioView));
  $('read-start').addEventListener('click', () => startJob({ kind: 'read', file: $('read-name').value.trim() }, radioView));
  $('job-cancel').addEventListener('click', async () => {
    if (state.job === null) return;
    $('job-cancel').disabled = true;
    await api('POST', '/api/jobs/' + state.job + '/cancel', {});
  });
  $('compare-start').addEventListener('click', compare);
  $('report-show').addEventListener('click', showReport);
  $('report-file').addEventListener('change', showReport);
  for (const id of ['history-result', 'history-text']) $(id).addEventListener('input', renderHistory);
  $('history-export').addEventListener('click', exportHistory);
  await refreshFiles();
  await refreshPorts();
  showEditor(null);
}

start();
