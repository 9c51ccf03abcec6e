// The channel grid of the Editor page: one row per channel of the mode shown, its values in
// columns, used as a spreadsheet is: the arrows, Enter and Tab move between cells, a block of
// cells pasted fills the grid rightwards and down, rows are inserted, deleted, moved and
// filled down, and channels go in and out as CSV.
import { csvField, readTable } from '/csv.js';
import { $, element } from '/dom.js';
import { pageShown } from '/pages.js';
import { state } from '/state.js';
import { applyChanges, blocks, commitTyping, findingClass, findingText, renderEditor, valueInput } from '/editor.js';

// Each column: the form's key (and the part of a squelch value), its label, its CSV name.
export const channelColumns = [
  { key: 'tx', label: 'Tx MHz', csv: 'tx', kind: 'number' },
  { key: 'rx', label: 'Rx MHz', csv: 'rx', kind: 'number' },
  { key: 'tx_squelch', label: 'Tx code', csv: 'tx_code', part: 'code' },
  { key: 'tx_squelch', label: 'Tx STE', csv: 'tx_ste', part: 'ste' },
  { key: 'tx_squelch', label: 'Tx 6.25', csv: 'tx_step_6k25', part: 'step_6k25' },
  { key: 'rx_squelch', label: 'Rx code', csv: 'rx_code', part: 'code' },
  { key: 'rx_squelch', label: 'Rx STE', csv: 'rx_ste', part: 'ste' },
  { key: 'rx_squelch', label: 'Rx 6.25', csv: 'rx_step_6k25', part: 'step_6k25' },
  { key: 'tone_table', label: 'Tone table', csv: 'tone_table', kind: 'number' },
  { key: 'decode', label: 'Decode', csv: 'decode', kind: 'string' },
  { key: 'seqcall', label: 'Seqcall', csv: 'seqcall', kind: 'bool' },
  { key: 'cct', label: 'CCT', csv: 'cct', kind: 'bool' },
];
const channelNames = ['Ch', 'channel'];
// The values of one channel, each an entry of the form.
const rowKeys = ['tx', 'rx', 'tx_squelch', 'rx_squelch', 'tone_table', 'decode', 'seqcall', 'cct'];
const keyLabels = { tx: 'Tx MHz', rx: 'Rx MHz', tx_squelch: 'Tx code', rx_squelch: 'Rx code', tone_table: 'Tone table',
  decode: 'Decode', seqcall: 'Seqcall', cct: 'CCT' };

const truthy = (text) => /^\s*(true|yes|on|1|x)\s*$/i.test(text);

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

// A finding on a channel's value told with the grid's column labels, not the text form's keys.
export function channelFindingText(f) {
  let text = f.kind === 'text' ? f.field + ': ' + f.message : findingText(f);
  text = text.replace(/\b(tx_squelch|rx_squelch|tone_table)(_raw)?\b/g, (m, key) => keyLabels[key]);
  return text.replace(/^((?:mode \d+ )?channel \d+ )(tx|rx|decode|seqcall|cct)(_raw)?:/, (m, at, key) => at + keyLabels[key] + ':');
}

// ---- The table ---------------------------------------------------------------------------------

