// One popup at a time over a dimmed map: the route gate, route notes and
// the jump confirmation share it.
const FADE_MS = 300;

export function closePopup() {
  const open = document.getElementById('arrival-popup');
  if (!open) return;
  open.id = '';
  open.classList.remove('shown');
  setTimeout(() => open.remove(), FADE_MS);
}

// Gone at once: two arrivals close together must never stack popups.
export function closePopupNow() {
  for (const node of document.querySelectorAll('.popup-backdrop')) node.remove();
}

// `build(card)` fills the card; a tap on the dimmed background closes it
// when `dismissable`.
export function showPopup(build, { dismissable = false, className = '' } = {}) {
  closePopup();
  const backdrop = document.createElement('div');
  backdrop.id = 'arrival-popup';
  backdrop.className = 'popup-backdrop';
  const card = document.createElement('div');
  card.className = 'popup-card ' + className;
  card.setAttribute('role', 'dialog');
  backdrop.appendChild(card);
  build(card);
  if (dismissable) backdrop.addEventListener('click', (e) => e.target === backdrop && closePopup());
  document.body.appendChild(backdrop);
  requestAnimationFrame(() => backdrop.classList.add('shown'));
  return card;
}

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}
