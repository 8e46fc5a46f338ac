// What others publish under the topic root, beside two real stations: a retained message of the
// wrong shape or size shows as missing for its own station alone, and the real stations' cards and
// views stay live; HTML in a workbook's texts is shown as text.
"use strict";

const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const mqtt = require("mqtt");
const fs = require("node:fs");
const path = require("node:path");
const { Station, CHANNELS, waitFor, noisePng } = require("./plant.js");
const { plant, kNorth, kEast, openPage, stationHash, logIn, expectStationMatchesSimulator } = require("./page_fixture.js");

// An object that turns into neither a string nor a number.
const kJunk = '{"toString":1,"valueOf":1}';
const kKiB = 1024;
const kPagePacketBytes = 262144;

// The PUBLISH packet in which the broker hands a message to the page (QoS 1, no properties).
function packetBytes(topic, payload) {
  const remaining = 2 + Buffer.byteLength(topic) + 2 + 1 + payload.length;
  return 1 + (remaining < 128 ? 1 : remaining < 16384 ? 2 : remaining < 2097152 ? 3 : 4) + remaining;
}

const card = (page, id) => page.locator(`[data-station="${id}"]`);

// Whoever may write under the root: here the stations' own user.
let publisher = null;
after(() => publisher && publisher.endAsync());
async function retain(topic, payload) {
  publisher ??= await mqtt.connectAsync(plant.broker.mqttUrl, { protocolVersion: 5, username: "station", password: "st-pw" });
  await publisher.publishAsync("quorvanta/" + topic, payload, { qos: 1, retain: true });
}

// [what, topic under the root, payload, what the overview then shows of that station]
const kMessages = [
  ["a link text that is no string", "poison/link/input", `{"ok":false,"text":${kJunk}}`,
    async (page) => assert.match(await card(page, "poison").textContent(), /Input module: failing/)],
  ["a link whose ok is no boolean", "poison/link/output", `{"ok":"yes","text":"fine"}`,
    async (page) => assert.match(await card(page, "poison").textContent(), /Output module: unknown/)],
  ["an alarm priority that is no number", "poison/alarm/0", `{"state":"unacked","priority":${kJunk},"since":${kJunk},"by":${kJunk}}`,
    async (page) => {
      const row = page.locator('[data-alarm-row="poison/0"]');
      await row.waitFor();
      assert.deepEqual(await row.locator("td").allTextContents(), ["poison", "0", "Channel 0", "unknown", "", "alarm, not acknowledged", ""]);
    }],
  ["an alarm state that names a property of every object", "poison/alarm/1", '{"state":"constructor","priority":1}',
    async (page) => assert.equal(await page.locator('[data-alarm-row^="poison/"]').count(), 0)],
  ["a priority too large for a number", "poison/alarm/2", '{"state":"acked","priority":1e400}',
    async (page) => assert.equal(await page.getAttribute('[data-alarm-row="poison/2"]', "data-priority"), "unknown")],
  ["a config of the wrong types", "poison/config", `{"process":${kJunk},"commands":"yes","channels":${kJunk}}`,
    async (page) => assert.equal(await card(page, "poison").locator("h2").textContent(), "poison")],
  ["inputs of the wrong types", "poison/di", `{"word":${kJunk},"quality":${kJunk}}`,
    async (page) => assert.match(await card(page, "poison").textContent(), /Inputs: unknown/)],
  ["recent events of the wrong types", "poison/recent", `[${kJunk},{"seq":"7"},{"seq":1e400},5,null,"text"]`,
    async (page) => assert.match(await card(page, "poison").textContent(), /No event yet/)],
  ["an event whose fields but seq are of the wrong types", "poison/events", `{"seq":3,"stream":${kJunk},"time":${kJunk},"text":${kJunk},"by":${kJunk}}`,
    async (page) => assert.doesNotMatch(await card(page, "poison").textContent(), /No event yet/)],
  ["a config of 300 KiB", "huge/config", "x".repeat(300 * kKiB),
    async (page) => assert.equal(await card(page, "huge").count(), 0, "the broker kept it from the page")],
  ["a config of 2 MiB", "huge/config", "x".repeat(2048 * kKiB),
    async (page) => assert.equal(await card(page, "huge").count(), 0, "the broker kept it from the page")],
];