export function channelTable(editor, byEntry) {
  const entries = editor.form.entries;
  const box = element('fieldset', { className: 'section section-channels' }, [element('legend', { text: 'Channels' })]);
  const bar = element('div', { className: 'toolbar' });
  if (editor.form.modes > 1) {
    const modes = element('select', { id: 'mode-select' });
    for (let m = 1; m <= editor.form.modes; ++m) modes.append(element('option', { value: 'channels.mode_' + m, text: 'Mode ' + m }));
    modes.value = editor.mode;
    modes.addEventListener('change', () => { editor.mode = modes.value; editor.selected.clear(); editor.cursor = null; renderEditor(); });
    bar.append(element('label', {}, [element('span', { text: 'Mode ' }), modes]));
  }
  bar.append(
    element('button', { id: 'select-all', text: 'Select all', onclick: () => { selectAll(editor); } }),
    element('button', { id: 'copy-channels', text: 'Copy channels', onclick: () => copyChannels(editor) }),
    element('button', { id: 'paste-channels', text: 'Paste channels', onclick: () => pasteChannels(editor) }),
    element('button', { id: 'csv-toggle', text: 'CSV…', 'aria-expanded': editor.csvOpen ? 'true' : 'false',
      onclick: () => { editor.csvOpen = !editor.csvOpen; renderEditor(); } }));
  const rowsBar = element('div', { className: 'toolbar', role: 'group', 'aria-label': 'Rows' }, [
    element('button', { id: 'row-insert', text: 'Insert channel', title: 'A free channel above the current one; the channels below move down', onclick: () => rowAction(editor, 'insert') }),
    element('button', { id: 'row-delete', text: 'Delete channel', title: 'The channels below move up', onclick: () => rowAction(editor, 'delete') }),
    element('button', { id: 'row-up', text: 'Move up', onclick: () => rowAction(editor, 'up') }),
    element('button', { id: 'row-down', text: 'Move down', onclick: () => rowAction(editor, 'down') }),
    element('button', { id: 'fill-down', text: 'Fill down', title: 'The first picked channel\'s value into the other picked channels', onclick: () => fillDown(editor) }),
    element('label', { className: 'inline' }, [element('span', { text: 'step kHz ' }),
      element('input', { id: 'fill-step', type: 'text', size: 6, placeholder: 'none', value: editor.fillStep || '',
        oninput: (ev) => { editor.fillStep = ev.target.value; } })]),
    element('span', { id: 'grid-message', role: 'status', text: editor.gridMessage || '' }),
  ]);
  box.append(bar, rowsBar);
  if (editor.csvOpen) box.append(csvBox(editor));
  const table = element('table', { className: 'channels', id: 'channel-table' });
  table.append(element('thead', {}, [element('tr', {}, [element('th', { className: 'pick-head' }, [element('span', { className: 'visually-hidden', text: 'Picked' })]), element('th', { className: 'ch', text: 'Ch' }),
    ...channelColumns.map((c) => element('th', { scope: 'col', text: c.label }))])]));
  const tbody = element('tbody');
  const items = channelItems(editor);
  items.forEach((item, rowIndex) => {
    const row = element('tr', { 'data-channel': item });
    const pick = element('input', { type: 'checkbox', className: 'pick', 'aria-label': 'Pick channel ' + item });
    pick.checked = editor.selected.has(item);
    pick.addEventListener('change', () => { if (pick.checked) editor.selected.add(item); else editor.selected.delete(item); });
    row.append(element('td', { 'data-col': 0 }, [pick]), element('th', { scope: 'row', className: 'ch', text: item }));
    const rowFindings = [];
    channelColumns.forEach((c, col) => {
      const index = findIndex(entries, editor.mode, item, c.key);
      const cell = element('td', { 'data-col': col + 1 });
      row.append(cell);
      if (index < 0) return;
      const entry = entries[index];
      const part = entry.type === 'squelch' ? c.part : undefined;
      if (entry.type === 'raw' && c.part && c.part !== 'code') return;
      const input = valueInput(editor, index, part);
      input.setAttribute('aria-label', 'Channel ' + item + ' ' + c.label);
      cell.append(input);
      const found = byEntry.get(index);
      if (found && (!c.part || c.part === 'code')) {
        cell.classList.add(found.some(blocks) ? 'bad' : 'warn');
        rowFindings.push(...found);
      }
    });
    row.addEventListener('focusin', (ev) => {
      const td = ev.target.closest('td[data-col]');
      if (td) editor.cursor = { row: rowIndex, col: Number(td.dataset.col) };
    });
    tbody.append(row);
    if (rowFindings.length) {
      tbody.append(element('tr', { className: 'finding-row' }, [element('td', { colspan: 2 }),
        element('td', { colspan: channelColumns.length }, rowFindings.map((f) => element('div', { className: findingClass(f), text: channelFindingText(f) })))]));
    }
  });
  table.append(tbody);
  table.addEventListener('keydown', (ev) => gridKey(editor, ev));
  table.addEventListener('paste', (ev) => gridPaste(editor, ev));
  box.append(element('div', { className: 'grid-box', id: 'grid-box' }, [table]));
  return box;
}

