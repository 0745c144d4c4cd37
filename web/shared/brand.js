// The product name drawn letter by letter, one letter lit at a time, moving
// on every 320 ms and wrapping.
export function animateBrand(element, { name = 'QUENBROOK', stepMs = 320 } = {}) {
  const letters = [...name].map((ch) => Object.assign(document.createElement('span'), { textContent: ch }));
  element.replaceChildren(...letters);
  let lit = 0;
  letters[0].classList.add('lit');
  return setInterval(() => {
    letters[lit].classList.remove('lit');
    lit = (lit + 1) % letters.length;
    letters[lit].classList.add('lit');
  }, stepMs);
}
