// The Compare page: two personalities, or one and what the radio holds (read now), field by
// field: the radio-wide fields and then the channels side by side, as the editor shows them,
// the cells that differ marked.
import { api } from '/api.js';
import { $, element } from '/dom.js';
import { state } from '/state.js';
import { onFiles } from '/folder.js';
import { phaseText, startJob } from '/radio.js';
import { channelColumns } from '/grid.js';
import { isChannelSection } from '/editor.js';

let shown = null;  // the last comparison: {a, b, aName, bName}

function fillCompareB() {
  const select = $('compare-b');
  const keep = select.value;
  select.replaceChildren(
    element('option', { value: ':radio', text: 'what the radio holds (read it now)' }),
    ...state.files.map((f) => element('option', { value: f.name, text: f.name })));
  if ([...select.options].some((o) => o.value === keep)) select.value = keep;
}

const entryKey = (e) => e.section + '\u0000' + e.item + '\u0000' + e.key.replace(/_raw$/, '');

function valueText(entry, part) {
  if (!entry) return '';
  const v = entry.value;
  if (entry.type === 'squelch') return part === 'code' || !part ? v.code : (v[part] ? 'yes' : '');
  if (entry.type === 'bool') return v ? 'yes' : '';
  if (entry.type === 'numbers') return v.join(', ');
  if (entry.type === 'raw' && part && part !== 'code') return '';
  return String(v);
}

function byKey(form) {
  const map = new Map();
  for (const e of form.entries) map.set(entryKey(e), e);
  return map;
}

// The radio-wide fields: field, first, second.
function wideTable(a, b, only) {
  const am = byKey(a);
  const bm = byKey(b);
  const keys = [];
  for (const e of [...a.entries, ...b.entries]) {
    if (isChannelSection(e.section)) continue;
    const k = entryKey(e);
    if (!keys.includes(k)) keys.push(k);
  }
  const rows = [];
  for (const k of keys) {
    const ea = am.get(k);
    const eb = bm.get(k);
    const e = ea || eb;
    const va = valueText(ea);
    const vb = valueText(eb);
    const differs = va !== vb;
    if (only && !differs) continue;
    rows.push(element('tr', { className: differs ? 'differs' : '' }, [
      element('th', { scope: 'row', text: [e.section, e.item, e.key].filter((x) => x).join(' ').replace(/_/g, ' ') }),
      element('td', { text: va }), element('td', { text: vb })]));
  }
  return rows;
}

function channelTables(a, b, only, aName, bName) {
  const am = byKey(a);
  const bm = byKey(b);
  const sections = [];
  for (const e of [...a.entries, ...b.entries]) if (isChannelSection(e.section) && !sections.includes(e.section)) sections.push(e.section);
  const out = [];
  for (const section of sections) {
    const items = [];
    for (const e of [...a.entries, ...b.entries]) if (e.section === section && !items.includes(e.item)) items.push(e.item);
    const body = element('tbody');
    for (const item of items) {
      const cells = channelColumns.map((c) => {
        const k = section + '\u0000' + item + '\u0000' + c.key;
        return [valueText(am.get(k), c.part), valueText(bm.get(k), c.part)];
      });
      const differs = cells.map(([x, y]) => x !== y);
      if (only && !differs.some((d) => d)) continue;
      const row = element('tr', { className: differs.some((d) => d) ? 'differs' : '' }, [element('th', { scope: 'row', className: 'ch', text: item })]);
      for (const side of [0, 1]) {
        cells.forEach((pair, i) => row.append(element('td', { className: (differs[i] ? 'differs' : '') + (i === 0 ? ' group-start' : ''), text: pair[side] })));
      }
      body.append(row);
    }
    if (!body.children.length) continue;
    const mode = /mode_(\d+)$/.exec(section);
    const table = element('table', { className: 'compare-channels' }, [
      element('caption', { text: mode ? 'Mode ' + mode[1] : 'Channels' }),
      element('thead', {}, [
        element('tr', {}, [element('th', { text: '' }), element('th', { scope: 'colgroup', colspan: channelColumns.length, className: 'group-start', text: aName }),
          element('th', { scope: 'colgroup', colspan: channelColumns.length, className: 'group-start', text: bName })]),
        element('tr', {}, [element('th', { scope: 'col', className: 'ch', text: 'Ch' }),
          ...[0, 1].flatMap(() => channelColumns.map((c, i) => element('th', { scope: 'col', className: i === 0 ? 'group-start' : '', text: c.label })))]),
      ]), body]);
    out.push(element('div', { className: 'grid-box', tabindex: 0, role: 'region', 'aria-label': (mode ? 'Mode ' + mode[1] : 'Channels') + ' side by side' }, [table]));
  }
  return out;
}

function renderSides() {
  const box = $('compare-sides');
  if (!shown) { box.replaceChildren(); return; }
  const only = $('compare-only').checked;
  const wide = wideTable(shown.a, shown.b, only);
  const parts = [];
  if (wide.length) {
    parts.push(element('table', { className: 'list compare-wide' }, [
      element('caption', { text: 'The radio' }),
      element('thead', {}, [element('tr', {}, [element('th', { scope: 'col', text: 'Field' }), element('th', { scope: 'col', text: shown.aName }), element('th', { scope: 'col', text: shown.bName })])]),
      element('tbody', {}, wide)]));
  }
  parts.push(...channelTables(shown.a, shown.b, only, shown.aName, shown.bName));
  box.replaceChildren(...parts);
}

async function compare() {
  const a = $('compare-a').value;
  const b = $('compare-b').value;
  let loaded = $('compare-loaded').checked;
  shown = null;
  renderSides();
  $('compare-verdict').textContent = '';
  $('compare-verdict').className = '';
  $('compare-lines').textContent = '';
  $('compare-lines-box').classList.add('hidden');
  $('compare-only-label').classList.add('hidden');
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
      $('compare-verdict').textContent = job && job.result ? job.result.line : ($('compare-verdict').textContent || 'the read did not finish');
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
  $('compare-lines-box').classList.toggle('hidden', r.data.same);
  $('compare-only-label').classList.remove('hidden');
  if (r.data.a_form && r.data.b_form) {
    shown = { a: r.data.a_form, b: r.data.b_form, aName: a, bName: against };
    renderSides();
  }
}

export function startCompare() {
  $('compare-start').addEventListener('click', compare);
  $('compare-only').addEventListener('change', renderSides);
  onFiles(fillCompareB);
}
