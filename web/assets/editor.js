// The Editor page: the open personalities, each as the server's form of it (every field of the
// text form, checked by the server as it is typed), with undo and redo, Save and Save as.
import { api, fileUrl } from '/api.js';
import { $, element } from '/dom.js';
import { pageShown, showPage } from '/pages.js';
import { state } from '/state.js';
import { refreshFiles } from '/folder.js';
import { channelTable } from '/grid.js';
import { lastUsedDate } from '/format.js';

const sectionTitles = {
  '': 'Radio', options: 'Options and timers', modes: 'Mode table', tone_tables: 'Tone tables',
  radio_text: 'Radio text', records_above_model: 'Records above the model',
};

export function isChannelSection(section) { return section === 'channels' || section.startsWith('channels.mode_'); }

export async function openEditor(name) {
  const existing = state.editors.find((e) => e.name === name);
  if (existing) { showEditor(existing); showPage('editor'); return; }
  const r = await api('GET', fileUrl(name));
  if (!r.ok) { message('folder-message', r.data.error, true); return; }
  const editor = {
    name, version: r.data.version, form: r.data.form, findings: r.data.findings,
    undo: [], redo: [], dirty: false, mode: 'channels' + (r.data.form.modes > 1 ? '.mode_1' : ''),
    selected: new Set(), checking: null, checkSerial: 0, saveWhenChecked: false,
  };
  state.editors.push(editor);
  showEditor(editor);
  showPage('editor');
}

