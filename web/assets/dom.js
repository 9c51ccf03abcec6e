// What every part of the page uses to find and make its elements.

export const $ = (id) => document.getElementById(id);

// A new element: `text` is its text, `className` its classes, on<event> a listener, any other
// attribute set as given (true: present, false or null: left out).
export function element(tag, attributes = {}, children = []) {
  const e = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === 'text') e.textContent = value;
    else if (name === 'className') e.className = value;
    else if (name.startsWith('on')) e.addEventListener(name.slice(2), value);
    else if (value !== false && value !== undefined && value !== null) e.setAttribute(name, value === true ? '' : value);
  }
  for (const child of children) e.append(child);
  return e;
}

export function message(id, text, bad) {
  const e = $(id);
  e.textContent = text || '';
  e.classList.toggle('bad', !!bad);
}
