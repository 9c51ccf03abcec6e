// The shop's front end. Everything it knows of personalities comes from the server, which
// reads, checks, saves, compares and prints them with the programs' own libraries; the page
// shows them, keeps the edits (with undo and redo) and moves channels in and out as CSV.
// Each page has its module; every request to the server goes through api.js.
import { api, onServerLost } from '/api.js';
import { $ } from '/dom.js';
import { showPage } from '/pages.js';
import { state } from '/state.js';
import { refreshFiles, startFolder } from '/folder.js';
import { startEditor } from '/editor.js';
import { startGrid } from '/grid.js';
import { startRadio } from '/radio.js';
import { startCompare } from '/compare.js';
import { startReport } from '/report.js';
import { startHistory } from '/history.js';
import { startRadios } from '/radios.js';

// A server that no longer answers: the page keeps its edits and says what to do.
function serverLost() {
  const banner = $('server-lost');
  banner.textContent = 'the server has stopped; your edits are kept in this page: start radioprog-web again and save';
  banner.classList.remove('hidden');
}

async function start() {
  onServerLost(serverLost);
  // Asked now and then, so that a stopped server is seen also while the page is idle.
  setInterval(() => { if (document.visibilityState === 'visible') api('GET', '/api/session'); }, 5000);
  for (const b of document.querySelectorAll('#tabs button')) b.addEventListener('click', () => showPage(b.dataset.page));
  const { data } = await api('GET', '/api/session');
  state.session = data;
  startFolder();
  startEditor();
  startGrid();
  startCompare();
  startReport();
  startHistory();
  startRadios();
  await refreshFiles();
  await startRadio();
}

start();
