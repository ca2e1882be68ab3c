// The page of veltara-tlm serve: everything it shows comes from the server's JSON API.
"use strict";

const GAP_MS = 10 * 60 * 1000; // a gap longer than this stays open in the trends
const state = {
  newestMs: null,
  trendQuantities: ["Batt Volt", "Solar Curr", "Temp OB", "RSSI"],
  trendRange: { kind: "all" },
  charts: [],
  captions: [],
  openEvents: new Map(),
};

function $(id) { return document.getElementById(id); }
function el(tag, attrs, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}
function shortTime(iso) { return iso ? iso.replace("T", " ").replace("Z", "") : "–"; }

async function getJson(path) {
  const res = await fetch(path, { credentials: "same-origin" });
  const body = await res.json().catch(() => ({ error: "no answer" }));
  if (!res.ok) throw new Error(body.error || ("HTTP " + res.status));
  return body;
}

function showProblem(text) {
  const p = $("problem");
  p.hidden = !text;
  p.textContent = text || "";
}

// --- Now ---
function agoText(ms) {
  const s = Math.max(0, Math.round((Date.now() - ms) / 1000));
  if (s < 120) return s + " s ago";
  if (s < 7200) return Math.round(s / 60) + " min ago";
  if (s < 172800) return Math.round(s / 3600) + " h ago";
  return Math.round(s / 86400) + " days ago";
}

function renderNow(latest) {
  const record = latest.record;
  const groups = $("now-groups");
  if (!record) {
    groups.textContent = "The archive holds no record yet.";
    return;
  }
  state.newestMs = record.time ? Date.parse(record.time) : null;
  $("now-time").textContent = record.time ? shortTime(record.time) + " UTC" : record.time_stamp;
  $("now-ago").textContent = state.newestMs ? agoText(state.newestMs) : "no time";
  $("now-stations").textContent = record.stations.join(", ") || "–";
  const boxes = new Map();
  groups.replaceChildren();
  for (const q of record.quantities) {
    if (!q.group) continue;
    if (!boxes.has(q.group)) {
      const box = el("div", { class: "group", "data-group": q.group });
      box.appendChild(el("h3", {}, q.group));
      groups.appendChild(box);
      boxes.set(q.group, box);
    }
    const row = el("div", { class: "row" });
    row.appendChild(el("span", { class: "caption" }, q.caption));
    const cls = q.limit ? (q.limit.startsWith("red") ? "value limit-red" : "value limit-yellow") : "value";
    const value = el("span", { class: cls, "data-quantity": q.caption, title: q.limit || "" }, String(q.value));
    row.appendChild(value);
    row.appendChild(el("span", { class: "unit" }, q.unit));
    boxes.get(q.group).appendChild(row);
  }
}

async function loadNow() {
  try {
    renderNow(await getJson("/api/latest"));
    showProblem("");
  } catch (e) {
    showProblem(e.message);
  }
}

// --- Trends ---
function rangeOf(kind) {
  const now = state.newestMs || Date.now();
  if (kind === "day") return { from: now - 86400000, to: now + 1 };
  if (kind === "week") return { from: now - 7 * 86400000, to: now + 1 };
  return {};
}

function isoParam(ms) { return new Date(ms).toISOString(); }

async function trendRangeParams() {
  const r = state.trendRange;
  if (r.kind === "pass") {
    const passes = await getJson("/api/passes");
    const last = passes[passes.length - 1];
    if (last && last.start) return { from: Date.parse(last.start), to: Date.parse(last.end) + 1 };
    return {};
  }
  if (r.kind === "fixed") return { from: r.from, to: r.to };
  return rangeOf(r.kind);
}

function buildPickers() {
  const pickers = $("trend-pickers");
  pickers.replaceChildren();
  for (let k = 0; k < 4; ++k) {
    const select = el("select", { "aria-label": "Quantity " + (k + 1) });
    select.appendChild(el("option", { value: "" }, "(none)"));
    for (const c of state.captions) {
      const o = el("option", { value: c }, c);
      if (state.trendQuantities[k] === c) o.selected = true;
      select.appendChild(o);
    }
    select.addEventListener("change", () => {
      state.trendQuantities[k] = select.value;
      loadTrends();
    });
    pickers.appendChild(select);
  }
}

