// A client of the gateway written with MQTT.js, not with the libraries the
// gateway and its other tests use: it reads every topic and payload that
// docs/gateway.md describes and checks them as the docs state them, then
// sends each documented command and checks the answer.
//
//   QM_MQTTJS_DIR=DIR node mqttjs_client.mjs BROKER_URL PLAN_JSON
//
// DIR holds node_modules/mqtt (npm install mqtt@5 --prefix DIR).
// PLAN_JSON names the prefix, the client id and the modules (name and kinds);
// the exit status is the number of failed checks (0: all as documented).
import { createRequire } from "node:module";

const mqtt = createRequire(`${process.env.QM_MQTTJS_DIR}/`)("mqtt");

const [url, planText] = process.argv.slice(2);
const plan = JSON.parse(planText);
const P = plan.prefix;
const failures = [];
const check = (ok, what) => {
    if (!ok) failures.push(what);
    console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
};

const isoTime = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;
// A time the gateway stamped within a few seconds before the message arrived.
const stampedBefore = (text, arrived) =>
    isoTime.test(text) && Date.parse(text) <= arrived + 100 && arrived - Date.parse(text) < 5000;
const beforeNow = (text) => isoTime.test(text) && Date.parse(text) <= Date.now();
const isInt = (v) => Number.isInteger(v);
const sameKeys = (object, keys) =>
    object !== null && typeof object === "object" &&
    JSON.stringify(Object.keys(object).sort()) === JSON.stringify([...keys].sort());

const messages = [];  // {topic, text, retain, props, at}
const client = mqtt.connect(url, { protocolVersion: 5, clean: true, clientId: "mqttjs-check",
                                   reconnectPeriod: 0, connectTimeout: 5000 });
client.on("message", (topic, payload, packet) =>
    messages.push({ topic, text: payload.toString("utf8"), retain: packet.retain,
                    props: packet.properties || {}, at: Date.now() }));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(topic, predicate = () => true, timeoutMs = 5000, after = 0) {
    const end = Date.now() + timeoutMs;
    for (;;) {
        const found = messages.find((m) => m.topic === topic && m.at >= after && predicate(m));
        if (found) return found;
        if (Date.now() > end) return null;
        await sleep(20);
    }
}
const json = (m) => { try { return JSON.parse(m.text); } catch { return undefined; } };

async function command(module, rest, payload, options = {}) {
    const sent = Date.now();
    await client.publishAsync(`${P}/${module}/${rest}`, payload, { qos: 1, ...options });
    const answer = await waitFor(`${P}/${module}/result`, (m) => json(m)?.command === rest, 5000, sent);
    return answer ? json(answer) : null;
}

