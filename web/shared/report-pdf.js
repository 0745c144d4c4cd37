// PDF support for the printable trip report (jsPDF with AutoTable): page
// margin, the black-and-white table style, the stop table's column widths and
// the wordmark image. The trail map image is drawn by report-map.js.

export const PDF_PAGE_MARGIN_PT = 36;

const BLACK = Object.freeze([0, 0, 0]);
const WHITE = Object.freeze([255, 255, 255]);

// AutoTable options: prints cleanly on a black-and-white office printer.
export const PDF_AUTOTABLE_BW = Object.freeze({
  theme: 'grid',
  styles: Object.freeze({ fontSize: 8, cellPadding: 3, overflow: 'linebreak', valign: 'top', textColor: BLACK }),
  headStyles: Object.freeze({ fillColor: WHITE, textColor: BLACK, lineColor: BLACK, lineWidth: 0.5, fontStyle: 'bold' }),
  bodyStyles: Object.freeze({ textColor: BLACK, lineColor: Object.freeze([190, 190, 190]), lineWidth: 0.25 }),
  alternateRowStyles: Object.freeze({ fillColor: Object.freeze([248, 248, 248]) }),
});

// Fixed widths of every column except Address, which takes the rest.
const FIXED_STOP_COLUMNS_PT = 28 + 72 + 76 + 56 + 64 + 112 + 100;

// AutoTable columnStyles for Stop, Time, Customer, Address, Outcome, Extras,
// Stop notes, Driver note.
export function stopTableColumnStyles(contentWidthPt) {
  return {
    0: { cellWidth: 28, halign: 'center' },
    1: { cellWidth: 72 },
    2: { cellWidth: 76 },
    3: { cellWidth: Math.max(100, contentWidthPt - FIXED_STOP_COLUMNS_PT) },
    4: { cellWidth: 56 },
    5: { cellWidth: 64, halign: 'right' },
    6: { cellWidth: 112 },
    7: { cellWidth: 100 },
  };
}

const WORDMARK = 'quenbrook';
const PX_TO_PT = 0.75;

export async function renderQuenbrookLogoDataUrl({ fontSize = 26 } = {}) {
  if (typeof document === 'undefined') return null;
  try {
    await document.fonts?.load(`700 ${fontSize}px Comfortaa`);
  } catch {
    // The system font still gives a usable mark.
  }
  const canvas = document.createElement('canvas');
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  const font = `bold ${fontSize}px Comfortaa`;
  ctx.font = font;
  canvas.width = Math.ceil(ctx.measureText(WORDMARK).width) + 6;
  canvas.height = fontSize + 10;
  ctx.font = font; // resizing the canvas resets the context
  ctx.fillStyle = '#000000';
  ctx.textBaseline = 'top';
  ctx.fillText(WORDMARK, 3, 4);
  return {
    dataUrl: canvas.toDataURL('image/png'),
    widthPt: canvas.width * PX_TO_PT,
    heightPt: canvas.height * PX_TO_PT,
  };
}