// ---- Moving about ------------------------------------------------------------------------------

function gridRows() { return [...document.querySelectorAll('#channel-table tbody tr[data-channel]')]; }

function cellInput(rows, row, col) {
  const tr = rows[row];
  const td = tr && tr.querySelector('td[data-col="' + col + '"]');
  return td ? td.querySelector('input, select') : null;
}

// Focus on the cell at (row, col), or on the next one that has a value going by (dRow, dCol).
function focusCell(row, col, dRow, dCol) {
  const rows = gridRows();
  for (let r = row, c = col; r >= 0 && r < rows.length && c >= 0 && c <= channelColumns.length; r += dRow, c += dCol) {
    const input = cellInput(rows, r, c);
    if (input) {
      input.focus();
      if (input.type === 'text') input.select();
      return true;
    }
    if (dRow === 0 && dCol === 0) break;
  }
  return false;
}

function gridKey(editor, ev) {
  const input = ev.target;
  const td = input.closest && input.closest('td[data-col]');
  if (!td || ev.ctrlKey || ev.metaKey || ev.altKey) return;
  const row = gridRows().indexOf(td.parentElement);
  const col = Number(td.dataset.col);
  const typing = input.type === 'text';
  let move = null;
  if (ev.key === 'ArrowUp') move = [-1, 0];
  else if (ev.key === 'ArrowDown') move = [1, 0];
  else if (ev.key === 'Enter') move = [ev.shiftKey ? -1 : 1, 0];
  else if (ev.key === 'ArrowLeft' && (!typing || (input.selectionStart === 0 && input.selectionEnd === 0))) move = [0, -1];
  else if (ev.key === 'ArrowRight' && (!typing || input.selectionStart === input.value.length)) move = [0, 1];
  if (!move) return;
  ev.preventDefault();
  if (ev.key === 'Enter') commitTyping(editor);
  focusCell(row + move[0], col + move[1], move[0], move[1]);
}

// ---- Setting cells ------------------------------------------------------------------------------

// Collects new cell values (several parts of one squelch value merge) as one step of undo.
function cellSetter(editor) {
  const entries = editor.form.entries;
  const values = new Map();
  return {
    set(item, col, text) {
      const c = channelColumns[col];
      if (!c || text === undefined) return false;
      const index = findIndex(entries, editor.mode, item, c.key);
      if (index < 0) return false;
      const entry = entries[index];
      const current = values.has(index) ? values.get(index) : entry.value;
      let value;
      if (entry.type === 'squelch') value = { ...current, [c.part]: c.part === 'code' ? text.trim() : truthy(text) };
      else if (entry.type === 'raw') {
        if (c.part && c.part !== 'code') return false;
        value = text.trim();
      } else if (entry.type === 'bool') value = truthy(text);
      else value = text.trim();
      values.set(index, value);
      return true;
    },
    changes() {
      return [...values].filter(([index, value]) => JSON.stringify(value) !== JSON.stringify(entries[index].value))
        .map(([index, value]) => ({ index, after: JSON.stringify(value) }));
    },
  };
}

function cellText(editor, item, col) {
  const c = channelColumns[col];
  const entries = editor.form.entries;
  const index = findIndex(entries, editor.mode, item, c.key);
  if (index < 0) return undefined;
  const entry = entries[index];
  if (entry.type === 'squelch') return String(entry.value[c.part]);
  if (entry.type === 'raw' && c.part && c.part !== 'code') return undefined;
  return String(entry.value);
}

function say(editor, text) {
  editor.gridMessage = text;
  const e = $('grid-message');
  if (e) e.textContent = text;
}

