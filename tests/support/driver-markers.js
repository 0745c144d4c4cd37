// What the driver app's stop-marker layer has drawn, read from the map.
export const drawnMarkers = (page) =>
  page.evaluate(() => {
    const map = window.__quenbrookMap;
    if (!map?.getLayer('stop-markers')) return [];
    const byIndex = new Map(map.queryRenderedFeatures({ layers: ['stop-markers'] }).map((f) => [f.properties.index, f.properties]));
    return [...byIndex.values()].sort((a, b) => a.index - b.index);
  });

export const markerTexts = async (page) => (await drawnMarkers(page)).map((m) => m.label);

// Waits until `count` distinct stops are drawn.
export const markersDrawn = (page, count) =>
  page.waitForFunction((n) => {
    const map = window.__quenbrookMap;
    if (!map?.getLayer('stop-markers')) return false;
    return new Set(map.queryRenderedFeatures({ layers: ['stop-markers'] }).map((f) => f.properties.index)).size === n;
  }, count);
