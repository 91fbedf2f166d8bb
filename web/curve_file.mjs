// A response curve from a text file, for the page's whole-curve fit: CSV
// or columns of numbers (Hz, then dB; a header naming an 'equalization'
// column, as AutoEQ's files do, takes that one), or an EqualizerAPO
// "GraphicEQ: Hz dB; Hz dB; ..." line.
//
// parseCurve(text, max) gives { hz, db, notes } with the frequencies rising
// (sorted; a repeated frequency keeps its last value), only points above
// 0 Hz, values limited to -max..+max dB; notes say what was changed. Throws
// an Error saying what is wrong when there is no curve.

const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;

function pairsOfGraphicEq(text) {
  const body = text.slice(text.search(/GraphicEQ\s*:/i)).replace(/^GraphicEQ\s*:/i, '');
  return body.split(';').map((p) => p.trim().split(/\s+/)).filter((p) => p.length >= 2);
}

function pairsOfColumns(text) {
  const pairs = [];
  let column = 1;
  for (const line of text.split(/\r?\n/)) {
    const cells = line.split(/[,;\t ]+/).map((c) => c.trim()).filter((c) => c !== '');
    if (cells.length < 2) continue;
    if (!NUMBER.test(cells[0])) {
      // A header: the column of the equalization, if it names one.
      const named = cells.findIndex((c) => /^equali[sz]ation$/i.test(c));
      if (named > 0) column = named;
      continue;
    }
    pairs.push([cells[0], cells[column] ?? '']);
  }
  return pairs;
}

export function parseCurve(text, max) {
  const pairs = /GraphicEQ\s*:/i.test(text) ? pairsOfGraphicEq(text) : pairsOfColumns(text);
  const notes = [];
  const points = new Map();
  let skipped = 0, limited = 0;
  for (const [f, v] of pairs) {
    const hz = NUMBER.test(f) ? Number(f) : NaN, db = NUMBER.test(v) ? Number(v) : NaN;
    if (!(hz > 0) || !Number.isFinite(hz) || !Number.isFinite(db)) {
      ++skipped;
      continue;
    }
    if (Math.abs(db) > max) ++limited;
    points.set(hz, Math.max(-max, Math.min(max, db)));
  }
  if (points.size === 0) throw new Error('no lines of a frequency in Hz and a value in dB');
  const hz = [...points.keys()].sort((a, b) => a - b);
  if (skipped > 0) notes.push(`${skipped} line${skipped === 1 ? '' : 's'} without a frequency above 0 Hz and a value left out`);
  if (limited > 0) notes.push(`${limited} value${limited === 1 ? '' : 's'} beyond ±${max} dB limited to it`);
  return { hz, db: hz.map((f) => points.get(f)), notes };
}
