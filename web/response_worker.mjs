// The page's curve measured off its main thread, so that a slider moves
// freely while the engine measures (about 25 ms a curve at 44.1 kHz, 120 ms
// at 192 kHz): { id, bands, rate, preamp, levels } in, { id, hz, db } out.
import { loadVemo } from './vemo.mjs';

const ready = loadVemo();
self.onmessage = async (e) => {
  const { id, bands, rate, preamp, levels } = e.data;
  try {
    const { hz, db } = (await ready).response({ bands, rate, preamp, levels });
    self.postMessage({ id, hz, db }, [hz.buffer, db.buffer]);
  } catch (error) {
    self.postMessage({ id, error: error.message });
  }
};