export function showEditor(editor) {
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

export function entryFindings(editor) {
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

export function findingText(f) { return f.kind === 'text' ? f.field.replace(/_/g, ' ') + ': ' + f.message : f.message; }
// A finding that refuses the save (a value no radio can take, a text problem), or a warning of
// what the radio would do otherwise than written.
export function blocks(f) { return f.blocking !== false; }
export function findingClass(f) { return blocks(f) ? 'finding' : 'finding warn'; }

// An input for one value (or one part of a squelch value) of entry `index`.
export function valueInput(editor, index, part) {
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

// The editor drawn anew from its form; the field that has the focus keeps it (and its caret),
// and the grid its scroll.
export function renderEditor() {
  const focused = document.activeElement;
  const entry = focused && focused.dataset ? focused.dataset.entry : undefined;
  const part = focused && focused.dataset ? focused.dataset.part : undefined;
  const start = focused && focused.type === 'text' ? focused.selectionStart : null;
  const end = focused && focused.type === 'text' ? focused.selectionEnd : null;
  const gridBox = $('grid-box');
  const scroll = gridBox ? [gridBox.scrollLeft, gridBox.scrollTop] : null;
  drawEditor();
  const again = $('grid-box');
  if (scroll && again) [again.scrollLeft, again.scrollTop] = scroll;
  if (entry !== undefined) {
    const selector = '.value[data-entry="' + entry + '"]' + (part ? '[data-part="' + part + '"]' : ':not([data-part])');
    const input = document.querySelector('#editor-body ' + selector);
    if (input) {
      input.focus({ preventScroll: true });
      if (start !== null && input.setSelectionRange) input.setSelectionRange(start, end);
    }
  }
}

function drawEditor() {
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
        const label = item && s === 'radio_text' ? '' : (s === 'radio_text' ? 'line ' : '') + entries[i].key.replace(/_/g, ' ');
        const field = element('label', { className: 'field' }, label ? [element('span', { text: label })] : []);
        field.append(valueInput(editor, i));
        if (entries[i].key === 'last_used' && lastUsedDate(entries[i].value)) {
          field.append(element('span', { className: 'hint', text: 'the date ' + lastUsedDate(entries[i].value) }));
        }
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

// One edit: entry `index` (or one part of its squelch value) gets `value`. `typing`: the input
// keeps its focus and text, so the table is not drawn again until the check answers.
export function change(editor, index, part, value, typing) {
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

export function applyChanges(editor, changes) {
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

export function undoRedo(editor, from, to, field) {
  const step = from.pop();
  if (!step) return;
  for (const c of [...step].reverse()) editor.form.entries[c.index].value = JSON.parse(c[field]);
  for (const c of step) c.typing = false;
  to.push(step);
  markDirty(editor);
  renderEditor();
  scheduleCheck(editor, false);
}

export function markDirty(editor) {
  editor.dirty = true;
  renderEditorTabs();
  updateEditorState();
}

export function updateEditorState() {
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

// While the text form has a problem the server checks nothing further, so the warnings of the
// last check stay shown (those of the entries the problems are about aside) until it is fixed.
function keepWarnings(before, after) {
  if (!after.some((f) => f.kind === 'text')) return after;
  const troubled = new Set(after.map((f) => f.entry));
  return after.concat(before.filter((f) => !blocks(f) && !troubled.has(f.entry)));
}

// Typing into the field ends: the next typing there is a step of undo of its own, and the
// value is checked now.
export function commitTyping(editor) {
  const last = editor.undo[editor.undo.length - 1];
  if (last) for (const c of last) c.typing = false;
  if (editor.checking !== null) scheduleCheck(editor, false);
}

// Escape: the field gets back the value it had when it took the focus.
function revertField(editor, input) {
  const start = editor.fieldStart;
  if (!start || String(start.index) !== input.dataset.entry || (start.part || '') !== (input.dataset.part || '')) return;
  const entry = editor.form.entries[start.index];
  if (JSON.stringify(entry.value) === start.value) return;
  const last = editor.undo[editor.undo.length - 1];
  if (last && last.length === 1 && last[0].index === start.index && last[0].typing && last[0].before === start.value) {
    editor.undo.pop();
    entry.value = JSON.parse(start.value);
  } else {
    editor.undo.push([{ index: start.index, before: JSON.stringify(entry.value), after: start.value }]);
    entry.value = JSON.parse(start.value);
  }
  editor.redo = [];
  const keep = input.dataset.entry;
  renderEditor();
  const again = document.querySelector('#editor-body .value[data-entry="' + keep + '"]' + (start.part ? '[data-part="' + start.part + '"]' : ':not([data-part])'));
  if (again && again.select) { again.focus(); again.select(); }
  scheduleCheck(editor, false);
}

// Every value is checked by the server as it is typed: the text form's importer and the
// loadable check, as `perstool check` does.
export function scheduleCheck(editor, typing) {
  if (editor.checking) clearTimeout(editor.checking);
  const serial = ++editor.checkSerial;
  editor.checking = setTimeout(async () => {
    const r = await api('POST', '/api/check', { form: editor.form });
    if (serial !== editor.checkSerial) return;
    editor.checking = null;
    if (r.ok) editor.findings = keepWarnings(editor.findings, r.data.findings);
    if (state.current === editor) {
      renderEditor();
    }
    // A save asked for (Ctrl+S) while the values were being checked is made now, when the
    // check lets it through.
    if (editor.saveWhenChecked) {
      editor.saveWhenChecked = false;
      if (state.current === editor && !$('save').disabled) save(editor);
    }
  }, typing ? 250 : 0);
  updateEditorState();
}

export async function save(editor, asName) {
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

export function saveAs(editor) {
  const name = prompt('Save as', editor.name.replace(/(\.pers)?$/, '-2.pers'));
  if (name) save(editor, name.trim());
}

export async function reload(editor) {
  const r = await api('GET', fileUrl(editor.name));
  if (!r.ok) { $('conflict-text').textContent = r.data.error; return; }
  Object.assign(editor, { version: r.data.version, form: r.data.form, findings: r.data.findings, undo: [], redo: [], dirty: false });
  showEditor(editor);
}

export function closeEditor(editor) {
  if (editor.dirty && !confirm(editor.name + ' has changes that are not saved. Close it anyway?')) return;
  state.editors = state.editors.filter((e) => e !== editor);
  showEditor(state.editors[0] || null);
}

export function startEditor() {
  $('undo').addEventListener('click', () => undoRedo(state.current, state.current.undo, state.current.redo, 'before'));
  $('redo').addEventListener('click', () => undoRedo(state.current, state.current.redo, state.current.undo, 'after'));
  $('save').addEventListener('click', () => save(state.current));
  $('save-as').addEventListener('click', () => saveAs(state.current));
  $('close-editor').addEventListener('click', () => closeEditor(state.current));
  $('conflict-reload').addEventListener('click', () => reload(state.current));
  $('conflict-save-as').addEventListener('click', () => saveAs(state.current));
  $('editor-body').addEventListener('focusin', (ev) => {
    const input = ev.target;
    if (!state.current || !input.classList.contains('value')) return;
    const index = Number(input.dataset.entry);
    const start = state.current.fieldStart;
    // A field drawn anew under the focus is the same field: its value from before is kept.
    if (start && start.index === index && (start.part || '') === (input.dataset.part || '')) return;
    state.current.fieldStart = { index, part: input.dataset.part, value: JSON.stringify(state.current.form.entries[index].value) };
  });
  $('editor-body').addEventListener('focusout', (ev) => {
    if (state.current && !ev.relatedTarget) return;  // the field is drawn anew, or the window left
    if (state.current && !(ev.relatedTarget.classList && ev.relatedTarget.classList.contains('value'))) state.current.fieldStart = null;
  });
  $('editor-body').addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape' && state.current && ev.target.classList.contains('value')) {
      ev.preventDefault();
      revertField(state.current, ev.target);
    }
  });
  document.addEventListener('keydown', (ev) => {
    if (!state.current || !pageShown('editor') || !(ev.ctrlKey || ev.metaKey)) return;
    const key = ev.key.toLowerCase();
    if (key === 's') {
      ev.preventDefault();
      if (!$('save').disabled) {
        save(state.current);
      } else if (state.current.checking !== null) {
        // The values are being checked: the save follows the check, when it lets it through.
        state.current.saveWhenChecked = true;
        $('editor-state').textContent = 'saving once the check is done…';
      } else {
        $('editor-state').textContent = 'not saved: ' + $('editor-state').textContent;
      }
      return;
    }
    if (key === 'z' && !ev.shiftKey) { ev.preventDefault(); undoRedo(state.current, state.current.undo, state.current.redo, 'before'); }
    if (key === 'y' || (key === 'z' && ev.shiftKey)) { ev.preventDefault(); undoRedo(state.current, state.current.redo, state.current.undo, 'after'); }
  });
  // A reload or a closed tab with changes not saved asks first.
  window.addEventListener('beforeunload', (ev) => {
    if (!state.editors.some((e) => e.dirty)) return;
    ev.preventDefault();
    ev.returnValue = '';
  });
  showEditor(null);
}
