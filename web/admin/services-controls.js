// One control block per catalog service on a waypoint row (route stop rows,
// customer waypoint rows, the new-stop row): a chip that opens a panel with
// on/off, frequency, anchor, can count and size. Open panels are remembered
// by key so they survive the frequent redraws.
import { escapeHtml as h } from '../shared/html.js';
import {
  FREQUENCY_OPTIONS, GALLONS_OPTIONS, CART_COUNT_MIN, CART_COUNT_MAX, DEFAULT_SERVICE_ATTRS,
  formatServiceChipLabel, isDefaultOnServiceName,
} from '../shared/service-attrs.js';
import { mentionsMissingColumn } from '../shared/publishing.js';
import { TABLES } from './state.js';
import { safeColor } from './routes-model.js';

export const panelKey = (scope, waypointId, serviceId) => `${scope}:${waypointId}:${serviceId}`;
const needsAnchorRow = (frequency) => frequency === 'biweekly' || frequency === 'monthly';
const FREQ_LABEL = { weekly: 'Weekly', biweekly: 'Biweekly', monthly: 'Monthly' };

// What one block shows: whether the service is on and its values.
export function serviceBlockModel(service, { waypointId, entry, draft }) {
  let on;
  if (waypointId === 'new') on = draft !== undefined ? draft !== null : isDefaultOnServiceName(service.name);
  else on = !!entry;
  const source = waypointId === 'new' ? draft : entry;
  const frequency = FREQUENCY_OPTIONS.includes(source?.frequency) ? source.frequency : DEFAULT_SERVICE_ATTRS.frequency;
  const cartCount = Math.min(CART_COUNT_MAX, Math.max(CART_COUNT_MIN, Number(source?.cart_count) || DEFAULT_SERVICE_ATTRS.cart_count));
  const gallons = GALLONS_OPTIONS.includes(Number(source?.gallons_per_cart)) ? Number(source.gallons_per_cart) : DEFAULT_SERVICE_ATTRS.gallons_per_cart;
  const anchor = source?.cadence_anchor_date ? String(source.cadence_anchor_date).slice(0, 10) : '';
  return { on, frequency, cart_count: cartCount, gallons_per_cart: gallons, anchor };
}

// Open when remembered, or when an on biweekly/monthly service lacks its anchor.
export function panelIsOpen(model, key, openKeys) {
  return openKeys.has(key) || (model.on && needsAnchorRow(model.frequency) && !model.anchor);
}

function blockHtml(service, model, key, open) {
  const label = formatServiceChipLabel(service.name, model, model.on);
  const color = safeColor(service.color) ?? '#8f8b83';
  const freq = FREQUENCY_OPTIONS.map((f) => `<button type="button" class="seg-btn${f === model.frequency ? ' on' : ''}"
      data-svc-freq="${f}" aria-pressed="${f === model.frequency}">${FREQ_LABEL[f]}</button>`).join('');
  const sizes = GALLONS_OPTIONS.map((g) => `<button type="button" class="seg-btn${g === model.gallons_per_cart ? ' on' : ''}"
      data-svc-size="${g}" aria-pressed="${g === model.gallons_per_cart}">${g}gal</button>`).join('');
  const hint = model.frequency === 'monthly' ? 'Which weekday-of-month' : 'On-week containing this date';
  return `<div class="svc-block${model.on ? ' on' : ''}" data-svc-key="${h(key)}" data-service="${h(service.id)}">
    <button type="button" class="svc-chip" data-svc-toggle aria-expanded="${open}">
      <i class="swatch" style="background:${h(color)}"></i><span class="svc-chip-label">${h(label)}</span><span class="caret">${open ? '▴' : '▾'}</span>
    </button>
    <div class="svc-panel"${open ? '' : ' hidden'}>
      <label class="svc-on"><input type="checkbox" data-svc-on${model.on ? ' checked' : ''}> ${h(service.name || 'Service')} pickup at this stop</label>
      <div class="svc-line"><span class="svc-key">Freq</span><span class="seg">${freq}</span></div>
      <div class="svc-line" data-svc-anchor-row${needsAnchorRow(model.frequency) ? '' : ' hidden'}>
        <span class="svc-key">Anchor</span><input type="date" data-svc-anchor value="${h(model.anchor)}">
        <span class="muted svc-hint">${hint}</span></div>
      <div class="svc-line"><span class="svc-key">Cans</span>
        <input type="range" min="${CART_COUNT_MIN}" max="${CART_COUNT_MAX}" step="1" value="${model.cart_count}" data-svc-cans>
        <output data-svc-cans-out>${model.cart_count}</output></div>
      <div class="svc-line"><span class="svc-key">Size</span><span class="seg">${sizes}</span></div>
    </div>
  </div>`;
}

// `entriesOf(serviceId)` gives the saved junction row; `draftServices` maps a new waypoint's service ids to attributes or null.
export function renderAllServiceAttrControls({ services, waypointId, scope, entryOf, draftServices, openKeys }) {
  if (!services.length) return '<div class="svc-stack"><span class="muted">No services in catalog yet.</span></div>';
  const blocks = services.map((s) => {
    const key = panelKey(scope, waypointId, s.id);
    const draft = draftServices && Object.hasOwn(draftServices, String(s.id)) ? draftServices[String(s.id)] : undefined;
    const model = serviceBlockModel(s, { waypointId, entry: entryOf(s.id), draft });
    return blockHtml(s, model, key, panelIsOpen(model, key, openKeys));
  });
  return `<div class="svc-stack" data-svc-stack="${h(scope)}:${h(waypointId)}">${blocks.join('')}</div>`;
}