// A table read from CSV or a spreadsheet into the channels, in order from channel `start` (an
// index into the mode's channels); with `byChannel` a row with a channel number goes into that
// channel (a CSV opened), without it into the next (channels pasted where they are wanted).
function applyTable(editor, table, start, byChannel) {
  const items = channelItems(editor);
  const setter = cellSetter(editor);
  let at = start;
  let placed = 0;
  const missing = [];
  for (const row of table.rows) {
    let item;
    if (byChannel && row.channel !== null) {
      item = items.includes(row.channel) ? row.channel : null;
      if (item === null) missing.push(row.channel);
    } else item = at < items.length ? items[at++] : null;
    if (item === null) continue;
    ++placed;
    for (const [col, text] of row.cells) {
      const decimalComma = table.separator === ';' && channelColumns[col].kind === 'number' && /^\s*-?\d+,\d+\s*$/.test(text);
      setter.set(item, col, decimalComma ? text.replace(',', '.') : text);
    }
  }
  applyChanges(editor, setter.changes());
  const left = table.rows.length - placed - missing.length;
  say(editor, placed + (placed === 1 ? ' channel' : ' channels') + ' pasted' +
    (missing.length ? '; not a channel of this mode: ' + missing.join(', ') : '') +
    (left > 0 ? '; ' + left + ' rows beyond the last channel left out' : ''));
}

function columnNames(table) {
  return table.used.filter((u) => u !== null).map((u) => (u === 'channel' ? 'Ch' : channelColumns[u].label));
}

// What a CSV holds, said before it is applied: "3 channels, 5 columns: Ch, Tx MHz, ...".
export function describeTable(table) {
  const names = columnNames(table);
  if (!table.rows.length) return 'no rows in the CSV';
  if (!names.some((n) => n !== 'Ch')) {
    return 'none of the columns is one of the grid\'s (' + ['Ch', ...channelColumns.map((c) => c.label)].join(', ') + '): nothing to apply';
  }
  const separators = { ',': 'commas', ';': 'semicolons', '\t': 'tabs' };
  return table.rows.length + (table.rows.length === 1 ? ' channel, ' : ' channels, ') + names.length +
    (names.length === 1 ? ' column: ' : ' columns: ') + names.join(', ') +
    (table.unknown.length ? '; not used: ' + table.unknown.join(', ') : '') +
    (table.header ? '' : '; no header row, so the columns are taken in their usual order') +
    ' (separated by ' + separators[table.separator] + ')';
}

function tableApplies(table) { return table.rows.length > 0 && columnNames(table).some((n) => n !== 'Ch'); }

function firstPicked(editor) {
  const items = channelItems(editor);
  const chosen = items.filter((i) => editor.selected.has(i));
  return chosen.length ? items.indexOf(chosen[0]) : 0;
}

function pasteText(editor, text, start) {
  const table = readTable(text, channelColumns, channelNames);
  if (!tableApplies(table)) { say(editor, 'nothing pasted: ' + describeTable(table)); return; }
  applyTable(editor, table, start, false);
}

// A block of cells pasted into a cell fills the grid from that cell rightwards and down; one
// with a header row goes in by its column names.
function gridPaste(editor, ev) {
  const td = ev.target.closest && ev.target.closest('td[data-col]');
  if (!td) return;
  const text = ev.clipboardData.getData('text/plain').replace(/\r?\n$/, '');
  if (!/[\t\n]/.test(text)) return;  // one value: into the cell as typed
  ev.preventDefault();
  ev.stopPropagation();
  const row = gridRows().indexOf(td.parentElement);
  const col = Math.max(0, Number(td.dataset.col) - 1);
  const table = readTable(text, channelColumns, channelNames);
  if (table.header) { applyTable(editor, table, row, false); return; }
  const items = channelItems(editor);
  const setter = cellSetter(editor);
  const lines = text.split(/\r?\n/).map((line) => line.split('\t'));
  let placed = 0;
  lines.forEach((cells, r) => {
    const item = items[row + r];
    if (item === undefined) return;
    ++placed;
    cells.forEach((cell, c) => setter.set(item, col + c, cell));
  });
  applyChanges(editor, setter.changes());
  say(editor, placed + (placed === 1 ? ' row' : ' rows') + ' pasted from channel ' + items[row] +
    (placed < lines.length ? '; ' + (lines.length - placed) + ' beyond the last channel left out' : ''));
}

