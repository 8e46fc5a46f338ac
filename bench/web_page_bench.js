// The plant's web page under load, end to end: real stations on simulated buses, one mosquitto
// serving the page, real Chromium pages (the browser tests' plant, tests/web/plant.js).
//   node bench/web_page_bench.js [--switches 60] [--pages 50] [--idle-seconds 20] [--stations 100]
// 1. latency: a simulator switch to the page's tile change (median, p99), beside the time of the
//    station's own report entry for the same switch (its P/events time);
// 2. idle: the station's CPU over the same seconds with no page and with --pages pages open;
// 3. plant: --stations headless stations on one broker: how long the overview takes to list
//    them all, and the switch-to-tile latency there against the one-station figure of 1.
// QUORVANTA_BINARY_DIR names the build (default build/).
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { Broker, Station, launchBrowser, waitFor } = require("../tests/web/plant.js");

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf("--" + name);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const switches = option("switches", 60);
const pageCount = option("pages", 50);
const idleSeconds = option("idle-seconds", 20);
const stationCount = option("stations", 100);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const summary = (values) => `median ${quantile(values, 0.5).toFixed(0)} ms, p99 ${quantile(values, 0.99).toFixed(0)} ms`;

// CPU seconds (user + system) of a process so far.
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

// Opens the station view of `station` in `page` and records, in the page, when each tile's
// data-state changes (the page's clock is the machine's, as the bench's is).
async function watchTiles(page, broker, station) {
  await page.goto(broker.pageUrl + "#station=" + encodeURIComponent(station.processName));
  await page.locator('[data-channel="0"][data-state="0"]').waitFor({ timeout: 60000 });
  await page.evaluate(() => {
    window.tileChanges = [];
    new MutationObserver((records) => {
      for (const record of records) {
        window.tileChanges.push({ channel: record.target.dataset.channel, state: record.target.dataset.state, at: Date.now() });
      }
    }).observe(document.getElementById("tiles"), { subtree: true, attributes: true, attributeFilter: ["data-state"] });
  });
}

// Switches input 8 (an automatic channel with a text) `count` times; per switch, the page's tile
// and the station's event against the moment of the switch.
async function measureLatency(page, station, events, count) {
  const tile = [];
  const entry = [];
  for (let i = 0; i < count; ++i) {
    const state = String((i + 1) % 2);
    const seen = await page.evaluate(() => window.tileChanges.length);
    const started = Date.now();
    station.simulator.setInput(8, state === "1");
    const change = await waitFor(async () => {
      const changes = await page.evaluate((from) => window.tileChanges.slice(from), seen);
      return changes.find((c) => c.channel === "8" && c.state === state);
    }, "tile 8 turning", 30000);
    tile.push(change.at - started);
    const event = await waitFor(() => events.find((e) => e.channel === 8 && String(e.state) === state && Date.parse(e.time) >= started - 5), "the event", 30000);
    entry.push(Date.parse(event.time) - started);
    await sleep(150 + Math.random() * 100);
  }
  return { tile, entry };
}

function collectEvents(broker, station) {
  const mqtt = require(path.join(__dirname, "../tests/web/node_modules/mqtt"));
  const events = [];
  const client = mqtt.connect(broker.mqttUrl);
  client.on("connect", () => client.subscribe(`quorvanta/${station.processName}/events`));
  client.on("message", (_, payload) => events.push(JSON.parse(payload)));
  return { events, client };
}

async function main() {
  const broker = await Broker.start();
  const browser = await launchBrowser();
  const station = await Station.start(broker, "Bench station");
  const { events, client } = collectEvents(broker, station);
  const context = await browser.newContext();
  const page = await context.newPage();
  await watchTiles(page, broker, station);

  const one = await measureLatency(page, station, events, switches);
  console.log(`1 station, ${switches} switches: tile ${summary(one.tile)}; station's report entry ${summary(one.entry)}`);

  // The station's idle CPU with no page, then with the pages open on its view.
  const idle = async () => {
    const before = cpuSeconds(station.process.pid);
    await sleep(idleSeconds * 1000);
    return cpuSeconds(station.process.pid) - before;
  };
  await context.close();
  const alone = await idle();
  const viewers = [];
  for (let i = 0; i < pageCount; ++i) {
    const viewer = await browser.newPage();
    await viewer.goto(broker.pageUrl + "#station=" + encodeURIComponent(station.processName));
    viewers.push(viewer);
  }
  await Promise.all(viewers.map((viewer) => viewer.locator('[data-channel="0"][data-state]').waitFor({ timeout: 120000 })));
  const watched = await idle();
  console.log(`idle CPU over ${idleSeconds} s: ${alone.toFixed(2)} s alone, ${watched.toFixed(2)} s with ${pageCount} pages open; ratio ${(watched / alone).toFixed(2)}`);
  await Promise.all(viewers.map((viewer) => viewer.close()));
  await client.endAsync();
  await station.stop();

  if (stationCount > 0) {
    const plant = [];
    for (let i = 0; i < stationCount; i += 10) {
      const batch = [];
      for (let j = i; j < Math.min(stationCount, i + 10); ++j) {
        batch.push(Station.start(broker, `Station ${String(j + 1).padStart(3, "0")}`, { headless: true }));
      }
      plant.push(...(await Promise.all(batch)));
    }
    const overview = await browser.newPage();
    const opened = Date.now();
    await overview.goto(broker.pageUrl);
    await waitFor(async () => (await overview.locator('[data-station][data-status="online"]').count()) === stationCount, "every card", 120000);
    console.log(`${stationCount} headless stations: the overview listed all of them online ${Date.now() - opened} ms after opening`);
    const target = plant[Math.floor(stationCount / 2)];
    const targetEvents = collectEvents(broker, target);
    const viewer = await browser.newPage();
    await watchTiles(viewer, broker, target);
    await sleep(1000);
    const many = await measureLatency(viewer, target, targetEvents.events, switches);
    console.log(`${stationCount} stations, ${switches} switches: tile ${summary(many.tile)}; station's report entry ${summary(many.entry)}; tile median against 1 station: ${(quantile(many.tile, 0.5) / quantile(one.tile, 0.5)).toFixed(2)}`);
    await targetEvents.client.endAsync();
    for (let i = 0; i < plant.length; i += 20) await Promise.all(plant.slice(i, i + 20).map((s) => s.stop()));
  }
  await browser.close();
  await broker.stop();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
