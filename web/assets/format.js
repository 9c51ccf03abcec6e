// How the page writes times, dates and radio ids.

const two = (n) => String(n).padStart(2, '0');

// A time from the server in the user's local time to the second: "2027-01-04 09:15:02". A
// shop-log time is UTC (ISO 8601); a session job's time is local already.
export function localTime(text) {
  if (!text) return '';
  if (!/[zZ]$|[+-]\d\d:?\d\d$/.test(text)) return text.replace('T', ' ').replace(/\.\d+$/, '');
  const t = new Date(text);
  if (Number.isNaN(t.getTime())) return text;
  return t.getFullYear() + '-' + two(t.getMonth() + 1) + '-' + two(t.getDate()) + ' ' +
    two(t.getHours()) + ':' + two(t.getMinutes()) + ':' + two(t.getSeconds());
}

// The date a Personality file keeps of its last load ("month:day:years since 1900", as
// "1:4:127") as a date, "2027-01-04"; '' when the text is not such a date.
export function lastUsedDate(text) {
  const m = /^(\d{1,2}):(\d{1,2}):(\d{1,4})$/.exec((text || '').trim());
  if (!m) return '';
  const [month, day, years] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (month < 1 || month > 12 || day < 1 || day > 31) return '';
  return String(1900 + years).padStart(4, '0') + '-' + two(month) + '-' + two(day);
}

// A radio's id (its four identification bytes, as the shop log keeps them in hex) as the
// programs show it: "SR01 (53 52 30 31)".
export function radioIdText(hex) {
  const h = (hex || '').trim();
  if (!/^([0-9a-fA-F]{2})+$/.test(h)) return h;
  const bytes = h.match(/../g).map((b) => parseInt(b, 16));
  const chars = bytes.map((b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
  return chars + ' (' + bytes.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ') + ')';
}
