// The gateway's page: the module table kept live from /events, the outputs
// of the chosen module, and the scan and assignment. Every text that comes
// from the gateway is set as text (textContent), never as markup.
"use strict";

const $ = (id) => document.getElementById(id);
let session = null;
const modules = new Map();  // name -> {desc, state, row, cells}
let selected = null;
let events = null;
const dirty = new Set();
let frame = 0;

async function call(method, path, body, type) {
  const options = { method, headers: {}, credentials: "same-origin" };
  if (body !== undefined) {
    options.body = body;
    options.headers["Content-Type"] = type || "text/plain";
  }
  const response = await fetch(path, options);
  let json = null;
  try { json = await response.json(); } catch (e) { json = null; }
  return { status: response.status, json: json || {} };
}

function el(tag, props, ...children) {
  const node = document.createElement(tag);
  Object.assign(node, props || {});
  for (const child of children) node.append(child);
  return node;
}

function number(value, decimals) {
  return typeof value === "number" ? value.toFixed(decimals) : "–";
}

function localTime(iso) {
  if (!iso) return "–";
  const d = new Date(iso);
  return d.toLocaleTimeString([], { hour12: false }) + "." + String(d.getMilliseconds()).padStart(3, "0");
}

function answerText(json) {
  const code = json.code === null || json.code === undefined ? "not carried out" : json.code + " " + json.name;
  return (json.command ? json.command + ": " : "") + code + (json.error ? " – " + json.error : "");
}

function show(id, on) { $(id).hidden = !on; }

// The table ------------------------------------------------------------
function makeRow(name) {
  const cells = {};
  const row = el("tr");
  const button = el("button", { type: "button", className: "name", textContent: name });
  button.addEventListener("click", () => select(name));
  cells.name = el("th", { scope: "row" }, button);
  row.append(cells.name);
  for (const key of ["kind", "ip", "mac", "status", "time", "readings", "failure", "health"]) {
    cells[key] = el("td");
    row.append(cells[key]);
  }
  cells.readings.className = "readings";
  for (const key of ["ip", "mac", "status", "time", "health"]) cells[key].className = "nowrap";
  return { row, cells };
}

function readingLines(desc, state) {
  const lines = [];
  for (const reading of desc.readings) {
    const values = state.values && state.values[reading.key];
    const parts = reading.channels.map((channel, i) => {
      const value = values ? number(values.scaled[i], channel.decimals) : "–";
      return channel.name + " " + value + (channel.unit ? " " + channel.unit : "");
    });
    lines.push(reading.key + ": " + parts.join(", "));
  }
  return lines;
}

function render(entry) {
  const { desc, state, cells } = entry;
  cells.kind.textContent = desc.kind;
  cells.ip.textContent = desc.ip || "by MAC";
  cells.mac.textContent = desc.mac || "–";
  cells.status.textContent = state.status;
  cells.status.className = "nowrap " + state.status;
  cells.time.textContent = localTime(state.last_read);
  cells.time.title = state.last_read || "";
  cells.readings.replaceChildren(...readingLines(desc, state).map((line) => el("div", { textContent: line })));
  cells.failure.textContent = state.failure ? state.failure.name + (state.failure.code !== null ? " (" + state.failure.code + ")" : "") : "–";
  cells.failure.className = state.failure ? "failure" : "";
  const n = state.counts || {};
  cells.health.textContent = "polls " + n.polls + ", failed " + n.failed + ", late " + n.late + ", skipped " + n.skipped;
}

function applyFilter() {
  const words = $("filter").value.trim().toLowerCase();
  let shown = 0;
  for (const [name, entry] of modules) {
    const hit = !words || name.toLowerCase().includes(words);
    entry.row.hidden = !hit;
    if (hit) shown++;
  }
  $("table-caption").textContent = "Modules: " + shown + " of " + modules.size + " shown, updated as they change";
}

function rebuild(list) {
  modules.clear();
  const rows = [];
  for (const m of list) {
    const { row, cells } = makeRow(m.name);
    const entry = { desc: m, state: m, row, cells };
    modules.set(m.name, entry);
    render(entry);
    rows.push(row);
  }
  $("rows").replaceChildren(...rows);
  applyFilter();
  if (selected && modules.has(selected)) select(selected); else { selected = null; show("outputs", false); }
}

