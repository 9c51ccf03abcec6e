// The Folder page: the personalities in the folder, a new one, an import of a text form, and
// each file's actions.
import { api, fileUrl, download } from '/api.js';
import { $, element, message } from '/dom.js';
import { onShow, showPage } from '/pages.js';
import { state } from '/state.js';
import { openEditor, showEditor } from '/editor.js';
import { showReport } from '/report.js';
import { lastUsedDate } from '/format.js';

const fileListeners = [];

// `listener` runs each time the folder's list is read anew.
export function onFiles(listener) { fileListeners.push(listener); }

export async function refreshFiles() {
  const { data } = await api('GET', '/api/files');
  if (!data.files) return;
  state.files = data.files;
  $('folder-name').textContent = data.folder || '';
  const body = $('file-table').tBodies[0];
  body.replaceChildren();
  for (const f of state.files) {
    body.append(element('tr', { 'data-name': f.name }, [
      element('td', {}, [element('a', { href: '#', text: f.name, onclick: (ev) => { ev.preventDefault(); openEditor(f.name); } })]),
      element('td', { text: f.model_name.trim() }),
      element('td', { text: f.band_name }),
      element('td', { text: f.channels_in_use + ' of ' + f.channels }),
      element('td', { text: lastUsedDate(f.last_used) || f.last_used || '-', title: f.last_used ? 'kept in the file as ' + f.last_used : null }),
      element('td', { text: f.radio_id || '-' }),
      element('td', { className: 'actions' }, [
        element('button', { text: 'Open', onclick: () => openEditor(f.name) }),
        element('button', { text: 'Report', onclick: () => { $('report-file').value = f.name; showPage('report'); showReport(); } }),
        element('button', { text: 'Duplicate', onclick: () => duplicate(f.name) }),
        element('button', { text: 'Export', onclick: () => exportFile(f.name) }),
        element('button', { text: 'Load…', onclick: () => { $('load-file').value = f.name; showPage('radio'); } }),
        element('button', { text: 'Rename…', onclick: () => rename(f) }),
        element('button', { text: 'Delete…', onclick: () => remove(f) }),
      ]),
    ]));
  }
  $('folder-empty').classList.toggle('hidden', state.files.length > 0);
  for (const select of document.querySelectorAll('.file-choice')) fillFileChoice(select);
  for (const listener of fileListeners) listener(state.files);
}

export function fillFileChoice(select) {
  const keep = select.value;
  select.replaceChildren(...state.files.map((f) => element('option', { value: f.name, text: f.name })));
  if (state.files.some((f) => f.name === keep)) select.value = keep;
}

async function exportFile(name) {
  const problem = await download(fileUrl(name, 'export'), name.replace(/\.pers$/i, '') + '.toml');
  message('folder-message', problem, !!problem);
}

async function duplicate(name) {
  const to = prompt('Name of the copy', name.replace(/(\.pers)?$/, '-copy.pers'));
  if (!to) return;
  const r = await api('POST', fileUrl(name, 'duplicate'), { to });
  message('folder-message', r.ok ? 'Made ' + to + '.' : r.data.error, !r.ok);
  refreshFiles();
}

function openEditorOf(name) { return state.editors.find((e) => e.name === name); }

async function rename(f) {
  const open = openEditorOf(f.name);
  if (open && open.dirty) { message('folder-message', f.name + ' has changes that are not saved: save or close it first.', true); return; }
  const to = (prompt('New name for ' + f.name, f.name) || '').trim();
  if (!to || to === f.name) return;
  const r = await api('POST', fileUrl(f.name, 'rename'), { to, version: f.version });
  message('folder-message', r.ok ? 'Renamed ' + f.name + ' to ' + to + '.' : r.data.error, !r.ok);
  if (r.ok && open) { open.name = to; showEditor(state.current); }
  await refreshFiles();
}

async function remove(f) {
  const open = openEditorOf(f.name);
  if (open && open.dirty) { message('folder-message', f.name + ' has changes that are not saved: save or close it first.', true); return; }
  if (!confirm('Delete ' + f.name + ' from the folder?\n\nIt is moved into the backup folder, not erased.')) return;
  const r = await api('POST', fileUrl(f.name, 'delete'), { version: f.version });
  message('folder-message', r.ok ? 'Moved ' + f.name + ' into the backup folder: ' + r.data.kept : r.data.error, !r.ok);
  if (r.ok && open) {
    state.editors = state.editors.filter((e) => e !== open);
    showEditor(state.current === open ? state.editors[0] || null : state.current);
  }
  await refreshFiles();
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

export function startFolder() {
  const session = state.session;
  $('new-model').replaceChildren(...session.models.map((m) => element('option', { value: m.code, text: m.name.trim() })));
  $('new-model').value = '1';
  $('new-band').replaceChildren(...session.bands.map((b) => element('option', { value: b.code, text: b.name })));
  $('new-band').value = '3';
  $('new-form').addEventListener('submit', makeNew);
  $('import-form').addEventListener('submit', importText);
  $('import-file').addEventListener('change', () => {
    const f = $('import-file').files[0];
    if (f) $('import-name').value = f.name.replace(/\.[^.]*$/, '') + '.pers';
  });
  onShow('folder', refreshFiles);
}