// Channel 7 switched at North's simulator shows on the overview's card and on the station view.
async function expectNorthLive(overview, view, on) {
  plant.north.simulator.setInput(7, on);
  const text = on ? "Pump 2 OVERLOAD" : "Pump 2 motor OK";
  await waitFor(async () => (await card(overview, kNorth).textContent()).includes(text), "North's card showing " + text);
  await view.locator(`[data-channel="7"][data-state="${on ? 1 : 0}"]`).waitFor();
  assert.match(await card(overview, kEast).getAttribute("data-status"), /^online$/);
}

test("a retained message of the wrong shape or size leaves every other station live", async () => {
  // One page open while each message comes, one opened after it, with the message retained.
  const overview = await openPage();
  await card(overview, kNorth).waitFor();
  let on = false;
  for (const [what, topic, payload, expectation] of kMessages) {
    await retain(topic, payload);
    const view = await openPage({ hash: stationHash(plant.north) });
    try {
      on = !on;
      await expectNorthLive(overview, view, on);
      await expectation(overview);
      const later = await openPage();
      await waitFor(async () => (await card(later, kNorth).textContent()).includes(on ? "Pump 2 OVERLOAD" : "Pump 2 motor OK"), "a later page's North card");
      await expectation(later);
      await later.context().close();
    } catch (error) {
      error.message = what + ": " + error.message;
      throw error;
    } finally {
      await view.context().close();
      await retain(topic, "");
    }
  }
  await overview.context().close();
});

test("a station view of a config with fields of every wrong type shows what is of the right type", async () => {
  const channels = [
    '{"text":true,"texts":["Off","On"],"picture":false,"pictures":[],"control":"manual","caption":"Right"}',
    `{"text":"yes","texts":[${kJunk},${kJunk}],"picture":1,"pictures":[${kJunk},${kJunk}],"control":${kJunk},"caption":${kJunk}}`,
    '{"text":true,"texts":[' + kJunk + ',"On"],"caption":"Half"}',
    kJunk, "null", "7",
  ];
  const retained = [
    ["poison/config", `{"process":"Poisoned","commands":true,"channels":[${channels.join(",")}]}`],
    ["poison/di", '{"word":"0007","quality":"good"}'],
    ["poison/do", `{"word":${kJunk}}`],
    ["poison/status", "online"],
  ];
  for (const [topic, payload] of retained) await retain(topic, payload);
  try {
    const page = await openPage({ hash: "#station=poison" });
    await logIn(page, "alice", "alice-pw");
    await page.locator('[data-channel="0"][data-state="1"]').waitFor();
    const texts = await page.$$eval("[data-channel] .text", (all) => all.map((text) => text.textContent));
    assert.deepEqual(texts.slice(0, 4), ["On", "", "On", ""]);
    assert.deepEqual(await page.$$eval("[data-output]", (all) => all.slice(0, 3).map((item) => item.textContent)),
      ["Right: unknown", "Output 1: unknown", "Half: unknown"]);
    // The outputs unknown, no button: what a click would do is not known.
    assert.equal(await page.locator("[data-command]").count(), 0);
    assert.equal(await page.locator("#station-name").textContent(), "Poisoned");
    // A name in the address that does not decode is the overview, not a broken page.
    await page.evaluate(() => (location.hash = "#station=%E0"));
    await page.locator("#overview:not([hidden])").waitFor();
    await page.context().close();
  } finally {
    for (const [topic] of retained) await retain(topic, "");
  }
});

