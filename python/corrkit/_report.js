// The corrkit report's page: decodes the data written by corrkit.report,
// draws the overview matrix and the pair view on canvases (only what is
// on screen), and keeps the curation of connections in localStorage under
// the report's identity. Plain JavaScript, no libraries, nothing fetched.
(function () {
  "use strict";

  const meta = JSON.parse(document.getElementById("corrkit-meta").textContent);
  const BINS = meta.bins;
  const NR = meta.rows.length;
  const NC = meta.cols.length;
  const EDGES = meta.axis.edges;
  const CENTRES = meta.axis.centres;
  const XUNIT = meta.axis.unit;
  const STORAGE_KEY = "corrkit-report:" + meta.identity;

  // ------------------------------------------------------------ decoding

  const TYPES = {
    u1: Uint8Array, u2: Uint16Array, u4: Uint32Array, i1: Int8Array,
    i2: Int16Array, i4: Int32Array, f4: Float32Array, f8: Float64Array,
  };

  function base64Bytes(text) {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const out = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
    return out;
  }

  // Inflates into `target` from `at` on, reading the output as it comes
  // (small pieces that the collector reclaims at once), not as one copy.
  async function inflateInto(bytes, target, at) {
    const stream = new DecompressionStream("deflate");
    const writer = stream.writable.getWriter();
    writer.write(bytes);
    writer.close();
    const reader = stream.readable.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return at;
      target.set(value, at);
      at += value.length;
    }
  }

  // The writer stores each array in pieces, each piece as byte planes
  // (all first bytes, then all second bytes, ...), little-endian. The
  // pieces are inflated one at a time into the final array, and each
  // piece's text is dropped from the document once read.
  async function decodeBlob(name) {
    const info = meta.blobs[name];
    const Type = TYPES[info.dtype], size = Type.BYTES_PER_ELEMENT;
    const out = new Type(info.count);
    const bytes = new Uint8Array(out.buffer);
    let at = 0;
    for (let c = 0; c < info.chunks.length; c++) {
      const element = document.getElementById("blob:" + name + ":" + c);
      const text = element.textContent;
      element.remove();
      const n = info.chunks[c];
      if (size === 1) {
        await inflateInto(base64Bytes(text), bytes, at);
      } else {
        const planes = new Uint8Array(n * size);
        await inflateInto(base64Bytes(text), planes, 0);
        for (let b = 0; b < size; b++) {
          const base = b * n;
          for (let i = 0, o = at * size + b; i < n; i++, o += size) bytes[o] = planes[base + i];
        }
      }
      at += n;
    }
    return out;
  }

  async function decodeAll() {
    const names = Object.keys(meta.blobs);
    const arrays = await Promise.all(names.map(decodeBlob));
    const out = {};
    names.forEach((name, i) => { out[name] = arrays[i]; });
    return out;
  }

  // -------------------------------------------------------------- model

  let B = null;      // the decoded arrays, by name
  let cellIndex = null; // per cell i * NC + j: row, -1 absent, -(row + 2) the reverse of a row

  function buildIndex() {
    const index = new Int32Array(NR * NC);
    if (meta.layout.kind === "all") {
      for (let c = 0; c < index.length; c++) index[c] = c;
      return index;
    }
    index.fill(-1);
    const pairs = B[meta.layout.pairs];
    const n = pairs.length / 2;
    for (let p = 0; p < n; p++) {
      const i = pairs[2 * p], j = pairs[2 * p + 1];
      index[i * NC + j] = p;
    }
    if (meta.layout.mirror) {
      for (let p = 0; p < n; p++) {
        const i = pairs[2 * p], j = pairs[2 * p + 1];
        if (index[j * NC + i] === -1) index[j * NC + i] = -(p + 2);
      }
    }
    return index;
  }

  function rowOf(i, j) {
    const v = cellIndex[i * NC + j];
    if (v >= 0) return { row: v, reversed: false };
    if (v <= -2) return { row: -v - 2, reversed: true };
    return null;
  }

  // A per-pair, per-bin value reader of one series.
  function reader(series) {
    if (!series) return null;
    if (series.kind === "exact") {
      const a = B[series.blob];
      return (row, k) => a[row * BINS + k];
    }
    if (series.kind === "ratio") {
      const a = B[series.blob], d = series.denominator;
      return (row, k) => { const v = a[row * BINS + k]; return v === 0 ? NaN : v / d; };
    }
    if (series.kind === "sparse") {
      const at = B[series.at], values = B[series.values];
      return (row, k) => {
        const want = row * BINS + k;
        let a = 0, b = at.length;
        while (a < b) { const m = (a + b) >> 1; if (at[m] < want) a = m + 1; else b = m; }
        return a < at.length && at[a] === want ? values[a] : 0;
      };
    }
    // Quantised: the codes were stored as differences of neighbouring
    // bins (mod 256); they are summed back once, in place.
    const codes = B[series.codes], lo = B[series.lo], step = B[series.step];
    for (let start = 0; start < codes.length; start += BINS) {
      for (let k = start + 1; k < start + BINS; k++) codes[k] = (codes[k] + codes[k - 1]) & 255;
    }
    return (row, k) => {
      const c = codes[row * BINS + k];
      return c === 255 ? NaN : lo[row] + c * step[row];
    };
  }

  let READ = {};
  function pairData(i, j) {
    const at = rowOf(i, j);
    if (!at) return null;
    const out = { i: i, j: j, row: at.row, reversed: at.reversed };
    for (const name of Object.keys(READ)) {
      const read = READ[name];
      const values = new Float64Array(BINS);
      for (let k = 0; k < BINS; k++) values[k] = read(at.row, at.reversed ? BINS - 1 - k : k);
      out[name] = values;
    }
    return out;
  }

  function pairValue(name, row) {
    const entry = meta.pair_values[name];
    return entry ? B[entry.blob][row] : undefined;
  }

  // ------------------------------------------------------------- format

  function fmt(v, digits) {
    if (v === null || v === undefined || Number.isNaN(v)) return "–";
    if (!Number.isFinite(v)) return v > 0 ? "∞" : "−∞";
    if (Number.isInteger(v) && Math.abs(v) < 1e15) return String(v);
    const a = Math.abs(v);
    if (a !== 0 && (a < 1e-3 || a >= 1e6)) return v.toExponential((digits || 4) - 1);
    return String(Number(v.toPrecision(digits || 4)));
  }
  function fmtP(p) {
    if (p === null || p === undefined || Number.isNaN(p)) return "–";
    if (p === 0) return "< 1e-300"; // below what a double holds
    return p < 1e-3 ? p.toExponential(2) : String(Number(p.toPrecision(3)));
  }
  function lagText(x) { return fmt(x, 4) + " " + XUNIT; }

  // ------------------------------------------------------------ colours

  function ramp(stops) {
    const lut = new Uint8Array(256 * 3);
    for (let n = 0; n < 256; n++) {
      const t = n / 255;
      let s = 0;
      while (s < stops.length - 2 && t > stops[s + 1][0]) s++;
      const [t0, c0] = stops[s], [t1, c1] = stops[s + 1];
      const f = t1 > t0 ? (t - t0) / (t1 - t0) : 0;
      for (let ch = 0; ch < 3; ch++) lut[3 * n + ch] = Math.round(c0[ch] + f * (c1[ch] - c0[ch]));
    }
    return lut;
  }
  const DIVERGING = ramp([[0, [33, 102, 172]], [0.25, [103, 169, 207]], [0.5, [247, 247, 247]],
                          [0.75, [239, 138, 98]], [1, [178, 24, 43]]]);
  const SEQUENTIAL = ramp([[0, [255, 255, 229]], [0.25, [254, 227, 145]], [0.5, [254, 153, 41]],
                           [0.75, [204, 76, 2]], [1, [102, 37, 6]]]);
  const NAN_RGB = [190, 190, 190];
  const ABSENT = "rgb(232, 234, 237)";

  // ------------------------------------------------------------ state

  const state = {
    summary: 0,   // index into meta.summaries
    range: 1,     // the colour scale's end: |v| for diverging, max for sequential
    i: -1, j: -1, // the pair shown
    tab: "overview",
    view: null,   // the overview's cell size and offset
    connection: -1, // the selected connection (index into the table)
    sortKey: "p", sortAscending: true,
  };

  // --------------------------------------------------------- the DOM

  const $ = (id) => document.getElementById(id);
  function el(tag, attrs, children) {
    const e = document.createElement(tag);
    if (attrs) for (const k of Object.keys(attrs)) {
      if (k === "text") e.textContent = attrs[k];
      else if (k === "class") e.className = attrs[k];
      else e.setAttribute(k, attrs[k]);
    }
    if (children) for (const c of children) e.append(c);
    return e;
  }

  function buildPage() {
    document.body.innerHTML = "";
    const header = el("header", null, [
      el("h1", { text: meta.title }),
      el("button", { class: "tab", id: "tab-overview", "aria-selected": "true", text: "Overview" }),
    ]);
    if (meta.connections) {
      header.append(el("button", { class: "tab", id: "tab-connections", "aria-selected": "false",
                                   text: "Connections (" + meta.connections.rows.length + ")" }));
    }
    const select = el("select", { id: "summary" });
    meta.summaries.forEach((s, n) => select.append(el("option", { value: String(n), text: s.label })));
    header.append(el("label", { for: "summary", text: "colour:" }), select,
                  el("span", { id: "legend" }, [el("span", { id: "legend-lo" }), el("canvas", { id: "legend-bar" }),
                                                el("span", { id: "legend-hi" })]),
                  el("span", { class: "spacer" }), el("span", { id: "status" }),
                  el("button", { id: "help-button", title: "keys (?)", text: "?" }));
    document.body.append(header);
    const help = el("div", { id: "help", hidden: "" });
    help.innerHTML = "<b>Keys</b><table>" +
      "<tr><td>→ / n, ← / p</td><td>next / previous pair</td></tr>" +
      "<tr><td>↓, ↑</td><td>overview: the pair below / above; connections: next / previous</td></tr>" +
      "<tr><td>a, r, u</td><td>accept, reject, undecide the selected connection</td></tr>" +
      "<tr><td>o, c, Esc</td><td>overview, connections, back to the overview</td></tr>" +
      "<tr><td>wheel, drag</td><td>zoom and pan the overview; double-click resets</td></tr></table>";
    const left = el("section", { id: "left" }, [
      el("div", { id: "overview" }, [el("canvas", { id: "matrix" })]),
      el("div", { id: "connections", hidden: "" }),
      help,
    ]);
    const pair = el("section", { id: "pair" }, [
      el("h2", { id: "pair-title", text: "Pair" }),
      el("p", { class: "hint", id: "pair-hint", text: "Click a cell of the overview (or a connection) to show its pair." }),
      el("div", { class: "facts", id: "pair-facts" }),
      el("div", { id: "pair-decide", class: "decide" }),
      el("canvas", { id: "ccg" }),
      el("div", { class: "key", id: "pair-key" }),
      el("div", { class: "acgs" }, [
        el("figure", null, [el("figcaption", { id: "acg-a-caption" }), el("canvas", { id: "acg-a" })]),
        el("figure", null, [el("figcaption", { id: "acg-b-caption" }), el("canvas", { id: "acg-b" })]),
      ]),
      el("details", { id: "pair-values" }, [el("summary", { text: "Values per bin" }), el("div", { id: "values-table" })]),
    ]);
    document.body.append(el("div", { id: "main" }, [left, pair]));
    document.body.append(el("div", { class: "tooltip", id: "tooltip", hidden: "" }));
    if (!meta.summaries.length) select.disabled = true;
  }

  function showTooltip(text, x, y) {
    const t = $("tooltip");
    t.textContent = text;
    t.hidden = false;
    const w = t.offsetWidth, h = t.offsetHeight;
    t.style.left = Math.min(x + 14, window.innerWidth - w - 4) + "px";
    t.style.top = Math.min(y + 14, window.innerHeight - h - 4) + "px";
  }
  function hideTooltip() { $("tooltip").hidden = true; }

  // A canvas's drawing context at the device's pixel ratio, in CSS pixels.
  function context(canvas) {
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
    const ctx = canvas.getContext("2d");
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    return { ctx: ctx, w: canvas.clientWidth, h: canvas.clientHeight };
  }

  // ----------------------------------------------------------- overview

  let image = null; // one pixel per cell, NC x NR
  const MARGIN = 8;

  function summaryValues() {
    const s = meta.summaries[state.summary];
    return s ? B[s.blob] : null;
  }

  function cellValue(i, j) {
    const at = rowOf(i, j);
    const values = summaryValues();
    if (!at) return undefined;
    return values ? values[at.row] : NaN;
  }

  // The colour scale: a robust end (the 99th percentile of |v| or of v,
  // autocorrelograms left out when there are others) so that one extreme
  // pair does not wash out the rest.
  function chooseRange() {
    const s = meta.summaries[state.summary];
    if (!s) { state.range = 1; return; }
    const values = B[s.blob];
    const picked = [];
    for (let i = 0; i < NR; i++) for (let j = 0; j < NC; j++) {
      if (meta.square && i === j && NR > 1) continue;
      const v = cellValue(i, j);
      if (v !== undefined && Number.isFinite(v)) picked.push(s.diverging ? Math.abs(v) : v);
    }
    if (!picked.length) for (const v of values) if (Number.isFinite(v)) picked.push(s.diverging ? Math.abs(v) : v);
    const sorted = Float64Array.from(picked).sort();
    let end;
    if (s.diverging) {
      end = sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(0.99 * sorted.length))] : 1;
    } else {
      // -log10 p: the few pairs that matter are the extreme ones; the
      // scale runs to the largest value, at most 10 (p = 1e-10).
      end = Math.min(10, sorted.length ? sorted[sorted.length - 1] : 1);
    }
    if (!(end > 0)) end = sorted.length && sorted[sorted.length - 1] > 0 ? sorted[sorted.length - 1] : 1;
    state.range = end;
  }

  function colourOf(v) {
    const s = meta.summaries[state.summary];
    if (!s) return [120, 144, 180];
    if (!Number.isFinite(v)) return NAN_RGB;
    let t = s.diverging ? 0.5 + 0.5 * v / state.range : v / state.range;
    t = Math.max(0, Math.min(1, t));
    const n = Math.round(t * 255), lut = s.diverging ? DIVERGING : SEQUENTIAL;
    return [lut[3 * n], lut[3 * n + 1], lut[3 * n + 2]];
  }

  function buildImage() {
    chooseRange();
    const canvas = image || document.createElement("canvas");
    canvas.width = NC; canvas.height = NR;
    const ctx = canvas.getContext("2d");
    const data = ctx.createImageData(NC, NR);
    const px = data.data;
    const values = summaryValues();
    const s = meta.summaries[state.summary];
    const lut = s && s.diverging ? DIVERGING : SEQUENTIAL;
    const range = state.range;
    for (let i = 0, o = 0; i < NR; i++) {
      for (let j = 0; j < NC; j++, o += 4) {
        const v = cellIndex[i * NC + j];
        if (v === -1) { px[o + 3] = 0; continue; }
        const row = v >= 0 ? v : -v - 2;
        const x = values ? values[row] : NaN;
        if (!s) { px[o] = 120; px[o + 1] = 144; px[o + 2] = 180; px[o + 3] = 255; continue; }
        if (!Number.isFinite(x)) {
          px[o] = NAN_RGB[0]; px[o + 1] = NAN_RGB[1]; px[o + 2] = NAN_RGB[2]; px[o + 3] = 255; continue;
        }
        let t = s.diverging ? 0.5 + 0.5 * x / range : x / range;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const n = 3 * Math.round(t * 255);
        px[o] = lut[n]; px[o + 1] = lut[n + 1]; px[o + 2] = lut[n + 2]; px[o + 3] = 255;
      }
    }
    ctx.putImageData(data, 0, 0);
    image = canvas;
    drawLegend();
  }

  function drawLegend() {
    const s = meta.summaries[state.summary];
    $("legend").hidden = !s;
    if (!s) return;
    const bar = $("legend-bar");
    const { ctx, w, h } = context(bar);
    const lut = s.diverging ? DIVERGING : SEQUENTIAL;
    for (let x = 0; x < w; x++) {
      const n = Math.round(x / Math.max(1, w - 1) * 255);
      ctx.fillStyle = "rgb(" + lut[3 * n] + "," + lut[3 * n + 1] + "," + lut[3 * n + 2] + ")";
      ctx.fillRect(x, 0, 1, h);
    }
    $("legend-lo").textContent = fmt(s.diverging ? -state.range : 0, 3);
    $("legend-hi").textContent = fmt(state.range, 3) + (s.diverging ? "" : "+");
  }

  // The overview's geometry: label margins, the cell size and the offset
  // of cell (0, 0) in CSS pixels; the fitted size is the smallest zoom.
  function labelMargin() {
    const longest = Math.max(1, ...meta.rows.map((s) => s.length), ...meta.cols.map((s) => s.length));
    return Math.min(90, 14 + 7 * longest);
  }
  function fitView() {
    const canvas = $("matrix");
    const m = labelMargin();
    const w = canvas.clientWidth - m - MARGIN, h = canvas.clientHeight - m - MARGIN;
    const fit = Math.max(0.05, Math.min(w / NC, h / NR));
    state.view = { m: m, fit: fit, size: fit, ox: 0, oy: 0 };
  }
  function clampView() {
    const v = state.view, canvas = $("matrix");
    const w = canvas.clientWidth - v.m - MARGIN, h = canvas.clientHeight - v.m - MARGIN;
    v.size = Math.max(v.fit, Math.min(v.size, 80));
    v.ox = Math.min(0, Math.max(v.ox, Math.min(0, w - NC * v.size)));
    v.oy = Math.min(0, Math.max(v.oy, Math.min(0, h - NR * v.size)));
  }

  function cellAtPoint(x, y) {
    const v = state.view;
    const j = Math.floor((x - v.m - v.ox) / v.size), i = Math.floor((y - v.m - v.oy) / v.size);
    if (x < v.m || y < v.m || i < 0 || j < 0 || i >= NR || j >= NC) return null;
    return { i: i, j: j };
  }

  function drawOverview() {
    const canvas = $("matrix");
    if (!canvas.clientWidth || !image) return;
    const { ctx, w, h } = context(canvas);
    const v = state.view;
    ctx.clearRect(0, 0, w, h);
    const pw = w - v.m - MARGIN, ph = h - v.m - MARGIN;
    // The visible cells only.
    const j0 = Math.max(0, Math.floor(-v.ox / v.size)), i0 = Math.max(0, Math.floor(-v.oy / v.size));
    const j1 = Math.min(NC, Math.ceil((pw - v.ox) / v.size)), i1 = Math.min(NR, Math.ceil((ph - v.oy) / v.size));
    ctx.save();
    ctx.beginPath();
    ctx.rect(v.m, v.m, Math.min(pw, NC * v.size), Math.min(ph, NR * v.size));
    ctx.clip();
    ctx.fillStyle = ABSENT;
    ctx.fillRect(v.m, v.m, pw, ph);
    ctx.imageSmoothingEnabled = false;
    if (j1 > j0 && i1 > i0) {
      ctx.drawImage(image, j0, i0, j1 - j0, i1 - i0, v.m + v.ox + j0 * v.size, v.m + v.oy + i0 * v.size,
                    (j1 - j0) * v.size, (i1 - i0) * v.size);
    }
    if (v.size >= 7) {
      ctx.strokeStyle = "rgba(255,255,255,0.8)";
      ctx.lineWidth = 1;
      ctx.beginPath();
      for (let j = j0; j <= j1; j++) { const x = v.m + v.ox + j * v.size; ctx.moveTo(x, v.m); ctx.lineTo(x, v.m + ph); }
      for (let i = i0; i <= i1; i++) { const y = v.m + v.oy + i * v.size; ctx.moveTo(v.m, y); ctx.lineTo(v.m + pw, y); }
      ctx.stroke();
    }
    if (meta.connections && v.size >= 4) {
      const colours = { excitatory: "#b42318", inhibitory: "#1f5fae", synchrony: "#7a3ea8" };
      for (const row of meta.connections.rows) {
        const i = row[0], j = row[1];
        if (i < i0 || i >= i1 || j < j0 || j >= j1) continue;
        const x = v.m + v.ox + (j + 0.5) * v.size, y = v.m + v.oy + (i + 0.5) * v.size;
        ctx.beginPath();
        ctx.arc(x, y, Math.max(1.5, v.size * 0.18), 0, 2 * Math.PI);
        ctx.fillStyle = colours[row[2]] || "#000";
        ctx.fill();
        ctx.strokeStyle = "#fff";
        ctx.stroke();
      }
    }
    if (state.i >= 0) {
      ctx.strokeStyle = "#000";
      ctx.lineWidth = 2;
      ctx.strokeRect(v.m + v.ox + state.j * v.size - 1, v.m + v.oy + state.i * v.size - 1, v.size + 2, v.size + 2);
    }
    ctx.restore();
    // Labels of the visible units: every one when they fit, else every k-th.
    ctx.fillStyle = "#39424d";
    ctx.font = Math.max(8, Math.min(12, v.size - 1)) + "px system-ui, sans-serif";
    const every = Math.max(1, Math.ceil(12 / v.size));
    ctx.textAlign = "right"; ctx.textBaseline = "middle";
    for (let i = i0 - (i0 % every); i < i1; i += every) {
      if (i < i0) continue;
      ctx.fillText(meta.rows[i], v.m - 4, v.m + v.oy + (i + 0.5) * v.size);
    }
    ctx.save();
    ctx.translate(0, v.m - 4);
    ctx.rotate(-Math.PI / 2);
    ctx.textAlign = "left";
    for (let j = j0 - (j0 % every); j < j1; j += every) {
      if (j < j0) continue;
      ctx.fillText(meta.cols[j], 0, v.m + v.ox + (j + 0.5) * v.size);
    }
    ctx.restore();
  }

  function overviewEvents() {
    const canvas = $("matrix");
    let drag = null;
    canvas.addEventListener("mousemove", (e) => {
      const r = canvas.getBoundingClientRect();
      const x = e.clientX - r.left, y = e.clientY - r.top;
      if (drag) {
        state.view.ox = drag.ox + x - drag.x; state.view.oy = drag.oy + y - drag.y;
        if (Math.abs(x - drag.x) + Math.abs(y - drag.y) > 3) drag.moved = true;
        clampView(); drawOverview(); return;
      }
      const cell = cellAtPoint(x, y);
      if (!cell) { hideTooltip(); return; }
      const value = cellValue(cell.i, cell.j);
      const s = meta.summaries[state.summary];
      let text = meta.rows[cell.i] + " → " + meta.cols[cell.j];
      if (value === undefined) text += "\nnot in the result";
      else if (s) text += "\n" + s.key + " = " + fmt(value, 4);
      showTooltip(text, e.clientX, e.clientY);
    });
    canvas.addEventListener("mouseleave", () => { hideTooltip(); drag = null; });
    canvas.addEventListener("mousedown", (e) => {
      const r = canvas.getBoundingClientRect();
      drag = { x: e.clientX - r.left, y: e.clientY - r.top, ox: state.view.ox, oy: state.view.oy, moved: false };
    });
    canvas.addEventListener("mouseup", (e) => {
      const moved = drag && drag.moved;
      drag = null;
      if (moved) return;
      const r = canvas.getBoundingClientRect();
      const cell = cellAtPoint(e.clientX - r.left, e.clientY - r.top);
      if (cell && rowOf(cell.i, cell.j)) selectPair(cell.i, cell.j, true);
    });
    canvas.addEventListener("wheel", (e) => {
      e.preventDefault();
      const r = canvas.getBoundingClientRect();
      const x = e.clientX - r.left - state.view.m, y = e.clientY - r.top - state.view.m;
      const v = state.view, before = v.size;
      v.size = Math.max(v.fit, Math.min(80, v.size * Math.exp(-e.deltaY * 0.0015)));
      v.ox = x - (x - v.ox) * v.size / before;
      v.oy = y - (y - v.oy) * v.size / before;
      clampView(); drawOverview();
    }, { passive: false });
    canvas.addEventListener("dblclick", () => { fitView(); drawOverview(); });
  }

  // The centre of a cell in the window's coordinates (for tests and tools).
  function cellCentre(i, j) {
    const r = $("matrix").getBoundingClientRect(), v = state.view;
    return { x: r.left + v.m + v.ox + (j + 0.5) * v.size, y: r.top + v.m + v.oy + (i + 0.5) * v.size };
  }

  // ----------------------------------------------------------- pair view

  function niceTicks(lo, hi, count) {
    if (!(hi > lo)) { hi = lo + 1; }
    const raw = (hi - lo) / Math.max(1, count);
    const p = Math.pow(10, Math.floor(Math.log10(raw)));
    const step = [1, 2, 2.5, 5, 10].map((m) => m * p).find((s) => s >= raw) || 10 * p;
    const ticks = [];
    for (let t = Math.ceil(lo / step) * step; t <= hi + step * 1e-9; t += step) ticks.push(Math.abs(t) < step * 1e-9 ? 0 : t);
    return ticks;
  }

  const COLOURS = { bar: "#7d8a99", excess: "#d1352b", deficit: "#2f6fc6", band: "rgba(240, 150, 30, 0.22)",
                    mean: "#d9822b", predictor: "#1d232b" };

  // Draws one correlogram (bars over the bin edges) with its band or
  // predictor; returns the geometry for hovering.
  function drawCorrelogram(canvas, data, small) {
    const { ctx, w, h } = context(canvas);
    ctx.clearRect(0, 0, w, h);
    const left = small ? 40 : 52, right = 8, top = 8, bottom = small ? 20 : 32;
    const pw = w - left - right, ph = h - top - bottom;
    if (!data) {
      ctx.fillStyle = "#7a838e"; ctx.font = "12px system-ui, sans-serif"; ctx.textAlign = "center";
      ctx.fillText("not in the result", w / 2, h / 2);
      return null;
    }
    let lo = 0, hi = 0;
    for (const name of ["r", "upper", "lower", "mean", "predictor"]) {
      const a = data[name];
      if (!a) continue;
      for (const v of a) if (Number.isFinite(v)) { if (v > hi) hi = v; if (v < lo) lo = v; }
    }
    if (hi === lo) hi = lo + 1;
    hi += (hi - lo) * 0.05;
    const x0 = EDGES[0], x1 = EDGES[BINS];
    const X = (x) => left + (x - x0) / (x1 - x0) * pw;
    const Y = (y) => top + (hi - y) / (hi - lo) * ph;
    // Axes and ticks.
    ctx.strokeStyle = "#c9ced6"; ctx.lineWidth = 1; ctx.fillStyle = "#56606b";
    ctx.font = (small ? 10 : 11) + "px system-ui, sans-serif";
    ctx.textAlign = "right"; ctx.textBaseline = "middle";
    for (const t of niceTicks(lo, hi, small ? 3 : 5)) {
      const y = Math.round(Y(t)) + 0.5;
      ctx.beginPath(); ctx.moveTo(left, y); ctx.lineTo(left + pw, y); ctx.stroke();
      ctx.fillText(fmt(t, 3), left - 4, y);
    }
    ctx.textAlign = "center"; ctx.textBaseline = "top";
    for (const t of niceTicks(x0, x1, small ? 4 : 8)) ctx.fillText(fmt(t, 3), X(t), top + ph + 4);
    if (!small) ctx.fillText("lag (" + XUNIT + ")", left + pw / 2, top + ph + 17);
    if (x0 < 0 && x1 > 0) {
      ctx.strokeStyle = "#9aa3ad"; ctx.setLineDash([3, 3]);
      ctx.beginPath(); ctx.moveTo(Math.round(X(0)) + 0.5, top); ctx.lineTo(Math.round(X(0)) + 0.5, top + ph); ctx.stroke();
      ctx.setLineDash([]);
    }
    // The band behind the bars.
    if (data.lower && data.upper) {
      ctx.fillStyle = COLOURS.band;
      for (let k = 0; k < BINS; k++) {
        const a = data.lower[k], b = data.upper[k];
        if (!Number.isFinite(a) || !Number.isFinite(b)) continue;
        ctx.fillRect(X(EDGES[k]), Y(b), X(EDGES[k + 1]) - X(EDGES[k]), Y(a) - Y(b));
      }
    }
    const base = Y(Math.max(lo, 0));
    for (let k = 0; k < BINS; k++) {
      const v = data.r[k];
      if (!Number.isFinite(v)) continue;
      const s = data.sig ? data.sig[k] : 0;
      ctx.fillStyle = s > 0 ? COLOURS.excess : s < 0 ? COLOURS.deficit : COLOURS.bar;
      const xa = X(EDGES[k]), xb = X(EDGES[k + 1]);
      const gap = xb - xa > 4 ? 1 : 0;
      const y = Y(v);
      ctx.fillRect(xa + gap / 2, Math.min(y, base), Math.max(0.5, xb - xa - gap), Math.abs(base - y));
    }
    function steps(values, colour, dash) {
      ctx.strokeStyle = colour; ctx.lineWidth = small ? 1.2 : 1.6; ctx.setLineDash(dash || []);
      ctx.beginPath();
      let pen = false;
      for (let k = 0; k < BINS; k++) {
        const v = values[k];
        if (!Number.isFinite(v)) { pen = false; continue; }
        const y = Y(v);
        if (!pen) ctx.moveTo(X(EDGES[k]), y); else ctx.lineTo(X(EDGES[k]), y);
        ctx.lineTo(X(EDGES[k + 1]), y);
        pen = true;
      }
      ctx.stroke(); ctx.setLineDash([]);
    }
    if (data.mean) steps(data.mean, COLOURS.mean);
    if (data.predictor) steps(data.predictor, COLOURS.predictor, [4, 2]);
    ctx.strokeStyle = "#56606b"; ctx.lineWidth = 1;
    ctx.strokeRect(left + 0.5, top + 0.5, pw, ph);
    return { left: left, pw: pw, x0: x0, x1: x1 };
  }

  function binAt(geometry, x) {
    if (!geometry) return -1;
    const lag = geometry.x0 + (x - geometry.left) / geometry.pw * (geometry.x1 - geometry.x0);
    for (let k = 0; k < BINS; k++) if (lag >= EDGES[k] && lag < EDGES[k + 1]) return k;
    return -1;
  }

  let shown = null; // the pair's data and geometries
  function binText(data, k) {
    let text = "bin " + lagText(CENTRES[k]) + "  [" + fmt(EDGES[k], 4) + ", " + fmt(EDGES[k + 1], 4) + ")" +
      "\n" + meta.value + " = " + fmt(data.r[k], 6);
    if (data.mean) text += "\nsurrogate mean = " + fmt(data.mean[k], 4) +
      "\nglobal band = [" + fmt(data.lower[k], 4) + ", " + fmt(data.upper[k], 4) + "]";
    if (data.p) text += "\np (this lag) = " + fmtP(data.p[k]);
    if (data.predictor) text += "\npredictor = " + fmt(data.predictor[k], 4);
    if (data.sig && data.sig[k]) text += "\nsignificant " + (data.sig[k] > 0 ? "excess" : "deficit");
    return text;
  }

  function connectionsOf(i, j) {
    if (!meta.connections) return [];
    const out = [];
    meta.connections.rows.forEach((row, n) => { if (row[0] === i && row[1] === j) out.push(n); });
    return out;
  }

  function selectPair(i, j, fromOverview) {
    if (i < 0 || j < 0 || i >= NR || j >= NC) return;
    state.i = i; state.j = j;
    const data = pairData(i, j);
    const found = connectionsOf(i, j);
    if (fromOverview || (found.length && found.indexOf(state.connection) < 0)) {
      state.connection = found.length ? found[0] : state.connection;
      if (!found.length && fromOverview) state.connection = -1;
      renderConnectionRows();
    }
    $("pair-hint").hidden = true;
    $("pair-title").textContent = meta.rows[i] + " → " + meta.cols[j];
    const facts = $("pair-facts");
    facts.innerHTML = "";
    const add = (label, value) => facts.append(el("span", null, [label + " ", el("b", { text: value })]));
    if (!data) {
      add("", "this pair is not in the result");
    } else {
      let peak = -1;
      for (let k = 0; k < BINS; k++) if (Number.isFinite(data.r[k]) && (peak < 0 || data.r[k] > data.r[peak])) peak = k;
      if (meta.integer) {
        let total = 0;
        for (let k = 0; k < BINS; k++) total += data.r[k];
        add("total count", fmt(total));
      }
      if (peak >= 0) add("largest bin", fmt(data.r[peak], 6) + " at " + lagText(CENTRES[peak]));
      for (const name of Object.keys(meta.pair_values)) {
        const entry = meta.pair_values[name];
        const value = pairValue(name, data.row);
        add(entry.label, entry.format === "bool" ? (value ? "yes" : "no") :
                         entry.format === "count" ? fmt(value) : fmtP(value));
      }
      for (const s of meta.summaries) add(s.key, fmt(B[s.blob][data.row], 4));
      if (data.reversed) add("", "(drawn as the mirror of " + meta.rows[j] + " → " + meta.cols[i] + ")");
    }
    renderDecide(found);
    const key = $("pair-key");
    key.innerHTML = "";
    const swatch = (colour, text) => key.append(el("span", null, [el("i", { style: "background:" + colour }), text]));
    swatch(COLOURS.bar, meta.value);
    if (meta.band && meta.band.kind === "surrogates") {
      swatch(COLOURS.mean, meta.band.n + " " + meta.band.method + " surrogates: mean");
      swatch(COLOURS.band, "global band (alpha " + meta.band.alpha + ")");
      swatch(COLOURS.excess, "above the band"); swatch(COLOURS.deficit, "below the band");
    } else if (meta.band && meta.band.kind === "predictor") {
      swatch(COLOURS.predictor, "predictor");
      swatch(COLOURS.excess, "significant excess"); swatch(COLOURS.deficit, "significant deficit");
    }
    shown = { data: data };
    shown.ccg = drawCorrelogram($("ccg"), data, false);
    drawAutocorrelograms();
    renderValues(data);
    drawOverview();
    publish();
  }

  function drawAutocorrelograms() {
    const i = state.i, j = state.j;
    const a = meta.square ? pairData(i, i) : null, b = meta.square ? pairData(j, j) : null;
    $("acg-a-caption").textContent = "autocorrelogram of " + meta.rows[i];
    $("acg-b-caption").textContent = "autocorrelogram of " + meta.cols[j];
    shown.acgA = { data: a, g: drawCorrelogram($("acg-a"), a, true) };
    shown.acgB = { data: b, g: drawCorrelogram($("acg-b"), b, true) };
  }

  function renderValues(data) {
    const holder = $("values-table");
    holder.innerHTML = "";
    if (!data) return;
    const columns = [["lag (" + XUNIT + ")", (k) => fmt(CENTRES[k], 6)], [meta.value, (k) => fmt(data.r[k], 8)]];
    if (data.mean) {
      columns.push(["mean", (k) => fmt(data.mean[k], 4)], ["band low", (k) => fmt(data.lower[k], 4)],
                   ["band high", (k) => fmt(data.upper[k], 4)]);
    }
    if (data.p) columns.push(["p", (k) => fmtP(data.p[k])]);
    if (data.predictor) columns.push(["predictor", (k) => fmt(data.predictor[k], 4)]);
    if (data.sig) columns.push(["", (k) => data.sig[k] > 0 ? "excess" : data.sig[k] < 0 ? "deficit" : ""]);
    const table = el("table", { class: "values" });
    table.append(el("tr", null, columns.map((c) => el("th", { text: c[0] }))));
    for (let k = 0; k < BINS; k++) table.append(el("tr", null, columns.map((c) => el("td", { text: c[1](k) }))));
    holder.append(table);
  }

  function pairEvents() {
    const hover = (canvas, get) => {
      canvas.addEventListener("mousemove", (e) => {
        const g = get();
        if (!g || !g.g || !g.data) { hideTooltip(); return; }
        const k = binAt(g.g, e.clientX - canvas.getBoundingClientRect().left);
        if (k < 0) { hideTooltip(); return; }
        showTooltip(binText(g.data, k), e.clientX, e.clientY);
      });
      canvas.addEventListener("mouseleave", hideTooltip);
    };
    hover($("ccg"), () => shown && { g: shown.ccg, data: shown.data });
    hover($("acg-a"), () => shown && shown.acgA && { g: shown.acgA.g, data: shown.acgA.data });
    hover($("acg-b"), () => shown && shown.acgB && { g: shown.acgB.g, data: shown.acgB.data });
  }

  // The next (step +1) or previous (-1) pair in the result, row by row.
  function stepPair(step) {
    let c = state.i < 0 ? (step > 0 ? -1 : NR * NC) : state.i * NC + state.j;
    for (let n = 0; n < NR * NC; n++) {
      c += step;
      if (c < 0 || c >= NR * NC) return;
      if (cellIndex[c] !== -1) { selectPair(Math.floor(c / NC), c % NC, true); revealCell(); return; }
    }
  }
  function stepRow(step) {
    if (state.i < 0) { stepPair(1); return; }
    for (let i = state.i + step; i >= 0 && i < NR; i += step) {
      if (cellIndex[i * NC + state.j] !== -1) { selectPair(i, state.j, true); revealCell(); return; }
    }
  }
  // Scrolls a zoomed overview so that the selected cell is in view.
  function revealCell() {
    const v = state.view, canvas = $("matrix");
    if (!v || !canvas.clientWidth) return;
    const pw = canvas.clientWidth - v.m - MARGIN, ph = canvas.clientHeight - v.m - MARGIN;
    const x = v.ox + state.j * v.size, y = v.oy + state.i * v.size;
    if (x < 0) v.ox -= x; else if (x + v.size > pw) v.ox -= x + v.size - pw;
    if (y < 0) v.oy -= y; else if (y + v.size > ph) v.oy -= y + v.size - ph;
    clampView(); drawOverview();
  }

  // -------------------------------------------------------- connections

  const decisions = loadDecisions();
  const COLUMNS = [
    ["pre", "pre", (r) => meta.rows[r[0]]], ["post", "post", (r) => meta.cols[r[1]]],
    ["kind", "kind", (r) => r[2]], ["lag", "lag (" + XUNIT + ")", (r) => fmt(r[3], 4)],
    ["count", "count", (r) => fmt(r[4], 6)], ["predictor", "predictor", (r) => fmt(r[5], 4)],
    ["transmission", "strength", (r) => fmt(r[6], 3)], ["p", "p", (r) => fmtP(r[7])],
  ];
  const SORT_VALUE = { pre: 0, post: 1, kind: 2, lag: 3, count: 4, predictor: 5, transmission: 6, p: 7 };
  let order = [];
  let renderedFirst = -1;
  const ROW = 26;

  function decisionKey(row) { return row[0] + ">" + row[1] + ":" + row[2] + ":" + row[3]; }
  function decisionOf(n) { return decisions[decisionKey(meta.connections.rows[n])] || "undecided"; }

  function loadDecisions() {
    try {
      const text = window.localStorage.getItem(STORAGE_KEY);
      return text ? JSON.parse(text) : {};
    } catch (error) {
      return {};
    }
  }
  function saveDecisions() {
    try {
      window.localStorage.setItem(STORAGE_KEY, JSON.stringify(decisions));
      $("status").textContent = "";
    } catch (error) {
      $("status").textContent = "choices cannot be stored in this browser: export them";
    }
  }

  function decide(n, decision) {
    if (!meta.connections || n < 0) return;
    const key = decisionKey(meta.connections.rows[n]);
    if (decision === "undecided") delete decisions[key]; else decisions[key] = decision;
    saveDecisions();
    renderConnectionRows();
    renderDecide(connectionsOf(state.i, state.j));
    publish();
  }

  function sortConnections() {
    const rows = meta.connections.rows, at = SORT_VALUE[state.sortKey], sign = state.sortAscending ? 1 : -1;
    order = rows.map((_, n) => n);
    order.sort((a, b) => {
      let x = rows[a][at], y = rows[b][at];
      if (at === 0) { x = meta.rows[x]; y = meta.rows[y]; }
      if (at === 1) { x = meta.cols[x]; y = meta.cols[y]; }
      if (x === null) return 1;
      if (y === null) return -1;
      const c = typeof x === "string" ? x.localeCompare(y, undefined, { numeric: true }) : x - y;
      return c !== 0 ? sign * c : a - b;
    });
  }

  function buildConnections() {
    const holder = $("connections");
    const counts = el("span", { id: "decision-counts" });
    const exportButton = el("button", { id: "export-csv", text: "Export CSV" });
    exportButton.addEventListener("click", exportCsv);
    holder.append(el("div", { class: "toolbar" }, [counts, el("span", { class: "spacer" }), exportButton,
      el("span", { class: "hint", text: "a accept · r reject · u undecide · ↑↓ move" })]));
    const head = el("div", { class: "grid thead", id: "connections-head" });
    for (const [key, label] of COLUMNS) {
      const cell = el("span", { "data-key": key, text: label });
      cell.addEventListener("click", () => {
        if (state.sortKey === key) state.sortAscending = !state.sortAscending;
        else { state.sortKey = key; state.sortAscending = key !== "transmission" && key !== "count"; }
        sortConnections(); renderConnectionRows(true);
      });
      head.append(cell);
    }
    head.append(el("span", { text: "decision" }), el("span"));
    const viewport = el("div", { class: "viewport", id: "connections-viewport" });
    const spacer = el("div", { id: "connections-spacer" });
    viewport.append(spacer, el("div", { class: "rows", id: "connections-rows" }));
    // Scrolling rebuilds the rows only when other rows come into view.
    viewport.addEventListener("scroll", () => {
      const first = Math.max(0, Math.floor(viewport.scrollTop / ROW) - 5);
      if (first !== renderedFirst) renderConnectionRows();
    });
    holder.append(head, viewport);
    sortConnections();
  }

  // Only the rows in view are in the document.
  function renderConnectionRows(keepSelectionVisible) {
    if (!meta.connections) return;
    const viewport = $("connections-viewport"), rowsBox = $("connections-rows");
    const rows = meta.connections.rows;
    $("connections-spacer").style.height = rows.length * ROW + "px";
    for (const cell of $("connections-head").children) {
      const key = cell.getAttribute("data-key");
      if (key === state.sortKey) cell.setAttribute("data-sort", state.sortAscending ? " ▲" : " ▼");
      else cell.removeAttribute("data-sort");
    }
    if (keepSelectionVisible && state.connection >= 0) {
      const at = order.indexOf(state.connection) * ROW;
      if (at < viewport.scrollTop) viewport.scrollTop = at;
      else if (at + ROW > viewport.scrollTop + viewport.clientHeight) viewport.scrollTop = at + ROW - viewport.clientHeight;
    }
    const first = Math.max(0, Math.floor(viewport.scrollTop / ROW) - 5);
    const last = Math.min(rows.length, first + Math.ceil((viewport.clientHeight || 600) / ROW) + 10);
    renderedFirst = first;
    rowsBox.style.top = first * ROW + "px";
    rowsBox.innerHTML = "";
    for (let s = first; s < last; s++) {
      const n = order[s], row = rows[n], decision = decisionOf(n);
      const line = el("div", { class: "grid row " + decision + (n === state.connection ? " selected" : ""),
                               "data-index": String(n) });
      for (const [key, , text] of COLUMNS) line.append(el("span", { class: key === "kind" ? row[2] : "", text: text(row) }));
      line.append(el("span", { class: "decision", text: decision }));
      const accept = el("button", { class: "accept", title: "accept (a)", text: "✓" });
      const reject = el("button", { class: "reject", title: "reject (r)", text: "✗" });
      accept.addEventListener("click", (e) => { e.stopPropagation(); selectConnection(n); decide(n, "accepted"); });
      reject.addEventListener("click", (e) => { e.stopPropagation(); selectConnection(n); decide(n, "rejected"); });
      line.append(el("span", null, [accept, reject]));
      line.addEventListener("click", () => selectConnection(n));
      rowsBox.append(line);
    }
    let accepted = 0, rejected = 0;
    for (let n = 0; n < rows.length; n++) {
      const d = decisionOf(n);
      if (d === "accepted") accepted++; else if (d === "rejected") rejected++;
    }
    $("decision-counts").textContent = rows.length + " connections: " + accepted + " accepted, " + rejected +
      " rejected, " + (rows.length - accepted - rejected) + " undecided";
  }

  function selectConnection(n) {
    if (!meta.connections || n < 0 || n >= meta.connections.rows.length) return;
    state.connection = n;
    const row = meta.connections.rows[n];
    selectPair(row[0], row[1], false);
    renderConnectionRows(true);
  }

  function stepConnection(step) {
    if (!meta.connections || !order.length) return;
    const at = order.indexOf(state.connection);
    const next = at < 0 ? (step > 0 ? 0 : order.length - 1) : Math.max(0, Math.min(order.length - 1, at + step));
    selectConnection(order[next]);
  }

  function renderDecide(found) {
    const holder = $("pair-decide");
    holder.innerHTML = "";
    for (const n of found) {
      const row = meta.connections.rows[n];
      const decision = decisionOf(n);
      const line = el("div", { class: "connection" + (n === state.connection ? " selected" : "") }, [
        el("b", { class: row[2], text: row[2] }),
        " at " + lagText(row[3]) + ", p " + (row[7] === 0 ? "" : "= ") + fmtP(row[7]) +
          ", strength " + fmt(row[6], 3) + ": ",
        el("b", { class: "state", text: decision }), " ",
      ]);
      for (const [label, value] of [["accept", "accepted"], ["reject", "rejected"], ["undecide", "undecided"]]) {
        const button = el("button", { text: label });
        button.addEventListener("click", () => { state.connection = n; decide(n, value); });
        line.append(button);
      }
      holder.append(line);
    }
  }

  function csvField(value) {
    const text = value === null || value === undefined ? "" : String(value);
    return /[",\n\r]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
  }
  function decisionsCsv() {
    const lines = ["pre,post,kind,lag,p,decision"];
    meta.connections.rows.forEach((row, n) => {
      lines.push([meta.rows[row[0]], meta.cols[row[1]], row[2], row[3], row[7], decisionOf(n)].map(csvField).join(","));
    });
    return lines.join("\n") + "\n";
  }
  function exportCsv() {
    const url = URL.createObjectURL(new Blob([decisionsCsv()], { type: "text/csv" }));
    const link = el("a", { href: url, download: "decisions-" + meta.identity.slice(0, 12) + ".csv" });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  // --------------------------------------------------------- the whole

  function showTab(tab) {
    if (tab === "connections" && !meta.connections) return;
    state.tab = tab;
    $("overview").hidden = tab !== "overview";
    $("connections").hidden = tab !== "connections";
    $("tab-overview").setAttribute("aria-selected", String(tab === "overview"));
    if (meta.connections) $("tab-connections").setAttribute("aria-selected", String(tab === "connections"));
    if (tab === "overview") { drawOverview(); } else { renderConnectionRows(true); }
  }

  function keys(e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const target = e.target;
    if (target && (target.tagName === "INPUT" || target.tagName === "SELECT" || target.tagName === "TEXTAREA")) return;
    const inTable = state.tab === "connections";
    let done = true;
    switch (e.key) {
      case "ArrowRight": case "n": stepPair(1); break;
      case "ArrowLeft": case "p": stepPair(-1); break;
      case "ArrowDown": case "j": if (inTable) stepConnection(1); else stepRow(1); break;
      case "ArrowUp": case "k": if (inTable) stepConnection(-1); else stepRow(-1); break;
      case "a": decide(state.connection, "accepted"); break;
      case "r": decide(state.connection, "rejected"); break;
      case "u": decide(state.connection, "undecided"); break;
      case "o": case "Escape": showTab("overview"); break;
      case "c": showTab("connections"); break;
      case "?": $("help").hidden = !$("help").hidden; break;
      default: done = false;
    }
    if (done) e.preventDefault();
  }

  function layoutAll() {
    fitView();
    drawOverview();
    if (state.i >= 0) selectPair(state.i, state.j, false);
    if (state.tab === "connections") renderConnectionRows();
    drawLegend();
  }

  // What tests and scripts read: the page's state, and its figures.
  const api = {
    ready: false, readyTime: null, identity: meta.identity, state: state,
    cellCentre: cellCentre, cellValue: cellValue, selectPair: selectPair,
    decisionsCsv: () => (meta.connections ? decisionsCsv() : ""),
    dataBytes: () => Object.values(B || {}).reduce((n, a) => n + a.byteLength, 0),
  };
  function publish() { api.pair = state.i >= 0 ? [state.i, state.j] : null; api.connection = state.connection; }
  window.corrkitReport = api;

  async function start() {
    try {
      B = await decodeAll();
    } catch (error) {
      document.body.innerHTML = "";
      document.body.append(el("p", { class: "error", text: "The report's data could not be read in this browser (" +
        error + "). A current Chromium, Firefox or Safari opens it." }));
      api.error = String(error);
      return;
    }
    cellIndex = buildIndex();
    READ = {};
    for (const name of Object.keys(meta.series)) READ[name] = reader(meta.series[name]);
    buildPage();
    if (meta.connections) buildConnections();
    fitView();
    buildImage();
    drawOverview();
    overviewEvents();
    pairEvents();
    $("summary").addEventListener("change", (e) => { state.summary = Number(e.target.value); buildImage(); drawOverview(); });
    $("tab-overview").addEventListener("click", () => showTab("overview"));
    if (meta.connections) $("tab-connections").addEventListener("click", () => showTab("connections"));
    $("help-button").addEventListener("click", () => { $("help").hidden = !$("help").hidden; });
    document.addEventListener("keydown", keys);
    let pending = false;
    window.addEventListener("resize", () => {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => { pending = false; layoutAll(); });
    });
    publish();
    api.ready = true;
    api.readyTime = performance.now();
    document.body.setAttribute("data-ready", "1");
  }

  start();
})();