// ---- Copy, paste and CSV -------------------------------------------------------------------------

function selectAll(editor) {
  const items = channelItems(editor);
  const all = items.every((i) => editor.selected.has(i));
  editor.selected = new Set(all ? [] : items);
  renderEditor();
}

function selectedItems(editor) {
  const items = channelItems(editor).filter((i) => editor.selected.has(i));
  return items.length ? items : channelItems(editor);
}

export function toCsv(editor, items) {
  const lines = [['channel', ...channelColumns.map((c) => c.csv)].join(',')];
  for (const item of items) lines.push([item, ...channelColumns.map((c, col) => csvField(cellText(editor, item, col) ?? ''))].join(','));
  return lines.join('\n') + '\n';
}

async function copyChannels(editor) {
  const items = selectedItems(editor);
  const text = toCsv(editor, items);
  state.clipboard = text;
  editor.csvText = text;
  const area = $('csv-text');
  if (area) { area.value = text; showPreview(editor); }
  try { await navigator.clipboard.writeText(text); } catch (e) { /* the page's own clipboard still has them */ }
  say(editor, items.length + ' channels copied');
}

async function pasteChannels(editor) {
  let text = null;
  try { text = await navigator.clipboard.readText(); } catch (e) { text = null; }
  if (!text || !text.trim()) text = state.clipboard;
  if (!text) { say(editor, 'nothing to paste: copy channels first'); return; }
  pasteText(editor, text, firstPicked(editor));
}

function showPreview(editor) {
  const table = readTable(editor.csvText || '', channelColumns, channelNames);
  $('csv-preview').textContent = (editor.csvText || '').trim() ? describeTable(table) : '';
  $('csv-apply').disabled = !tableApplies(table);
  return table;
}

function csvBox(editor) {
  const area = element('textarea', { id: 'csv-text', rows: 6, spellcheck: 'false', 'aria-label': 'Channels as CSV' });
  area.value = editor.csvText || '';
  area.addEventListener('input', () => { editor.csvText = area.value; showPreview(editor); });
  const file = element('input', { id: 'csv-file', type: 'file', accept: '.csv,.txt,text/csv,text/plain' });
  file.addEventListener('change', async () => {
    if (!file.files[0]) return;
    editor.csvText = await file.files[0].text();
    area.value = editor.csvText;
    showPreview(editor);
  });
  const box = element('div', { id: 'csv-box', className: 'csv' }, [
    element('p', { text: 'Channels as CSV, for a spreadsheet: copy them out, or paste or open a CSV (with , or ; between the values) and Apply it. Columns go by their header names (the grid\'s or the CSV\'s own); a channel column puts each row into its channel, otherwise the rows go in from the first picked channel (or channel 1).' }),
    element('label', {}, [element('span', { text: 'CSV file ' }), file]),
    area,
    element('p', { id: 'csv-preview', role: 'status' }),
    element('button', { id: 'csv-apply', text: 'Apply', onclick: () => {
      const table = showPreview(editor);
      if (tableApplies(table)) applyTable(editor, table, firstPicked(editor), true);
    } }),
  ]);
  setTimeout(() => showPreview(editor), 0);
  return box;
}

// ---- Rows ------------------------------------------------------------------------------------------

function rowValues(editor, item) {
  const entries = editor.form.entries;
  const values = {};
  for (const key of rowKeys) {
    const index = findIndex(entries, editor.mode, item, key);
    if (index >= 0) values[key] = { type: entries[index].type, value: entries[index].value };
  }
  return values;
}

const inUse = (values) => ['tx', 'rx'].some((k) => values[k] && Number(values[k].value) !== 0);
const freed = (values) => ({ ...values, tx: { ...values.tx, value: '0.0' }, rx: { ...values.rx, value: '0.0' } });

