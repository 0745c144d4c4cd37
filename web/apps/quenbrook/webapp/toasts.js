// Short bottom messages for what the driver just did; several may stack.
const SHOW_MS = 6000;
const FADE_MS = 400;

function stack() {
  let box = document.querySelector('.toast-stack');
  if (!box) {
    box = document.createElement('div');
    box.className = 'toast-stack';
    document.body.appendChild(box);
  }
  return box;
}

export function _showOfflineWarning(message) {
  const toast = document.createElement('div');
  toast.className = 'offline-warning-toast';
  toast.setAttribute('role', 'status');
  toast.textContent = message;
  stack().appendChild(toast);
  requestAnimationFrame(() => toast.classList.add('shown'));
  setTimeout(() => {
    toast.classList.remove('shown');
    setTimeout(() => toast.remove(), FADE_MS);
  }, SHOW_MS);
}
