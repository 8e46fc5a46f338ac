// Alarms on the page: each tile's state as the window shows it, the plant's list, and a logged-in
// user's Acknowledge and Shelve going to the station as that user.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { waitFor } = require("./plant.js");
const { plant, openPage, stationHash, logIn } = require("./page_fixture.js");

test("an alarm is listed, acknowledged and shelved from the page by the logged-in user", async () => {
  const page = await openPage({ hash: stationHash(plant.east) });
  await page.locator('[data-channel="4"][data-alarm="normal"]').waitFor();
  assert.equal(await page.locator("#alarm-list").isHidden(), true);

  plant.east.simulator.setInput(4, true);
  const row = page.locator(`[data-alarm-row="${plant.east.processName}/4"]`);
  await row.waitFor();
  assert.deepEqual(
    (await row.locator("td").allTextContents()).slice(0, 4),
    [plant.east.processName, "4", "Tank level HIGH", "1"]
  );
  assert.equal(await row.getAttribute("data-alarm"), "unacked");
  assert.equal(await page.getAttribute('[data-channel="4"]', "data-alarm"), "unacked");
  assert.match(await page.getAttribute('[data-channel="4"]', "title"), /^Tank level HIGH: alarm, not acknowledged, priority 1, since /);
  // Read-only: no buttons.
  assert.equal(await page.locator("[data-ack], [data-shelve]").count(), 0);

  await logIn(page, "alice", "alice-pw");
  await page.locator('[data-ack="4"]').click();
  await page.locator(`[data-alarm-row="${plant.east.processName}/4"][data-alarm="acked"]`).waitFor();
  assert.match(await page.getAttribute('[data-channel="4"]', "title"), /, by plant link alice$/);
  assert.equal(await page.locator('[data-ack="4"]').count(), 0);
  await waitFor(
    () => plant.east.reportEntries().includes("Tank level HIGH: alarm acknowledged (by plant link alice)"),
    "the acknowledgement's report entry"
  );

  // Shelved, it leaves the list; the tile says so.
  await page.locator('[data-shelve="4"]').click();
  await page.locator('[data-channel="4"][data-alarm="shelved"]').waitFor();
  await waitFor(async () => (await row.count()) === 0, "the row gone from the list");
  await waitFor(
    () => plant.east.reportEntries().includes("Tank level HIGH: alarm shelved for 1 h (by plant link alice)"),
    "the shelving's report entry"
  );
  await page.context().close();
});
