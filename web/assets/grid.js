// The channel grid of the Editor page: one row per channel of the mode shown, its values in
// columns; channels copied and pasted, and moved in and out as CSV.
import { csvField, parseCsv } from '/csv.js';
import { $, element } from '/dom.js';
import { pageShown } from '/pages.js';
import { state } from '/state.js';
import { applyChanges, blocks, findingClass, findingText, renderEditor, valueInput } from '/editor.js';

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

export function channelTable(editor, byEntry) {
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

export function channelItems(editor) {
  const items = [];
  for (const e of editor.form.entries) if (e.section === editor.mode && !items.includes(e.item)) items.push(e.item);
  return items;
}

export function findIndex(entries, section, item, key) {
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


function toCsv(rows) {
  return [csvColumns.join(','), ...rows.map((r) => csvColumns.map((c) => csvField(r[c] ?? '')).join(','))].join('\n') + '\n';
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

export function startGrid() {
  // Rows pasted from a spreadsheet onto the channel table (not into a field).
  document.addEventListener('paste', (ev) => {
    if (!state.current || !pageShown('editor')) return;
    const target = ev.target;
    if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA')) return;
    const text = ev.clipboardData.getData('text/plain');
    const rows = csvRows(text);
    if (rows.length) { ev.preventDefault(); pasteRows(state.current, rows); }
  });
}
