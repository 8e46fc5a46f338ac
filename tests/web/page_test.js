// The plant's web page in a real Chromium, served by a real mosquitto, showing two real stations
// on simulated buses.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const { sourceDir, waitFor, freePort } = require("./plant.js");
const { plant, kNorth, kEast, openPage, stationHash, logIn, config, expectStationMatchesSimulator } = require("./page_fixture.js");

test("the overview has a card per station, sorted by name, online", async () => {
  const page = await openPage();
  await page.locator("[data-station]").nth(1).waitFor();
  const cards = await page.$$eval("[data-station]", (all) => all.map((card) => [card.dataset.station, card.dataset.status]));
  assert.deepEqual(cards, [[kEast, "online"], [kNorth, "online"]]);
  const card = page.locator(`[data-station="${kNorth}"]`);
  await waitFor(async () => (await card.textContent()).includes("Inputs: good"), "the input quality");
  assert.match(await card.textContent(), /Input module: OK.*Output module: OK/);
  await page.context().close();
});

test("the station view's tiles, texts, pictures and outputs are the simulator's", async () => {
  const page = await openPage({ hash: stationHash(plant.north) });
  await expectStationMatchesSimulator(page, plant.north);
  assert.equal(await page.locator("h2#station-name").textContent(), kNorth);
  // The window's colours: yellow text on blue.
  const colours = await page.$eval('[data-channel="0"] .text', (text) => [getComputedStyle(text).color, getComputedStyle(text.closest(".tiles")).backgroundColor]);
  assert.deepEqual(colours, ["rgb(255, 255, 0)", "rgb(0, 0, 255)"]);

  await page.locator('a[href="#"]').click();
  await page.locator(`[data-station="${kEast}"] a`).click();
  await expectStationMatchesSimulator(page, plant.east);
  await page.context().close();
});

test("a tile's pixels are those of the PNG published and of the picture file", async () => {
  const page = await openPage({ hash: stationHash(plant.north) });
  await expectStationMatchesSimulator(page, plant.north);
  const id = config(plant.north).channels[0].pictures[1]; // input 0 is on: "pump_running"
  const published = plant.watcher.retained.get(`quorvanta/${kNorth}/picture/${id}`);
  assert.equal(crypto.createHash("sha256").update(published).digest("hex"), id);
  const file = fs.readFileSync(path.join(sourceDir, "assets/demo/Quorvanta/Pic/pump_running.png"));
  const pixels = await page.evaluate(async ([publishedBase64, fileBase64]) => {
    const read = (img) => {
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(img, 0, 0);
      return { width: canvas.width, height: canvas.height, data: Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data) };
    };
    const load = async (base64) => {
      const img = new Image();
      img.src = "data:image/png;base64," + base64;
      await img.decode();
      return read(img);
    };
    return { tile: read(document.querySelector('[data-channel="0"] img')), published: await load(publishedBase64), file: await load(fileBase64) };
  }, [published.toString("base64"), file.toString("base64")]);
  assert.ok(pixels.tile.width > 0);
  assert.deepEqual(pixels.tile, pixels.published);
  assert.deepEqual(pixels.tile, pixels.file);
  await page.context().close();
});

test("an input switched at the simulator turns its tile", async () => {
  const page = await openPage({ hash: stationHash(plant.east) });
  await expectStationMatchesSimulator(page, plant.east);
  const started = Date.now();
  plant.east.simulator.setInput(6, true);
  await page.locator('[data-channel="6"][data-state="1"]').waitFor();
  console.log(`# input 6 switched to tile turned: ${Date.now() - started} ms`);
  assert.equal(await page.locator('[data-channel="6"] .text').textContent(), "Pump 1 OVERLOAD");
  await page.locator('[data-seq] >> text="Pump 1 OVERLOAD"').first().waitFor();
  await page.context().close();
});

test("without a login no command button exists", async () => {
  const page = await openPage({ hash: stationHash(plant.north) });
  await expectStationMatchesSimulator(page, plant.north);
  assert.equal(await page.locator("[data-command]").count(), 0);
  assert.equal(await page.locator("#command-note").textContent(), "Log in to switch the manual outputs.");
  await page.context().close();
});

test("a page opened after the events shows every tile and the recent events from retained state", async () => {
  plant.north.simulator.setInput(12, true);
  await waitFor(() => plant.north.reportEntries().includes("Flushing"), "the report entry");
  const page = await openPage({ hash: stationHash(plant.north) });
  await expectStationMatchesSimulator(page, plant.north);
  await page.locator("[data-seq]", { hasText: "Flushing" }).first().waitFor();
  const seqs = await page.$$eval("[data-seq]", (rows) => rows.map((row) => Number(row.dataset.seq)));
  assert.equal(new Set(seqs).size, seqs.length, "every event once");
  assert.deepEqual(seqs, [...seqs].sort((a, b) => b - a), "newest first");
  await page.context().close();
});

test("at 360 px nothing scrolls sideways and the tiles reflow", async () => {
  for (const hash of ["", stationHash(plant.north)]) {
    const page = await openPage({ hash, width: 360, height: 740 });
    await logIn(page, "alice", "alice-pw");
    if (hash) await page.locator("[data-command]").first().waitFor();
    else await page.locator("[data-station]").nth(1).waitFor();
    const widths = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
    assert.ok(widths[0] <= widths[1], `scroll width ${widths[0]} > ${widths[1]} at ${hash || "the overview"}`);
    await page.context().close();
  }
});

test("the overview and a station are reachable by keyboard", async () => {
  const page = await openPage();
  await page.locator("[data-station]").nth(1).waitFor();
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => document.activeElement.closest("[data-station]")?.dataset.station);
    if (focused === kEast) break;
  }
  await page.keyboard.press("Enter");
  await page.locator("#station:not([hidden])").waitFor();
  assert.equal(await page.locator("#station-name").textContent(), kEast);
  await page.context().close();
});

test("a station that goes offline keeps its card, marked with the time it went", async () => {
  const page = await openPage();
  await page.locator(`[data-station="${kEast}"][data-status="online"]`).waitFor();
  await plant.east.stop();
  plant.east = null;
  const card = page.locator(`[data-station="${kEast}"][data-status="offline"]`);
  await card.waitFor();
  assert.match(await card.textContent(), /offline since \d{4}-\d\d-\d\d \d\d:\d\d:\d\d/);
  assert.equal(await page.locator("[data-station]").count(), 2);
  await page.context().close();
});

test("?root= names the topic root and ?broker= the broker", async () => {
  const elsewhere = await openPage({ hash: "?root=plant/east" });
  await elsewhere.locator("#connection", { hasText: "Connected" }).waitFor();
  await elsewhere.waitForTimeout(500);
  assert.equal(await elsewhere.locator("[data-station]").count(), 0);
  assert.equal(await elsewhere.locator("#nostations").isVisible(), true);
  await elsewhere.context().close();

  const nobody = `ws://127.0.0.1:${await freePort()}/`;
  const page = await openPage({ hash: "?broker=" + encodeURIComponent(nobody) });
  await page.locator("#connection", { hasText: `Not connected to ${nobody}` }).waitFor();
  assert.equal(await page.locator("[data-station]").count(), 0);
  await page.context().close();
});