async function main() {
    await new Promise((resolve, reject) => { client.once("connect", resolve); client.once("error", reject); });
    // "Retain as published": a retained message that arrives live keeps its
    // flag, so that retained topics can be told from the others.
    await client.subscribeAsync([`${P}/#`, `${plan.ha_prefix}/#`], { qos: 1, rap: true });

    // The gateway.
    const gwStatus = await waitFor(`${P}/gateway/${plan.client_id}/status`);
    check(gwStatus?.text === "online" && gwStatus.retain, "gateway status: retained online");
    // The first health messages may come before a module's first success;
    // they come at least every 10 s: the info with totals, each module's
    // counts on its own topic.
    const countKeys = ["polls", "late", "sent", "superseded", "unsendable", "held", "failed", "skipped"];
    const info = await waitFor(`${P}/gateway/${plan.client_id}/info`, (m) =>
        json(m)?.totals?.last_success, 25000);
    const infoBody = info && json(info);
    check(infoBody && info.retain && typeof infoBody.version === "string" && beforeNow(infoBody.started) &&
          Array.isArray(infoBody.subscriptions_refused) && isInt(infoBody.subscriptions_refused_count) &&
          infoBody.modules?.configured === plan.modules.length &&
          countKeys.every((k) => isInt(infoBody.totals?.[k])) && typeof infoBody.faces?.mqtt === "object",
          "info: version, started, subscriptions_refused, modules, totals, faces");
    check(info && info.text.length <= 3072, "info: within the documented 3072 bytes");
    for (const module of plan.modules) {
        const health = await waitFor(`${P}/${module.name}/health`, (m) => json(m)?.last_success, 25000);
        const counts = health && json(health);
        check(counts && health.retain && health.text.length <= 3072 &&
                  countKeys.every((k) => isInt(counts[k]) && counts[k] >= 0) && beforeNow(counts.last_success),
              `${module.name}/health: counts and last_success`);
        if (counts)
            check(counts.polls >= counts.failed + counts.held + counts.sent + counts.superseded + counts.unsendable,
                  `${module.name}/health: polls cover failed + held + sent + superseded + unsendable`);
    }

    // Readings and statuses, in the documented shapes.
    for (const module of plan.modules) {
        const status = await waitFor(`${P}/${module.name}/status`);
        check(status?.text === "online" && status.retain, `${module.name}/status: retained online`);
        for (const kind of module.kinds) {
            const m = await waitFor(`${P}/${module.name}/${kind}`);
            const body = m && json(m);
            const where = `${module.name}/${kind}`;
            if (!body) { check(false, `${where}: a JSON reading`); continue; }
            check(m.retain, `${where}: retained`);
            check(stampedBefore(body.time, m.at), `${where}: time an ISO time with milliseconds, just before it arrived`);
            if (kind === "ai" || kind === "ao") {
                const n = kind === "ai" ? 8 : 4;
                check(sameKeys(body, ["time", "values", "scaled"]), `${where}: keys time, values, scaled`);
                check(Array.isArray(body.values) && body.values.length === n && body.values.every(isInt),
                      `${where}: ${n} integer codes`);
                check(Array.isArray(body.scaled) && body.scaled.length === n &&
                      body.scaled.every((v) => typeof v === "number"), `${where}: ${n} values in units`);
                if (kind === "ao")
                    check(body.values.every((v) => v >= 0 && v <= 4095), `${where}: codes 0...4095`);
                for (const [channel, scale] of Object.entries(module.scales?.[kind] || {})) {
                    const i = Number(channel) - 1, [r1, r2] = scale.raw, [v1, v2] = scale.value;
                    const want = v1 + (body.values[i] - r1) * (v2 - v1) / (r2 - r1);
                    check(Math.abs(body.scaled[i] - want) <= 0.5 * 10 ** -scale.decimals + 1e-9,
                          `${where}: channel ${channel} scaled as configured (${body.scaled[i]})`);
                }
                if (module.value_topics) {
                    for (let c = 1; c <= n; ++c) {
                        const v = await waitFor(`${P}/${module.name}/${kind}/${c}`);
                        check(v && v.retain && /^-?\d+(\.\d+)?$/.test(v.text),
                              `${where}/${c}: a retained plain number`);
                    }
                }
            } else if (kind === "pins") {
                check(sameKeys(body, ["time", "in1", "in2", "out"]) &&
                      [body.in1, body.in2, body.out].every(isInt), `${where}: time, in1, in2, out`);
            } else {
                check(sameKeys(body, ["time", "value"]) && isInt(body.value), `${where}: time and value`);
            }
        }
        const failure = messages.find((m) => m.topic === `${P}/${module.name}/failure` && m.text !== "");
        check(!failure, `${module.name}/failure: none while the module answers`);
    }

    // Commands, each answered on P/M/result as documented.
    const answerShape = (a) => a && beforeNow(a.time) && typeof a.command === "string";
    for (const module of plan.modules) {
        const name = module.name;
        if (module.kinds.includes("do")) {
            const a = await command(name, "do/set", " on ");
            check(answerShape(a) && a.value === 1 && a.code === 0 && a.name === "RC_OK", `${name} do/set on: RC_OK, value 1`);
            const after = Date.now() - 50;
            check(await waitFor(`${P}/${name}/do`, (m) => json(m)?.value === 1, 3000, after), `${name}/do reads 1 after the command`);
            const r = await command(name, "do/set", "1", { retain: true });
            check(r && r.code === -1005 && r.name === "RC_BAD_ARGUMENT" && typeof r.error === "string",
                  `${name} retained do/set: refused with -1005 and an error`);
            await client.publishAsync(`${P}/${name}/do/set`, "", { qos: 1, retain: true });
            // MQTT 5 request and response.
            const correlation = Buffer.from("mqttjs-42");
            const sent = Date.now();
            await client.publishAsync(`${P}/${name}/do/set`, "0", { qos: 1, properties: {
                responseTopic: `${P}/replies/mqttjs`, correlationData: correlation } });
            const reply = await waitFor(`${P}/replies/mqttjs`, () => true, 5000, sent);
            check(reply && json(reply)?.code === 0 && Buffer.compare(Buffer.from(reply.props.correlationData || []), correlation) === 0,
                  `${name} do/set with a response topic: answered there with the correlation data`);
            const foreign = await command(name, "do/set", "1", { properties: { responseTopic: `${P}/${name}/status` } });
            check(foreign && foreign.code === -1005, `${name} do/set with a foreign response topic: refused`);
        }
        if (module.kinds.includes("ao")) {
            for (const [channel, scale] of Object.entries(module.scales?.ao || {})) {
                const [r1, r2] = scale.raw, [v1, v2] = scale.value;
                const value = (v1 + v2) / 2;
                const code = Math.round(r1 + (value - v1) * (r2 - r1) / (v2 - v1));
                const a = await command(name, `ao/${channel}/set`, String(value));
                check(a && a.code === 0 && Math.abs(a.value - code) <= 1, `${name} ao/${channel}/set ${value} (units): code ${a?.value}, about ${code}`);
                const out = await command(name, `ao/${channel}/set`, String(v2 + (v2 - v1)));
                check(out && out.code === -1005 && /raw:CODE/.test(out.error || ""), `${name} ao/${channel}/set out of range: refused, error names raw:CODE`);
            }
            const raw = await command(name, "ao/1/set", "raw:100");
            check(raw && raw.code === 0 && raw.value === 100, `${name} ao/1/set raw:100: value 100`);
            const bad = await command(name, "ao/5/set", "1");
            check(bad && bad.code === -1005 && typeof bad.error === "string", `${name} ao/5/set: refused with an error`);
        }
        if (module.kinds.includes("pins")) {
            const a = await command(name, "pins/set", "ON");
            check(a && a.code === 0 && a.value === 1, `${name} pins/set ON: RC_OK, value 1`);
        }
        const first = module.kinds[0];
        const g = await command(name, `${first}/get`, "");
        check(g && g.code === 0, `${name} ${first}/get: answered RC_OK`);
    }

    // Home Assistant: every config a JSON object with the keys it needs; the
    // memory lists exactly what is published.
    if (plan.ha_prefix) {
        await sleep(1500);
        const configs = messages.filter((m) => m.topic.startsWith(plan.ha_prefix + "/") && m.topic.endsWith("/config") && m.text);
        check(configs.length > 0, `Home Assistant: configs published (${configs.length})`);
        for (const m of configs) {
            const c = json(m), component = m.topic.split("/")[1];
            const needs = { sensor: ["state_topic"], binary_sensor: ["state_topic"], switch: ["command_topic"],
                            number: ["command_topic"] }[component] || [];
            check(c && m.retain && typeof c.unique_id === "string" && c.device && c.origin?.name &&
                  needs.every((k) => typeof c[k] === "string") &&
                  (!c.command_topic || c.qos === 1), `Home Assistant ${m.topic}: unique_id, device, origin, topics, qos`);
        }
        const memories = messages.filter((m) => m.topic.startsWith(`${P}/gateway/${plan.client_id}/discovery/`) && m.text);
        const remembered = new Set(memories.flatMap((m) => json(m)?.configs || []));
        const published = new Set(configs.map((m) => m.topic.split("/").slice(1, 2).concat(m.topic.split("/")[3]).join("/")));
        check(remembered.size === published.size && [...published].every((c) => remembered.has(c)),
              `Home Assistant: the memory lists the ${published.size} published configs`);
    }
}

const deadline = setTimeout(() => { check(false, "finished within 90 s"); process.exit(failures.length); }, 90000);
main().catch((e) => check(false, `no error: ${e}`)).finally(async () => {
    clearTimeout(deadline);
    await client.endAsync().catch(() => {});
    console.log(`${failures.length} failed`);
    process.exit(failures.length);
});