test("HTML in every workbook text is shown as text", async () => {
  const html = (n) => `<img src=x onerror="window.injected=${n}"><b>`;
  const channels = CHANNELS.map(([, , , pic0, pic1, automatic], n) => [1, html(3 * n), html(3 * n + 1), pic0, pic1, automatic, html(3 * n + 2)]);
  // A process name holds no "/".
  const station = await Station.start(plant.broker, "<i>Marked <script>window.injected=-1<", {
    user: "station", password: "st-pw", channels, alarms: [[2, 1, 1, 0]],
  });
  try {
    station.simulator.setInput(2, true);
    const page = await openPage({ hash: stationHash(station) });
    await logIn(page, "alice", "alice-pw");
    await page.locator('[data-channel="2"][data-state="1"]').waitFor();
    await page.locator("[data-command]").first().waitFor();
    await page.locator(`[data-alarm-row="${station.processName}/2"]`).waitFor();
    assert.equal(await page.locator('[data-channel="2"] .text').textContent(), html(7));
    assert.equal(await page.locator('[data-command="2"]').textContent(), html(8) + " On");
    assert.equal(await page.locator(`[data-alarm-row="${station.processName}/2"] td`).nth(2).textContent(), html(7));
    await page.locator("[data-seq]", { hasText: html(7) }).first().waitFor();
    assert.equal(await page.locator("#station-name").textContent(), station.processName);
    await page.locator('a[href="#"]').click();
    await card(page, station.processName).waitFor();
    // Nothing of the texts became an element or ran.
    assert.deepEqual(await page.evaluate(() => [document.querySelectorAll("main img[src='x'], main b, main i, main script").length, window.injected]), [0, undefined]);
    await page.context().close();
  } finally {
    await station.stop();
  }
});

test("a station whose texts and pictures would pass what the page takes is shown cut to fit, and says so", async () => {
  const long = (text) => text + " " + "x".repeat(12000);
  const channels = CHANNELS.map(([winText, text0, text1, pic0, pic1, automatic, caption]) => [winText, long(text0), text1, pic0, pic1, automatic, long(caption)]);
  const station = await Station.start(plant.broker, "Long texts", {
    user: "station", password: "st-pw", channels,
    prepare: (folder) => fs.writeFileSync(path.join(folder, "Pic", "pump_stopped.png"), noisePng(600, 300)),
  });
  try {
    // What the station keeps retained for the page fits in one packet the page takes.
    const prefix = `quorvanta/${station.processName}/`;
    const retained = plant.watcher.retained;
    const ids = await waitFor(() => {
      const config = retained.get(prefix + "config");
      const named = config ? JSON.parse(config).channels.flatMap((channel) => channel.pictures).filter(Boolean) : [];
      return named.length > 0 && named.every((id) => retained.has(prefix + "picture/" + id)) && new Set(named);
    }, "P/config and its pictures");
    assert.equal(ids.size, 9, "every picture file shown");
    const packets = [prefix + "config", ...[...ids].map((id) => prefix + "picture/" + id)].map((topic) => packetBytes(topic, retained.get(topic)));
    assert.ok(packets.reduce((a, b) => a + b) <= kPagePacketBytes, `P/config and pictures: ${packets}`);
    await waitFor(() => station.stderr.includes("The web page shows the channels' texts cut to"), "the status line: " + station.stderr);

    const page = await openPage({ hash: stationHash(station) });
    const tile = page.locator('[data-channel="0"]');
    await page.locator('[data-channel="0"][data-state="0"]').waitFor();
    const text = await tile.locator(".text").textContent();
    assert.ok(text.startsWith("Pump 1 stopped x") && text.endsWith("\u2026") && text.length < 12000, text.slice(0, 40) + "…" + text.length);
    await waitFor(() => tile.locator("img").evaluate((img) => img.complete && img.naturalWidth > 0), "the noise picture, scaled");
    assert.equal(await tile.locator("img").evaluate((img) => img.naturalWidth / img.naturalHeight), 2);
    // Live, and the events of long texts still reach a page opened later.
    for (const on of [true, false, true, false]) {
      station.simulator.setInput(0, on);
      await page.locator(`[data-channel="0"][data-state="${on ? 1 : 0}"]`).waitFor();
    }
    await waitFor(() => {
      const recent = retained.get(prefix + "recent");
      return recent && JSON.parse(recent).length >= 4;
    }, "P/recent");
    assert.ok(packetBytes(prefix + "recent", retained.get(prefix + "recent")) <= kPagePacketBytes);
    const later = await openPage({ hash: stationHash(station) });
    await later.locator("[data-seq]", { hasText: "Pump 1 stopped x" }).first().waitFor();
    await later.context().close();
    await page.context().close();
  } finally {
    await station.stop();
  }
});
