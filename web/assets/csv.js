// CSV and tab-separated text (what a spreadsheet puts on the clipboard): fields in and out.

export function csvField(text) {
  return /[",\r\n\t]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

// Rows of a CSV or of tab-separated cells (what a spreadsheet puts on the clipboard).
export function parseCsv(text) {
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