async function loadTrends() {
  const quantities = state.trendQuantities.filter((q) => q);
  const box = $("trend-charts");
  if (quantities.length === 0) {
    box.replaceChildren();
    return;
  }
  let range;
  try {
    range = await trendRangeParams();
  } catch (e) {
    showProblem(e.message);
    return;
  }
  const points = Math.max(200, Math.min(4000, Math.round(box.clientWidth || 1000)));
  let url = "/api/series?points=" + points;
  for (const q of quantities) url += "&quantity=" + encodeURIComponent(q);
  if (range.from !== undefined) url += "&from=" + isoParam(range.from);
  if (range.to !== undefined) url += "&to=" + isoParam(range.to);
  let series;
  try {
    series = await getJson(url);
  } catch (e) {
    showProblem(e.message);
    return;
  }
  for (const c of state.charts) c.destroy();
  state.charts = [];
  box.replaceChildren();
  quantities.forEach((caption, k) => {
    const rows = [];
    let lastEnd = null;
    for (const b of series.buckets) {
      const start = Date.parse(b.start);
      if (lastEnd !== null && start - lastEnd > GAP_MS) rows.push([new Date(lastEnd), null]);
      const mid = (b.min[k] + b.max[k]) / 2;
      rows.push([new Date(start), [b.min[k], mid, b.max[k]]]);
      lastEnd = Date.parse(b.end);
    }
    const unit = series.quantities[k].unit;
    const wrap = el("div", { class: "trend" });
    const title = el("div", { class: "title" }, caption + (unit ? " (" + unit + ")" : "") + ": ");
    const last = series.buckets.length ? series.buckets[series.buckets.length - 1].max[k] : "–";
    const shown = el("span", { class: "trend-value", "data-quantity": caption }, String(last));
    title.appendChild(shown);
    const chart = el("div", { class: "chart", "data-chart": caption });
    wrap.appendChild(title);
    wrap.appendChild(chart);
    box.appendChild(wrap);
    if (rows.length === 0) {
      chart.textContent = "No records in this range.";
      return;
    }
    const g = new Dygraph(chart, rows, {
      labels: ["Time (UTC)", caption],
      customBars: true,
      connectSeparatedPoints: false,
      labelsUTC: true,
      drawPoints: rows.length < 60,
      legend: "follow",
      highlightCallback: (event, x, pts) => {
        if (pts.length && pts[0].yval !== null) shown.textContent = String(pts[0].yval);
      },
      unhighlightCallback: () => { shown.textContent = String(last); },
      zoomCallback: (minX, maxX) => {
        state.trendRange = { kind: "fixed", from: Math.floor(minX), to: Math.ceil(maxX) + 1 };
        loadTrends();
      },
    });
    state.charts.push(g);
  });
}

function showTrendsAt(from, to, caption) {
  if (caption && !state.trendQuantities.includes(caption)) state.trendQuantities[0] = caption;
  state.trendRange = { kind: "fixed", from: from, to: to };
  buildPickers();
  loadTrends();
  location.hash = "#trends";
}

// --- lists ---
async function loadPasses() {
  try {
    const passes = await getJson("/api/passes");
    const body = $("pass-rows");
    body.replaceChildren();
    for (const p of passes.slice().reverse()) {
      const tr = el("tr");
      tr.appendChild(el("td", { class: "num" }, String(p.pass)));
      tr.appendChild(el("td", {}, shortTime(p.start)));
      tr.appendChild(el("td", {}, shortTime(p.end)));
      tr.appendChild(el("td", { class: "num" }, String(p.records)));
      const td = el("td");
      if (p.start) {
        const a = el("a", { href: "#trends" }, "trends");
        a.addEventListener("click", (e) => {
          e.preventDefault();
          showTrendsAt(Date.parse(p.start), Date.parse(p.end) + 1);
        });
        td.appendChild(a);
      }
      tr.appendChild(td);
      body.appendChild(tr);
    }
  } catch (e) {
    showProblem(e.message);
  }
}

function renderOpenEvents() {
  const box = $("open-events");
  box.replaceChildren();
  if (state.openEvents.size === 0) {
    box.hidden = true;
    return;
  }
  box.hidden = false;
  box.appendChild(el("strong", {}, "Open limit events: "));
  for (const e of state.openEvents.values()) {
    const span = el("span", { class: e.state.startsWith("red") ? "red" : "yellow" },
      e.quantity + " " + e.state + " since " + shortTime(e.first_time) + " UTC (worst ");
    span.appendChild(el("span", { "data-quantity": e.quantity }, String(e.worst_value)));
    span.appendChild(document.createTextNode(")  "));
    box.appendChild(span);
  }
}

async function loadEvents() {
  try {
    const info = await getJson("/api/info");
    $("events-none").hidden = info.limits;
    const events = await getJson("/api/events");
    const body = $("event-rows");
    body.replaceChildren();
    state.openEvents.clear();
    for (const e of events) if (e.open) state.openEvents.set(e.quantity, e);
    renderOpenEvents();
    for (const e of events.slice().reverse()) {
      const tr = el("tr", { class: e.state.startsWith("red") ? "limit-red" : "limit-yellow" });
      tr.appendChild(el("td", {}, e.quantity));
      tr.appendChild(el("td", {}, e.state + (e.open ? " (open)" : "")));
      tr.appendChild(el("td", {}, shortTime(e.first_time)));
      tr.appendChild(el("td", {}, shortTime(e.last_time)));
      tr.appendChild(el("td", { class: "num" }, String(e.records)));
      tr.appendChild(el("td", { class: "num", "data-quantity": e.quantity }, String(e.worst_value)));
      const td = el("td");
      if (e.first_time) {
        const a = el("a", { href: "#trends" }, "trends");
        a.addEventListener("click", (ev) => {
          ev.preventDefault();
          const first = Date.parse(e.first_time);
          const last = e.last_time ? Date.parse(e.last_time) : first;
          showTrendsAt(first - 600000, last + 600000, e.quantity);
        });
        td.appendChild(a);
      }
      tr.appendChild(td);
      body.appendChild(tr);
    }
  } catch (e) {
    showProblem(e.message);
  }
}

