// The plant the page's tests look at: a mosquitto with users and an ACL, two stations on their own
// simulated buses, a subscriber of the test's own and one Chromium, made once per test file.
"use strict";

const { before, after } = require("node:test");
const assert = require("node:assert/strict");
const mqtt = require("mqtt");
const { Broker, Station, launchBrowser, waitFor, CHANNELS } = require("./plant.js");

const kNorth = "North pumps";
const kEast = "East wells";
const users = [["station", "st-pw"], ["alice", "alice-pw"]];

const plant = { broker: null, north: null, east: null, browser: null, watcher: null };

before(async () => {
  plant.broker = await Broker.start({ users, stationUser: "station" });
  [plant.north, plant.east] = await Promise.all([
    Station.start(plant.broker, kNorth, { user: "station", password: "st-pw" }),
    // East's tank level HIGH (channel 4) is an alarm of priority 1, its pump 1 overload of 2.
    Station.start(plant.broker, kEast, { user: "station", password: "st-pw", alarms: [[4, 1, 1, 0], [6, 1, 2, 0]] }),
  ]);
  plant.north.simulator.setInput(0, true);
  plant.north.simulator.setInput(4, true);
  plant.east.simulator.setInput(1, true);
  const watcher = await mqtt.connectAsync(plant.broker.mqttUrl, { protocolVersion: 5 });
  watcher.retained = new Map();
  watcher.on("message", (topic, payload) => watcher.retained.set(topic, payload));
  await watcher.subscribeAsync("quorvanta/#");
  plant.watcher = watcher;
  plant.browser = await launchBrowser();
});

after(async () => {
  if (plant.browser) await plant.browser.close();
  if (plant.watcher) await plant.watcher.endAsync();
  await Promise.all([plant.north, plant.east].filter(Boolean).map((station) => station.stop()));
  if (plant.broker) await plant.broker.stop();
});

async function openPage({ hash = "", width = 1280, height = 900 } = {}) {
  const context = await plant.browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  page.on("pageerror", (error) => assert.fail("page error: " + error.message));
  await page.goto(plant.broker.pageUrl + hash);
  return page;
}

const stationHash = (station) => "#station=" + encodeURIComponent(station.processName);

async function logIn(page, user, password) {
  await page.fill('form[data-login] input[name="user"]', user);
  await page.fill('form[data-login] input[name="password"]', password);
  await page.press('form[data-login] input[name="password"]', "Enter");
  await page.locator("#session").waitFor();
  await page.locator("form[data-login]").waitFor({ state: "hidden" });
}

function bits(word) {
  const value = parseInt(word, 16);
  return Array.from({ length: 16 }, (_, n) => (value >> n) & 1);
}

// The tiles and outputs the page shows, read through its data-* hooks.
async function shown(page) {
  return page.evaluate(() => ({
    tiles: [...document.querySelectorAll("[data-channel]")].map((tile) => ({
      state: tile.dataset.state,
      text: tile.querySelector(".text").textContent,
      // What is seen: an empty tile shows no image box at all.
      picture: tile.querySelector("img").checkVisibility() ? tile.querySelector("img").dataset.picture ?? "shown without a picture" : null,
      loaded: tile.querySelector("img").complete && tile.querySelector("img").naturalWidth > 0,
    })),
    outputs: [...document.querySelectorAll("[data-output]")].map((output) => output.dataset.state),
  }));
}

function config(station) {
  return JSON.parse(plant.watcher.retained.get(`quorvanta/${station.processName}/config`));
}

// Waits until the station view shows what the simulator holds, tile by tile as the window does.
async function expectStationMatchesSimulator(page, station) {
  const channels = config(station).channels;
  const expectation = async () => {
    const inputs = bits(await station.simulator.inputs());
    const outputs = bits(await station.simulator.outputs());
    return {
      tiles: CHANNELS.map(([winText, text0, text1, pic0], n) => ({
        state: String(inputs[n]),
        text: winText === 1 ? [text0, text1][inputs[n]] : "",
        picture: pic0 ? channels[n].pictures[inputs[n]] : null,
        loaded: !!pic0,
      })),
      outputs: outputs.map(String),
    };
  };
  let last;
  let expected;
  try {
    await waitFor(async () => {
      expected = await expectation();
      last = await shown(page);
      return JSON.stringify(last) === JSON.stringify(expected);
    }, "the station view of " + station.processName);
  } catch (error) {
    assert.deepEqual(last, expected);
  }
}

module.exports = { plant, kNorth, kEast, openPage, stationHash, logIn, bits, config, expectStationMatchesSimulator };
