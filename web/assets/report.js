// The Report page: a personality's printed report, as printpers makes it.
import { download, fileUrl, getText } from '/api.js';
import { $ } from '/dom.js';

export async function showReport() {
  const name = $('report-file').value;
  if (!name) return;
  const r = await getText(fileUrl(name, 'report'));
  $('report-text').textContent = r.ok ? r.text.replace(/\f/g, '') : r.text;
}

async function downloadReport() {
  const name = $('report-file').value;
  if (!name) return;
  const problem = await download(fileUrl(name, 'report') + '?download=1', name.replace(/\.pers$/i, '') + '.txt');
  if (problem) $('report-text').textContent = problem;
}

export function startReport() {
  $('report-show').addEventListener('click', showReport);
  $('report-file').addEventListener('change', showReport);
  $('report-download').addEventListener('click', downloadReport);
}