function flush() {
  frame = 0;
  for (const name of dirty) {
    const entry = modules.get(name);
    if (entry) render(entry);
    if (name === selected) updateOutputs();
  }
  dirty.clear();
}

function change(list) {
  for (const m of list) {
    const entry = modules.get(m.name);
    if (!entry) continue;
    entry.state = m;
    dirty.add(m.name);
  }
  if (!frame) frame = requestAnimationFrame(flush);
}

function connect() {
  if (events) events.close();
  events = new EventSource("/events");
  events.addEventListener("state", (e) => rebuild(JSON.parse(e.data).modules));
  events.addEventListener("change", (e) => change(JSON.parse(e.data).modules));
  events.onopen = () => { $("live").textContent = "Live"; };
  events.onerror = async () => {
    $("live").textContent = "Connection lost, reconnecting…";
    if (events.readyState === EventSource.CLOSED) {
      // Refused: the session may have ended.
      setTimeout(begin, 2000);
    }
  };
}

// Outputs ----------------------------------------------------------------
function currentRaw(entry, output) {
  const values = entry.state.values && entry.state.values[output.reading];
  return values ? values.raw[output.channel - 1] : undefined;
}

function currentScaled(entry, output) {
  const values = entry.state.values && entry.state.values[output.reading];
  return values ? values.scaled[output.channel - 1] : undefined;
}

async function send(module, output, payload) {
  const answer = $("output-answer");
  answer.className = "answer";
  answer.textContent = "Sending " + output.command + " " + payload + "…";
  const { status, json } = await call("POST", "/api/modules/" + encodeURIComponent(module) + "/" + output.command, payload);
  answer.textContent = module + " " + (json.command ? answerText(json) : status + " " + (json.error || ""));
  answer.className = "answer " + (json.code === 0 ? "good" : "bad");
  if (status === 401) begin();
}

