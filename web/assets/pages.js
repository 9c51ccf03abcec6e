// The page's tabs: each part says what it does when its page is shown (a page may have several
// parts, each with its action).

const shown = new Map();

export function onShow(name, action) { shown.set(name, [...(shown.get(name) || []), action]); }

export function showPage(name) {
  for (const b of document.querySelectorAll('#tabs button')) {
    const active = b.dataset.page === name;
    b.classList.toggle('active', active);
    if (active) b.setAttribute('aria-current', 'page'); else b.removeAttribute('aria-current');
  }
  for (const p of document.querySelectorAll('.page')) p.classList.toggle('active', p.id === 'page-' + name);
  for (const action of shown.get(name) || []) action();
}

export function pageShown(name) {
  const p = document.getElementById('page-' + name);
  return !!p && p.classList.contains('active');
}
