// CSV and tab-separated text (what a spreadsheet puts on the clipboard): fields in and out, and
// the columns of a channel table matched by their header names.

export function csvField(text) {
  return /[",;\r\n\t]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

// The separator of a text: a tab when its first line has one, else ';' when that line has more
// of them than commas (outside quotes), else ','.
export function guessSeparator(text) {
  const firstLine = text.split(/\r?\n/, 1)[0];
  if (firstLine.includes('\t')) return '\t';
  let commas = 0;
  let semicolons = 0;
  let quoted = false;
  for (const ch of firstLine) {
    if (ch === '"') quoted = !quoted;
    else if (!quoted && ch === ',') ++commas;
    else if (!quoted && ch === ';') ++semicolons;
  }
  return semicolons > commas ? ';' : ',';
}

// Rows of cells; rows with nothing in them are left out.
export function parseCsv(text, separator = guessSeparator(text)) {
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

const normal = (name) => name.trim().toLowerCase().replace(/\s+/g, ' ');

// Reads a table for `columns` (each {label, csv}: the grid's label and the CSV out's name) with
// a channel column called `channelNames`. The header is the first row unless that row starts
// with a number; without one the cells are taken in the CSV out's order (channel first) when a
// row has as many cells as it has columns, else in the grid's order. Returns
// {separator, header, used: [column index or 'channel' for each cell, null: not used],
//  unknown: [names not matched], rows: [{channel, cells: [[column index, text]]}]}.
export function readTable(text, columns, channelNames) {
  const separator = guessSeparator(text);
  const rows = parseCsv(text, separator);
  const byName = new Map();
  columns.forEach((c, i) => { byName.set(normal(c.label), i); byName.set(normal(c.csv), i); });
  for (const name of channelNames) byName.set(normal(name), 'channel');
  let used = [];
  let header = false;
  const unknown = [];
  if (rows.length && rows[0].some((cell) => byName.has(normal(cell)))) {
    header = true;
    const seen = new Set();
    used = rows[0].map((cell) => {
      const found = byName.get(normal(cell));
      if (found === undefined || seen.has(found)) {
        if (cell.trim()) unknown.push(cell.trim());
        return null;
      }
      seen.add(found);
      return found;
    });
  } else if (rows.length && /^\s*\d+([.,]\d*)?\s*$/.test(rows[0][0] || '')) {
    const width = Math.max(...rows.map((r) => r.length));
    used = width === columns.length + 1
      ? ['channel', ...columns.map((c, i) => i)]
      : columns.map((c, i) => i).slice(0, width);
  }
  else if (rows.length) {
    // A first row of names none of which is a column's: a header that matches nothing.
    header = true;
    used = rows[0].map(() => null);
    unknown.push(...rows[0].map((c) => c.trim()).filter((c) => c));
  }
  const data = header ? rows.slice(1) : rows;
  const out = data.map((cells) => {
    const row = { channel: null, cells: [] };
    cells.forEach((cell, i) => {
      const to = used[i];
      if (to === null || to === undefined) return;
      if (to === 'channel') {
        const n = cell.trim();
        if (/^\d+$/.test(n)) row.channel = n.replace(/^0+(?=\d)/, '');
      } else row.cells.push([to, cell]);
    });
    return row;
  });
  return { separator, header, used, unknown, rows: out };
}
