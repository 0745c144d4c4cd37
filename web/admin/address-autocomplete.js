// Suggestions under an address field while typing. `search(query)` resolves
// to { suggestions } (see shared/geocoding.js); a failure just closes the list.
import { MIN_SUGGESTION_CHARS } from '../shared/geocoding.js';

export const SUGGEST_DELAY_MS = 250;
export const BLUR_CLOSE_MS = 150;

export function attachAddressAutocomplete(input, { search, onSelect, onChange }) {
  const wrap = document.createElement('div');
  wrap.className = 'addr-wrap';
  input.replaceWith(wrap);
  wrap.append(input);
  const list = document.createElement('div');
  list.className = 'addr-suggestions';
  list.setAttribute('role', 'listbox');
  list.hidden = true;
  wrap.append(list);
  let timer = null;
  let asked = 0;
  let items = [];
  let highlight = -1;

  const close = () => {
    list.hidden = true;
    list.replaceChildren();
    items = [];
    highlight = -1;
  };
  const mark = () => [...list.children].forEach((el, i) => el.classList.toggle('hl', i === highlight));
  const pick = (item) => {
    input.value = item.full;
    close();
    onSelect(item.full, { lat: item.lat, lon: item.lon });
  };
  const show = (suggestions) => {
    items = suggestions;
    highlight = -1;
    if (!items.length) return close();
    list.replaceChildren(...items.map((item) => {
      const el = document.createElement('div');
      el.className = 'addr-option';
      el.setAttribute('role', 'option');
      const main = document.createElement('div');
      main.className = 'addr-main';
      main.textContent = item.main;
      const context = document.createElement('div');
      context.className = 'addr-context';
      context.textContent = item.context;
      el.append(main, context);
      el.addEventListener('mousedown', (event) => {
        event.preventDefault();
        pick(item);
      });
      return el;
    }));
    list.hidden = false;
  };

  input.addEventListener('input', () => {
    onChange?.(input.value);
    clearTimeout(timer);
    const query = input.value.trim();
    if (query.length < MIN_SUGGESTION_CHARS) return close();
    timer = setTimeout(async () => {
      const mine = ++asked;
      const { suggestions } = await search(query);
      // An older answer arriving late must not replace a newer one.
      if (mine === asked && document.activeElement === input) show(suggestions);
    }, SUGGEST_DELAY_MS);
  });
  input.addEventListener('keydown', (event) => {
    if (list.hidden) return;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      highlight = Math.max(0, Math.min(items.length - 1, highlight + (event.key === 'ArrowDown' ? 1 : -1)));
      mark();
    } else if (event.key === 'Enter' && highlight >= 0) {
      event.preventDefault();
      pick(items[highlight]);
    } else if (event.key === 'Escape') {
      close();
    }
  });
  input.addEventListener('blur', () => setTimeout(close, BLUR_CLOSE_MS));
  return { close };
}
