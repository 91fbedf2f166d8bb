// The page's setting as text for the other layers: a vemo-eq command line,
// a PipeWire filter-chain (the README's form), an LV2 preset in Turtle and
// a Python snippet. A setting: { bands, rate, channels, mode: 'levels' |
// 'db', preamp, levels, run } (levels: the library's levels, or in 'db'
// mode the dB wanted at each band centre; run: { preamp, levels }, the
// library levels the page runs, in 'db' mode those the matching component
// found here).
//
// In 'db' mode the texts carry the levels the page runs, written so that
// each layer reads back the same floats: the fit runs through the
// platform's math library, and a native fit of the same target can find
// other levels (a last bit apart, or for a target beyond reach quite other
// ones), whose output then differs.
// Levels beyond the range the layers take (-maxLevel..+maxLevel), and for
// an LV2 plugin's float ports a preamplifier level a float does not hold,
// cannot be given as levels: the texts then give the target, to be fitted
// again there, and the levels the page runs as a comment.

const number = (v) => {
  const r = Math.round(v * 100) / 100;
  return Object.is(r, -0) ? '0' : String(r);
};
const band = (i) => `band${String(i + 1).padStart(2, '0')}`;

// The shortest decimal that `accepts`, from 1 to 17 significant digits (17
// always gives `v` back).
function shortest(v, accepts) {
  for (let p = 1; p < 17; ++p) {
    const text = String(Number(v.toPrecision(p)));
    if (accepts(Number(text))) return text === '-0' ? '0' : text;
  }
  return String(v);
}

// A band level, as the library reads it: rounded to float.
export function levelText(v) {
  return shortest(v, (x) => Math.fround(x) === Math.fround(v));
}

// A preamplifier level, as the library reads it (level + 20 rounded to
// float); `throughFloat`: also when a host first keeps it in a float (an
// LV2 port), which holds some levels below -10 only approximately: then
// null.
export function preampText(v, throughFloat = false) {
  const f = Math.fround(v + 20);
  const read = (x) => Math.fround(x + 20) === f;
  if (!throughFloat) return shortest(v, read);
  const text = shortest(v, (x) => read(x) && read(Math.fround(x)));
  return read(Math.fround(Number(text))) ? text : null;
}

// Turtle and SPA JSON want a decimal point.
const decimal = (text) => (/[.e]/.test(text) ? text : `${text}.0`);

// Whether the levels that run can be given as levels to every layer.
export function runsInRange(s, max) {
  return [s.run.preamp, ...s.run.levels].every((v) => Math.abs(v) <= max);
}

// What a text gives: { matched, preamp, levels, note } (numbers as text);
// `throughFloat` for an LV2 plugin's float ports.
function given(s, max, throughFloat = false) {
  const levels = (l) => l.map(levelText);
  if (s.mode === 'curve') return givenForCurve(s, max, throughFloat);
  if (s.mode !== 'db') return { matched: false, preamp: preampText(s.preamp), levels: levels(s.levels) };
  const target = s.levels.map(number).join(',');
  const targetText = `target ${target} dB${s.preamp !== 0 ? `, ${number(s.preamp)} dB overall` : ''}`;
  const preamp = preampText(s.run.preamp, throughFloat);
  if (runsInRange(s, max) && preamp !== null) {
    return { matched: false, preamp, levels: levels(s.run.levels),
             note: `the levels this page found for the ${targetText}` };
  }
  const why = preamp === null ? "a port's float does not hold its preamp level exactly"
                              : `beyond the levels' -${max}..+${max}`;
  return {
    matched: true, preamp: number(s.preamp), levels: s.levels.map(number),
    note: `the ${targetText}, fitted again there: the page runs preamp ${preampText(s.run.preamp)}, ` +
          `levels ${levels(s.run.levels).join(',')} (${why}; a native fit may find other levels)`,
  };
}

// A whole curve: the levels found, or (beyond what the layers' levels
// take) no setting at all, the levels the page runs in the note; `curve`
// then holds the curve itself for the Python module, which fits curves.
function givenForCurve(s, max, throughFloat) {
  const gain = s.preamp !== 0 ? `, ${number(s.preamp)} dB overall` : '';
  const about = `the curve ${s.curve.name.replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]/g, ' ')} (${s.curve.hz.length} points, ${s.fit} fit${gain})`;
  const preamp = preampText(s.run.preamp, throughFloat);
  const levels = s.run.levels.map(levelText);
  if (runsInRange(s, max) && preamp !== null) {
    return { matched: false, preamp, levels, note: `the levels this page found for ${about}` };
  }
  const why = preamp === null ? "a port's float does not hold its preamp level exactly"
                              : `beyond the levels' -${max}..+${max}`;
  return {
    none: true, curve: s.curve, gain: number(s.preamp), fit: s.fit,
    note: `no levels to give for ${about}: the page runs preamp ${preampText(s.run.preamp)}, ` +
          `levels ${levels.join(',')} (${why})`,
  };
}