// Insert (a free channel at the current one, the channels below moved down, the last one off
// the end), delete (the channels below moved up, a free channel at the end), move up or down.
function rowAction(editor, action) {
  const items = channelItems(editor);
  const at = editor.cursor ? editor.cursor.row : firstPicked(editor);
  const old = items.map((item) => rowValues(editor, item));
  const last = items.length - 1;
  const target = old.slice();
  let cursor = at;
  if (action === 'insert') {
    if (inUse(old[last]) && !confirm('Channel ' + items[last] + ' is in use and goes off the end of the table. Insert anyway?')) return;
    target[at] = freed(old[last]);
    for (let q = at + 1; q <= last; ++q) target[q] = old[q - 1];
  } else if (action === 'delete') {
    for (let q = at; q < last; ++q) target[q] = old[q + 1];
    target[last] = freed(old[at]);
  } else if (action === 'up' || action === 'down') {
    const other = action === 'up' ? at - 1 : at + 1;
    if (other < 0 || other > last) return;
    target[at] = old[other];
    target[other] = old[at];
    cursor = other;
  }
  const entries = editor.form.entries;
  const changes = [];
  items.forEach((item, q) => {
    if (target[q] === old[q]) return;
    for (const key of rowKeys) {
      const index = findIndex(entries, editor.mode, item, key);
      const from = target[q][key];
      if (index < 0 || !from || from.type !== entries[index].type) continue;
      if (JSON.stringify(from.value) !== JSON.stringify(entries[index].value)) changes.push({ index, after: JSON.stringify(from.value) });
    }
  });
  editor.cursor = { row: cursor, col: editor.cursor ? editor.cursor.col : 1 };
  const words = { insert: 'a free channel at channel ', delete: 'deleted channel ', up: 'moved up channel ', down: 'moved down channel ' };
  say(editor, words[action] + items[at]);
  applyChanges(editor, changes);
  focusCell(editor.cursor.row, editor.cursor.col, 0, 0);
}

// One frequency plus `steps` times `stepKhz`, in MHz as the form writes it.
export function stepFrequency(text, stepKhz, steps) {
  const hz = Math.round(Number(text) * 1e6) + steps * Math.round(Number(stepKhz) * 1000);
  return (hz / 1e6).toFixed(6).replace(/(\.\d*?)0+$/, '$1').replace(/\.$/, '.0');
}

// The first picked channel's value in the current column into the other picked channels, the
// same or, for a frequency with a step, each a step more than the one above.
function fillDown(editor) {
  const items = channelItems(editor);
  const picked = items.filter((i) => editor.selected.has(i));
  const col = editor.cursor ? editor.cursor.col - 1 : 0;
  if (picked.length < 2) { say(editor, 'pick the channels to fill, the first of them with the value'); return; }
  if (col < 0) { say(editor, 'click a cell of the column to fill first'); return; }
  const value = cellText(editor, picked[0], col);
  if (value === undefined) return;
  const step = (editor.fillStep || '').trim();
  const column = channelColumns[col];
  const stepped = step !== '' && (column.key === 'tx' || column.key === 'rx');
  if (stepped && !Number.isFinite(Number(step))) { say(editor, 'the step "' + step + '" is not a number of kHz'); return; }
  const setter = cellSetter(editor);
  picked.slice(1).forEach((item, k) => setter.set(item, col, stepped ? stepFrequency(value, step, k + 1) : value));
  say(editor, column.label + ' of channel ' + picked[0] + ' filled down into ' + (picked.length - 1) + ' channels' +
    (stepped ? ', ' + step + ' kHz apart' : ''));
  applyChanges(editor, setter.changes());
}

export function startGrid() {
  // Rows pasted from a spreadsheet onto the page outside any field.
  document.addEventListener('paste', (ev) => {
    if (!state.current || !pageShown('editor')) return;
    const target = ev.target;
    if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA')) return;
    const text = ev.clipboardData.getData('text/plain');
    if (!text.trim()) return;
    ev.preventDefault();
    pasteText(state.current, text, firstPicked(state.current));
  });
}
