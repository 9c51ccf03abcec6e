// The Compare page: two personalities, or one and what the radio holds (read now), field by
// field.
import { api } from '/api.js';
import { $, element } from '/dom.js';
import { state } from '/state.js';
import { onFiles } from '/folder.js';
import { phaseText, startJob } from '/radio.js';

function fillCompareB() {
  const select = $('compare-b');
  const keep = select.value;
  select.replaceChildren(
    element('option', { value: ':radio', text: 'what the radio holds (read it now)' }),
    ...state.files.map((f) => element('option', { value: f.name, text: f.name })));
  if ([...select.options].some((o) => o.value === keep)) select.value = keep;
}

async function compare() {
  const a = $('compare-a').value;
  const b = $('compare-b').value;
  let loaded = $('compare-loaded').checked;
  $('compare-verdict').textContent = '';
  $('compare-lines').textContent = '';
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
      $('compare-verdict').textContent = job && job.result ? job.result.line : 'the read did not finish';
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
}

export function startCompare() {
  $('compare-start').addEventListener('click', compare);
  onFiles(fillCompareB);
}
