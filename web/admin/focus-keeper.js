// A reload may redraw a tab while someone types: the focused field keeps its
// focus and caret. `redrawing` tells blur handlers the field only moved.
export function createFocusKeeper(panel) {
  const keeper = {
    redrawing: false,
    keep(draw) {
      const active = document.activeElement;
      const id = active?.id && panel()?.contains(active) ? active.id : null;
      const caret = id && typeof active.selectionStart === 'number' ? [active.selectionStart, active.selectionEnd] : null;
      keeper.redrawing = true;
      try {
        draw();
      } finally {
        keeper.redrawing = false;
      }
      const field = id && document.getElementById(id);
      if (!field) return;
      field.focus();
      if (caret) field.setSelectionRange(...caret);
    },
  };
  return keeper;
}