export function pluginUri(s) {
  return `urn:vemo:lv2:eq${s.bands}-${s.channels === 1 ? 'mono' : 'stereo'}`;
}

export function vemoEqCommand(s, max, input = 'in.wav', output = 'out.wav') {
  const g = given(s, max);
  if (g.none) return `# ${g.note}\n`;
  const args = ['vemo-eq', '--bands', String(s.bands)];
  if (g.matched) {
    args.push('--target', g.levels.join(','));
    if (g.preamp !== '0') args.push('--target-preamp', g.preamp);
  } else {
    if (g.preamp !== '0') args.push('--preamp', g.preamp);
    args.push('--levels', g.levels.join(','));
  }
  args.push(input, output);
  return `${g.note ? `# ${g.note}\n` : ''}${args.join(' ')}\n`;
}

function controls(g) {
  const c = [['matched', g.matched ? '1' : '0'], ['preamp', g.preamp]];
  g.levels.forEach((v, i) => c.push([band(i), v]));
  return c;
}

export function pipewireSnippet(s, max) {
  const stereo = s.channels !== 1;
  const g = given(s, max, true);
  if (g.none) return `# ${g.note}\n`;
  const pairs = controls(g).map(([k, v]) => `"${k}" = ${decimal(v)}`);
  const lines = [];
  for (let i = 0; i < pairs.length; i += 4) lines.push(pairs.slice(i, i + 4).join(' '));
  const control = lines.map((l, i) => (i === 0 ? `control = { ${l}` : `                        ${l}`)).join('\n');
  return `${g.note ? `# ${g.note}\n` : ''}context.modules = [
  { name = libpipewire-module-filter-chain
    args = {
      node.description = "vemo equalizer"
      filter.graph = {
        nodes = [
          { type = lv2  name = eq  plugin = "${pluginUri(s)}"
            ${control} } }
        ]
        inputs  = [ ${stereo ? '"eq:in_l" "eq:in_r"' : '"eq:in"'} ]
        outputs = [ ${stereo ? '"eq:out_l" "eq:out_r"' : '"eq:out"'} ]
      }
      audio.channels = ${stereo ? 2 : 1}
      audio.position = [ ${stereo ? 'FL FR' : 'MONO'} ]
      capture.props  = { node.name = "effect_input.vemo_eq" media.class = Audio/Sink }
      playback.props = { node.name = "effect_output.vemo_eq" node.passive = true }
    }
  }
]
`;
}

export function lv2Preset(s, max, name = 'My setting') {
  const g = given(s, max, true);
  if (g.none) return `# ${g.note}\n`;
  const slug = name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'setting';
  const ports = controls(g).map(([k, v]) => `        [ lv2:symbol "${k}" ; pset:value ${decimal(v)} ]`);
  return `@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
${g.note ? `# ${g.note}\n` : ''}
<urn:vemo:preset:${slug}>
    a pset:Preset ;
    lv2:appliesTo <${pluginUri(s)}> ;
    rdfs:label "${name.replace(/["\\]/g, '')}" ;
    lv2:port
${ports.join(' ,\n')} .
`;
}

export function pythonSnippet(s, max) {
  const g = given(s, max);
  const list = g.none ? '' : `[${g.levels.join(', ')}]`;
  const set = g.none
    ? `eq.set(curve=([${g.curve.hz.join(', ')}],\n                  [${g.curve.db.join(', ')}]),\n           ` +
      `${g.gain !== '0' ? `preamp=${g.gain}, ` : ''}fit='${g.fit}')  # fitted again: may differ in the last bits`
    : g.matched
    ? `eq.set(target=${list}${g.preamp !== '0' ? `, preamp=${g.preamp}` : ''})  # dB measured`
    : `eq.set(preamp=${g.preamp}, levels=${list})`;
  return `import vemo
${g.note ? `\n# ${g.note}` : ''}
with vemo.Equalizer(bands=${s.bands}, rate=${s.rate}, channels=${s.channels}) as eq:
    ${set}
    y = eq.process(x)  # int16 (frames, ${s.channels}), or float in -1..1
`;
}