function select(name) {
  selected = name;
  for (const [n, entry] of modules) entry.row.classList.toggle("selected", n === name);
  const entry = modules.get(name);
  $("outputs-title").textContent = "Outputs of " + name;
  const list = $("output-list");
  list.replaceChildren();
  const mayCommand = session && (session.role === "operator" || session.role === "admin");
  if (!entry.desc.outputs.length) list.append(el("p", { textContent: name + " has no outputs." }));
  else if (!mayCommand) list.append(el("p", { textContent: "Your role (" + session.role + ") shows the outputs only." }));
  for (const output of mayCommand ? entry.desc.outputs : []) {
    const id = "out-" + output.command.replace(/\//g, "-");
    const row = el("div", { className: "output" });
    if (output.type === "switch") {
      const box = el("input", { type: "checkbox", id });
      box.setAttribute("role", "switch");
      box.dataset.command = output.command;
      box.addEventListener("change", () => send(name, output, box.checked ? "1" : "0"));
      row.append(box, el("label", { htmlFor: id, textContent: output.name + " (" + output.command + ")" }));
    } else {
      const step = Math.pow(10, -output.decimals);
      const input = el("input", { type: "number", id, min: output.min, max: output.max, step });
      input.dataset.command = output.command;
      const unit = output.unit ? " " + output.unit : "";
      const label = el("label", { htmlFor: id, textContent: output.name + " (" + output.min + " to " + output.max + unit + ")" });
      const set = el("button", { type: "submit", textContent: "Set" });
      const form = el("form", { className: "output" }, label, input, set);
      form.addEventListener("submit", (e) => { e.preventDefault(); send(name, output, input.value); });
      row.append(form);
    }
    list.append(row);
  }
  show("outputs", true);
  updateOutputs(true);
}

function updateOutputs(all) {
  const entry = modules.get(selected);
  if (!entry) return;
  for (const output of entry.desc.outputs) {
    const input = document.querySelector('[data-command="' + output.command + '"]');
    if (!input || (!all && input === document.activeElement && input.type === "number")) continue;
    if (output.type === "switch") input.checked = currentRaw(entry, output) === 1;
    else if (currentScaled(entry, output) !== undefined) input.value = currentScaled(entry, output);
  }
}

// Scan and assignment ------------------------------------------------------
const dotted = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;
let chosen = null;

async function scan() {
  $("scan").disabled = true;
  $("scan-state").textContent = "Scanning…";
  const { status, json } = await call("POST", "/api/scan");
  $("scan").disabled = false;
  const list = json.modules || [];
  $("scan-state").textContent = status === 200 ? list.length + " modules answered." : "Scan failed: " + (json.error || status);
  const rows = list.map((m, i) => {
    const radio = el("input", { type: "radio", name: "scan-choice", id: "scan-" + i, value: m.mac });
    radio.addEventListener("change", () => choose(m));
    const label = el("label", { htmlFor: "scan-" + i, textContent: "choose " + m.mac });
    label.className = "hint";
    return el("tr", {}, el("td", {}, radio, label), el("td", { textContent: m.mac }), el("td", { textContent: m.ip }),
      el("td", { textContent: m.kind + (m.name ? " (" + m.name + ")" : "") }), el("td", { textContent: m.notes.join("; ") }));
  });
  $("scan-rows").replaceChildren(...rows);
  show("scan-table", list.length > 0);
}

function choose(m) {
  chosen = m;
  $("assign-mac").textContent = m.mac + " (now " + m.ip + ")";
  show("assign-form", true);
  show("assign-confirm", false);
  $("assign-answer").textContent = "";
}

function askAssign(e) {
  e.preventDefault();
  const ip = $("assign-ip").value.trim();
  const answer = $("assign-answer");
  answer.className = "answer bad";
  if (!dotted.test(ip) || ip === "0.0.0.0" || ip === "255.255.255.255") {
    answer.textContent = ip + " is not a host's dotted IPv4 address such as 10.77.0.50.";
    return;
  }
  answer.textContent = "";
  $("assign-question").textContent = "Give " + chosen.mac + " the address " + ip + "?";
  show("assign-confirm", true);
  $("assign-yes").focus();
}

async function assign() {
  show("assign-confirm", false);
  const ip = $("assign-ip").value.trim();
  const answer = $("assign-answer");
  answer.className = "answer";
  answer.textContent = "Checking " + ip + " and assigning…";
  const { status, json } = await call("POST", "/api/assign", JSON.stringify({ mac: chosen.mac, ip }), "application/json");
  answer.textContent = "Assign " + chosen.mac + " " + ip + ": " + (json.code !== undefined ? answerText(json) : status + " " + (json.error || ""));
  answer.className = "answer " + (json.code === 0 ? "good" : "bad");
}

// Session ------------------------------------------------------------------
async function begin() {
  const { json } = await call("GET", "/api/session");
  session = json;
  const loggedIn = !json.login || json.user;
  show("login", !loggedIn);
  show("modules", loggedIn);
  show("who", json.login && loggedIn);
  show("setup", loggedIn && json.role === "admin");
  if (!loggedIn) {
    if (events) events.close();
    $("login-user").focus();
    return;
  }
  $("who-text").textContent = json.user + " (" + json.role + ") ";
  connect();
}

async function login(e) {
  e.preventDefault();
  const body = new URLSearchParams({ user: $("login-user").value, password: $("login-password").value });
  const { status, json } = await call("POST", "/login", body.toString(), "application/x-www-form-urlencoded");
  $("login-password").value = "";
  if (status === 200) { $("login-answer").textContent = ""; begin(); return; }
  $("login-answer").textContent = json.error || "Login failed (" + status + ")";
}

document.addEventListener("DOMContentLoaded", () => {
  $("login-form").addEventListener("submit", login);
  $("logout").addEventListener("click", async () => { await call("POST", "/logout"); location.reload(); });
  $("filter").addEventListener("input", applyFilter);
  $("scan").addEventListener("click", scan);
  $("assign-form").addEventListener("submit", askAssign);
  $("assign-yes").addEventListener("click", assign);
  $("assign-no").addEventListener("click", () => show("assign-confirm", false));
  begin();
});
