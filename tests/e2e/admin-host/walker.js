// Test build only: on the admin console, performs the steps the set-up page
// left in session storage and prints "E2E {"kind":"shot","data":NAME}" when
// each state is on screen, then holds it long enough for a screenshot.
(() => {
  if (!location.pathname.startsWith('/admin/')) return;
  const raw = sessionStorage.getItem('quenbrook_e2e_walk');
  if (!raw) return;
  sessionStorage.removeItem('quenbrook_e2e_walk');
  const steps = JSON.parse(raw);
  const report = (kind, data) => console.log('E2E ' + JSON.stringify({ kind, data }));
  const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
  async function find(selector) {
    for (let i = 0; i < 300; i += 1) {
      const el = document.querySelector(selector);
      if (el) return el;
      await sleep(100);
    }
    throw new Error('not found: ' + selector);
  }
  const fire = (el, type) => el.dispatchEvent(new Event(type, { bubbles: true }));
  async function drag(from, to) {
    const data = new DataTransfer();
    const source = await find(from);
    const target = await find(to);
    source.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
    target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
    target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
    source.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: data }));
  }
  async function walk() {
    for (const step of steps) {
      if (step.wait) await find(step.wait);
      if (step.click) (await find(step.click)).click();
      if (step.uncheck) {
        const box = await find(step.uncheck);
        box.checked = false;
        fire(box, 'change');
      }
      if (step.fill) {
        const field = await find(step.fill);
        field.focus();
        field.value = step.value;
        fire(field, 'input');
      }
      if (step.blur) (await find(step.blur)).blur();
      if (step.drag) await drag(step.drag[0], step.drag[1]);
      if (step.shiftD) document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'D', shiftKey: true, bubbles: true }));
      if (step.scroll) (await find(step.scroll)).scrollIntoView({ block: 'start' });
      if (step.top) window.scrollTo(0, 0);
      if (step.shot) {
        await sleep(2500); // the web view paints late on a loaded machine
        report('shot', step.shot);
        await sleep(1600);
      }
    }
  }
  window.addEventListener('load', () => {
    walk().then(() => report('done', null), (e) => report('error', String(e && e.message || e)));
  });
})();