async function loadStations() {
  try {
    const stations = await getJson("/api/stations");
    const body = $("station-rows");
    body.replaceChildren();
    for (const s of stations) {
      const tr = el("tr");
      tr.appendChild(el("td", {}, s.name));
      tr.appendChild(el("td", { class: "num" }, String(s.frames_24h)));
      tr.appendChild(el("td", { class: "num" }, String(s.frames)));
      tr.appendChild(el("td", {}, shortTime(s.first_heard)));
      tr.appendChild(el("td", {}, shortTime(s.last_heard)));
      body.appendChild(tr);
    }
  } catch (e) {
    showProblem(e.message);
  }
}

// --- live ---
let refreshTimer = null;
function refreshSoon(all) {
  if (refreshTimer) clearTimeout(refreshTimer);
  refreshTimer = setTimeout(() => {
    refreshTimer = null;
    loadNow();
    if (all) {
      loadPasses();
      loadStations();
      if (state.trendRange.kind !== "fixed") loadTrends();
    }
  }, 250);
}

let listsTimer = null;
function connectLive() {
  const source = new EventSource("/api/live");
  const linkState = $("link-state");
  let opened = false;
  source.onopen = () => {
    linkState.textContent = "live";
    linkState.className = "state live";
    // After a reconnection: what arrived meanwhile was not streamed to this page.
    if (opened) refreshSoon(true);
    opened = true;
  };
  source.onerror = () => { linkState.textContent = "reconnecting…"; linkState.className = "state lost"; };
  source.addEventListener("record", () => {
    refreshSoon(false);
    // The lists and trends follow at a calmer pace than the values.
    if (!listsTimer) listsTimer = setTimeout(() => { listsTimer = null; refreshSoon(true); }, 5000);
  });
  source.addEventListener("limit", (m) => {
    const e = JSON.parse(m.data);
    if (e.event === "start" && e.open) state.openEvents.set(e.quantity, e);
    if (e.event === "end") state.openEvents.delete(e.quantity);
    renderOpenEvents();
    loadEvents();
  });
  source.addEventListener("archive", (m) => {
    const a = JSON.parse(m.data);
    showProblem(a.available ? "" : "The archive cannot be read: " + a.reason);
    if (a.available) refreshSoon(true);
  });
}

async function start() {
  try {
    const info = await getJson("/api/info");
    $("archive-name").textContent = info.archive;
    state.trendQuantities = info.trends.slice();
  } catch (e) {
    showProblem(e.message);
  }
  await loadNow();
  const latest = await getJson("/api/latest").catch(() => null);
  state.captions = latest && latest.record ? latest.record.quantities.map((q) => q.caption) : state.trendQuantities;
  buildPickers();
  for (const b of document.querySelectorAll("button[data-range]")) {
    b.addEventListener("click", () => {
      state.trendRange = { kind: b.dataset.range };
      loadTrends();
    });
  }
  $("trend-reset").addEventListener("click", () => {
    state.trendRange = { kind: "all" };
    loadTrends();
  });
  $("trend-apply").addEventListener("click", () => {
    const from = Date.parse($("trend-from").value);
    const to = Date.parse($("trend-to").value);
    if (isNaN(from) || isNaN(to) || to <= from) {
      showProblem("from and to: two times, the second after the first (2026-03-16T08:00:00Z)");
      return;
    }
    state.trendRange = { kind: "fixed", from: from, to: to };
    loadTrends();
  });
  // A link of a webhook's alert: #trends?at=TIME&quantity=CAPTION.
  const link = location.hash.match(/^#trends\?(.*)$/);
  if (link) {
    const params = new URLSearchParams(link[1]);
    const at = Date.parse(params.get("at") || "");
    if (!isNaN(at)) {
      showTrendsAt(at - 600000, at + 600000, params.get("quantity") || undefined);
    } else {
      loadTrends();
    }
  } else {
    loadTrends();
  }
  loadPasses();
  loadEvents();
  loadStations();
  connectLive();
  setInterval(() => {
    if (state.newestMs) $("now-ago").textContent = agoText(state.newestMs);
  }, 1000);
}

start();