// One block's values as the controls hold them: attributes when on, null when off.
function readBlock(block) {
  if (!block.querySelector('[data-svc-on]').checked) return null;
  const frequency = block.querySelector('[data-svc-freq].on')?.dataset.svcFreq ?? DEFAULT_SERVICE_ATTRS.frequency;
  const size = Number(block.querySelector('[data-svc-size].on')?.dataset.svcSize ?? DEFAULT_SERVICE_ATTRS.gallons_per_cart);
  const anchor = block.querySelector('[data-svc-anchor]').value;
  return {
    frequency,
    cart_count: Number(block.querySelector('[data-svc-cans]').value),
    gallons_per_cart: size,
    cadence_anchor_date: needsAnchorRow(frequency) && anchor ? anchor : null,
  };
}

export function readAllServiceAttrControls(root, waypointId, scope) {
  const stack = root?.querySelector(`[data-svc-stack="${CSS.escape(`${scope}:${waypointId}`)}"]`);
  if (!stack) return null;
  const out = {};
  for (const block of stack.querySelectorAll('.svc-block')) out[block.dataset.service] = readBlock(block);
  return out;
}

function refreshChip(block, name) {
  const values = readBlock(block);
  block.querySelector('.svc-chip-label').textContent = formatServiceChipLabel(name, values ?? DEFAULT_SERVICE_ATTRS, !!values);
  block.classList.toggle('on', !!values);
  const frequency = block.querySelector('[data-svc-freq].on')?.dataset.svcFreq;
  block.querySelector('[data-svc-anchor-row]').hidden = !needsAnchorRow(frequency);
}

// Delegated behaviour for every block under `root`, attached once.
// `onChange(waypointId, scope)` is the caller's save; `nameOf(serviceId)` labels the chip.
export function wireServiceControls(root, { openKeys, nameOf, onChange }) {
  const ownerOf = (block) => {
    const [scope, ...rest] = block.closest('[data-svc-stack]').dataset.svcStack.split(':');
    return { scope, waypointId: rest.join(':') };
  };
  const changed = (block) => {
    refreshChip(block, nameOf(block.dataset.service));
    const { scope, waypointId } = ownerOf(block);
    onChange(waypointId, scope);
  };
  root.addEventListener('click', (event) => {
    const block = event.target.closest?.('.svc-block');
    if (!block || !root.contains(block)) return;
    // Clicks inside a block never reach the row behind it.
    event.stopPropagation();
    const key = block.dataset.svcKey;
    if (event.target.closest('[data-svc-toggle]')) {
      const panel = block.querySelector('.svc-panel');
      const opening = panel.hidden;
      panel.hidden = !opening;
      block.querySelector('[data-svc-toggle]').setAttribute('aria-expanded', String(opening));
      block.querySelector('.caret').textContent = opening ? '▴' : '▾';
      if (opening) openKeys.add(key);
      else openKeys.delete(key);
      const box = block.querySelector('[data-svc-on]');
      if (opening && !box.checked) {
        box.checked = true;
        changed(block);
      }
      return;
    }
    const seg = event.target.closest('[data-svc-freq], [data-svc-size]');
    if (seg) {
      const attr = seg.dataset.svcFreq !== undefined ? 'data-svc-freq' : 'data-svc-size';
      for (const b of block.querySelectorAll(`[${attr}]`)) {
        b.classList.toggle('on', b === seg);
        b.setAttribute('aria-pressed', String(b === seg));
      }
      changed(block);
    }
  });
  root.addEventListener('input', (event) => {
    if (!event.target.matches?.('[data-svc-cans]')) return;
    const block = event.target.closest('.svc-block');
    block.querySelector('[data-svc-cans-out]').textContent = event.target.value;
    refreshChip(block, nameOf(block.dataset.service));
  });
  root.addEventListener('change', (event) => {
    if (!event.target.matches?.('[data-svc-cans], [data-svc-anchor], [data-svc-on]')) return;
    event.stopPropagation();
    changed(event.target.closest('.svc-block'));
  });
}

// Writes the pair rows of the services in `payloads` (service id → attributes or null), in catalog order:
// off deletes the row; on updates it in place, or inserts it when there is none, so a refused
// write never leaves the waypoint without the entry it had. Resolves to the first error, or null.
export async function persistAllServiceEntriesForWaypoint(client, { waypointId, services, payloads }) {
  let firstError = null;
  const table = () => client.from(TABLES.waypointServices);
  for (const service of services) {
    const sid = String(service.id);
    if (!Object.hasOwn(payloads, sid)) continue;
    const attrs = payloads[sid];
    let error;
    if (!attrs) {
      ({ error } = await table().delete().eq('waypoint_id', waypointId).eq('service_id', sid));
    } else {
      const write = async (values) => {
        const updated = await table().update(values).eq('waypoint_id', waypointId).eq('service_id', sid).select('id');
        if (updated.error || updated.data?.length) return updated.error ?? null;
        return (await table().insert({ waypoint_id: waypointId, service_id: sid, ...values })).error ?? null;
      };
      error = await write(attrs);
      if (error && mentionsMissingColumn(error, 'cadence_anchor_date')) {
        const { cadence_anchor_date: _, ...rest } = attrs;
        error = await write(rest);
      }
    }
    if (error) {
      console.error('service entry write', error);
      firstError ??= error;
    }
  }
  return firstError;
}
