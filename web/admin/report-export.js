// The opened run as a CSV file and as a printable PDF (jsPDF with AutoTable,
// loaded on first use).
import { PDF_PAGE_MARGIN_PT, PDF_AUTOTABLE_BW, stopTableColumnStyles, renderQuenbrookLogoDataUrl } from '../shared/report-pdf.js';
import { renderTripPathMapDataUrl } from '../shared/report-map.js';
import {
  sessionCsv, reportFileName, reportMetrics, pdfTitle, pdfStopRows, PDF_METRIC_HEADS, PDF_METRIC_WIDTHS, PDF_STOP_HEADS,
} from './reports-model.js';

const PDF_SCRIPTS = ['../shared/vendor/jspdf.umd.min.js', '../shared/vendor/jspdf.plugin.autotable.min.js'];

function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

export function downloadSessionCsv(report) {
  saveBlob(new Blob([sessionCsv(report)], { type: 'text/csv;charset=utf-8;' }), reportFileName(report, 'csv'));
}

function loadScript(src) {
  return new Promise((resolve) => {
    const tag = document.createElement('script');
    tag.src = new URL(src, import.meta.url).href;
    tag.onload = () => resolve(true);
    tag.onerror = () => resolve(false);
    document.head.appendChild(tag);
  });
}

let pdfLibrary = null;
async function jsPdfClass() {
  if (!globalThis.jspdf?.jsPDF) {
    pdfLibrary ??= (async () => {
      for (const src of PDF_SCRIPTS) if (!(await loadScript(src))) return false;
      return true;
    })();
    await pdfLibrary;
  }
  const JsPdf = globalThis.jspdf?.jsPDF;
  return JsPdf && typeof JsPdf.API?.autoTable === 'function' ? JsPdf : null;
}

export async function buildSessionPdf(report, JsPdf) {
  const doc = new JsPdf({ orientation: 'landscape', unit: 'pt', format: 'letter' });
  const margin = PDF_PAGE_MARGIN_PT;
  const width = doc.internal.pageSize.getWidth() - 2 * margin;
  let y = margin;
  let logo = null;
  try {
    logo = await renderQuenbrookLogoDataUrl({ fontSize: 26 });
  } catch {
    logo = null;
  }
  if (logo) {
    doc.addImage(logo.dataUrl, 'PNG', margin, y, logo.widthPt, logo.heightPt);
    y += logo.heightPt + 10;
  } else {
    doc.setFont('helvetica', 'bold').setFontSize(18).text('quenbrook', margin, y + 14);
    y += 28;
  }
  doc.setFont('helvetica', 'bold').setFontSize(13).setTextColor(0).text(pdfTitle(report), margin, y + 10);
  y += 16;
  doc.setFont('helvetica', 'normal').setFontSize(9).setTextColor(60)
    .text(`Driver: ${report.driverName}   ·   Status: ${report.status.label}`, margin, y + 8);
  y += 14;
  const image = await renderTripPathMapDataUrl(report.fixes, {
    truckId: report.run.truck_id,
    isSimulation: Boolean(report.run.is_simulation),
    routeWaypoints: report.mapStops,
    servicedWaypointIds: report.stops.map((s) => s.waypointId).filter(Boolean),
    width: 1200,
    height: 420,
  });
  if (image) {
    doc.setFontSize(9).setTextColor(0).text('Route path', margin, y + 8);
    y += 14;
    const height = (width * 420) / 1200;
    doc.addImage(image, 'JPEG', margin, y, width, height);
    y += height + 12;
  }
  const metrics = new Map(reportMetrics(report));
  doc.autoTable({
    ...PDF_AUTOTABLE_BW,
    styles: { ...PDF_AUTOTABLE_BW.styles, fontSize: 8 },
    startY: y,
    margin: { left: margin, right: margin },
    head: [PDF_METRIC_HEADS],
    body: [['Started', 'Ended', 'Duration', 'Mileage', 'GPS fixes', 'Stops serviced', 'Stops skipped', 'Extra gallons',
      'Nothing out'].map((key) => metrics.get(key))],
    columnStyles: Object.fromEntries(PDF_METRIC_WIDTHS.map((p, i) => [i, { cellWidth: (width * p) / 100 }])),
  });
  y = doc.lastAutoTable.finalY;
  if (report.stops.length) {
    doc.autoTable({
      ...PDF_AUTOTABLE_BW,
      styles: { ...PDF_AUTOTABLE_BW.styles, fontSize: 7.5 },
      startY: y + 14,
      margin: { left: margin, right: margin },
      showHead: 'everyPage',
      head: [PDF_STOP_HEADS],
      body: pdfStopRows(report),
      columnStyles: stopTableColumnStyles(width),
    });
  } else {
    doc.setFont('helvetica', 'normal').setFontSize(9).setTextColor(80).text('No per-stop data recorded for this run.', margin, y + 20);
  }
  return doc;
}

export async function downloadSessionPdf(report, { alert = globalThis.alert } = {}) {
  const JsPdf = await jsPdfClass();
  if (!JsPdf) {
    alert('PDF library not loaded.');
    return;
  }
  try {
    const doc = await buildSessionPdf(report, JsPdf);
    saveBlob(doc.output('blob'), reportFileName(report, 'pdf'));
  } catch (e) {
    alert(`PDF export failed: ${e?.message ?? e}`);
  }
}
