// The page's setting as text for the other layers: a vemo-eq command line,
// a PipeWire filter-chain (the README's form), an LV2 preset in Turtle and
// a Python snippet. A setting: { bands, rate, channels, mode: 'levels' |
// 'db', preamp, levels } (levels: the library's levels, or in 'db' mode the
// dB wanted at each band centre).

const number = (v) => {
  const r = Math.round(v * 100) / 100;
  return Object.is(r, -0) ? '0' : String(r);
};
const decimal = (v) => (Number.isInteger(Math.round(v * 100) / 100) ? `${number(v)}.0` : number(v));
const band = (i) => `band${String(i + 1).padStart(2, '0')}`;

export function pluginUri(s) {
  return `urn:vemo:lv2:eq${s.bands}-${s.channels === 1 ? 'mono' : 'stereo'}`;
}

export function vemoEqCommand(s, input = 'in.wav', output = 'out.wav') {
  const list = s.levels.map(number).join(',');
  const args = ['vemo-eq', '--bands', String(s.bands)];
  if (s.mode === 'db') {
    args.push('--target', list);
    if (s.preamp !== 0) args.push('--target-preamp', number(s.preamp));
  } else {
    if (s.preamp !== 0) args.push('--preamp', number(s.preamp));
    args.push('--levels', list);
  }
  args.push(input, output);
  return args.join(' ');
}

function controls(s) {
  const c = [['matched', s.mode === 'db' ? 1 : 0], ['preamp', s.preamp]];
  s.levels.forEach((v, i) => c.push([band(i), v]));
  return c;
}

export function pipewireSnippet(s) {
  const stereo = s.channels !== 1;
  const pairs = controls(s).map(([k, v]) => `"${k}" = ${decimal(v)}`);
  const lines = [];
  for (let i = 0; i < pairs.length; i += 4) lines.push(pairs.slice(i, i + 4).join(' '));
  const control = lines.map((l, i) => (i === 0 ? `control = { ${l}` : `                        ${l}`)).join('\n');
  return `context.modules = [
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

export function lv2Preset(s, name = 'My setting') {
  const slug = name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'setting';
  const ports = controls(s).map(([k, v]) => `        [ lv2:symbol "${k}" ; pset:value ${decimal(v)} ]`);
  return `@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .

<urn:vemo:preset:${slug}>
    a pset:Preset ;
    lv2:appliesTo <${pluginUri(s)}> ;
    rdfs:label "${name.replace(/["\\]/g, '')}" ;
    lv2:port
${ports.join(' ,\n')} .
`;
}

export function pythonSnippet(s) {
  const list = `[${s.levels.map(number).join(', ')}]`;
  const set = s.mode === 'db'
    ? `eq.set(target=${list}${s.preamp !== 0 ? `, preamp=${number(s.preamp)}` : ''})  # dB measured`
    : `eq.set(preamp=${number(s.preamp)}, levels=${list})`;
  return `import vemo

with vemo.Equalizer(bands=${s.bands}, rate=${s.rate}, channels=${s.channels}) as eq:
    ${set}
    y = eq.process(x)  # int16 (frames, ${s.channels}), or float in -1..1
`;
}
