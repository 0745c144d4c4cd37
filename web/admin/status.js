// Every admin operation reports on a status line; a missing line is ignored.
const COLORS = { error: '#b45c5c', success: '#2f855a' };

export function setStatus(node, text, kind) {
  if (!node) return;
  node.textContent = text ?? '';
  node.dataset.kind = kind ?? '';
  node.style.color = COLORS[kind] ?? '';
}

export const errorText = (error) => error?.message ?? String(error ?? 'unknown error');
