// The Report page: a personality's printed report, as printpers makes it, on the screen and
// on paper (Print: the report alone, each mode of a multi-mode radio on a page of its own).
import { download, fileUrl, getText } from '/api.js';
import { $, element } from '/dom.js';
import { state } from '/state.js';
import { lastUsedDate } from '/format.js';

// The report's text in parts: what comes before the second mode's channels, then each mode
// from the second on (a page break before each when printed).
export function reportParts(text) {
  const lines = text.replace(/\f/g, '').split('\n');
  const parts = [[]];
  for (const line of lines) {
    const mode = /^Mode (\d+)$/.exec(line);
    if (mode && Number(mode[1]) > 1) parts.push([]);
    parts[parts.length - 1].push(line);
  }
  return parts.map((p) => p.join('\n'));
}

export async function showReport() {
  const name = $('report-file').value;
  const box = $('report-text');
  if (!name) return;
  const r = await getText(fileUrl(name, 'report'));
  $('report-print').disabled = !r.ok;
  if (!r.ok) { box.replaceChildren(element('p', { className: 'bad', text: r.text })); return; }
  const file = state.files.find((f) => f.name === name);
  const date = file ? lastUsedDate(file.last_used) : '';
  const head = date ? [element('p', { className: 'report-date', text: 'Last used ' + date + ' (kept in the file as ' + file.last_used + ')' })] : [];
  box.replaceChildren(...head, ...reportParts(r.text).map((part, i) => element('pre', { className: 'report-part' + (i ? ' new-page' : ''), text: part })));
}

async function downloadReport() {
  const name = $('report-file').value;
  if (!name) return;
  const problem = await download(fileUrl(name, 'report') + '?download=1', name.replace(/\.pers$/i, '') + '.txt');
  if (problem) $('report-text').replaceChildren(element('p', { className: 'bad', text: problem }));
}

export function startReport() {
  $('report-show').addEventListener('click', showReport);
  $('report-file').addEventListener('change', showReport);
  $('report-download').addEventListener('click', downloadReport);
  $('report-print').addEventListener('click', () => window.print());
}
