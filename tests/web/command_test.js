// Commands from the page: only for a logged-in user, switching the output at the simulator, and
// the button turning with the station's output, never before.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { waitFor } = require("./plant.js");
const { plant, openPage, stationHash, logIn, bits } = require("./page_fixture.js");

test("a logged-in user's command switches the output at the simulator, by that user", async () => {
  const page = await openPage({ hash: stationHash(plant.north) });
  await logIn(page, "alice", "alice-pw");
  const button = page.locator('[data-command="2"]');
  await button.waitFor();
  assert.equal(await button.textContent(), "Inlet valve On");
  // Channels 0..1 and 4..10 are automatic, 15 neither: no buttons for them.
  assert.deepEqual(await page.$$eval("[data-command]", (all) => all.map((b) => b.dataset.command)), ["2", "3", "11", "12", "13", "14"]);

  // The button follows the station's P/do/2, not the click: while the station cannot answer
  // the button stays as it is.
  plant.north.process.kill("SIGSTOP");
  try {
    await button.click();
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(await button.textContent(), "Inlet valve On");
    assert.equal(await page.getAttribute('[data-output="2"]', "data-state"), "0");
  } finally {
    plant.north.process.kill("SIGCONT");
  }
  await page.locator('[data-command="2"] >> text="Inlet valve Off"').waitFor();
  assert.equal(await page.getAttribute('[data-output="2"]', "data-state"), "1");
  await waitFor(async () => bits(await plant.north.simulator.outputs())[2] === 1, "output 2 on at the simulator");
  const row = page.locator("[data-seq]", { hasText: "Inlet valve On" }).first();
  await row.waitFor();
  assert.equal(await row.locator("td").nth(2).textContent(), "plant link alice");
  await waitFor(() => plant.north.reportEntries().includes("Inlet valve On (by plant link alice)"), "the report entry");
  await page.context().close();
});

test("a command the station does not carry out frees its button after 5 s and says so", async () => {
  const page = await openPage({ hash: stationHash(plant.north) });
  await logIn(page, "alice", "alice-pw");
  const button = page.locator('[data-command="3"]');
  await button.waitFor();
  assert.equal(await button.textContent(), "Outlet valve On");
  plant.north.process.kill("SIGSTOP");
  try {
    await button.click();
    await page.locator('[data-command="3"][aria-busy="true"]').waitFor();
    const note = page.locator("#command-note", { hasText: "Outlet valve On was not carried out: output 3 did not change within 5 s." });
    await note.waitFor();
    assert.equal(await page.locator("[data-command][aria-busy]").count(), 0);
    assert.equal(await button.textContent(), "Outlet valve On");
  } finally {
    plant.north.process.kill("SIGCONT");
  }
  // Carried out after all, once the station runs again: the note no longer holds.
  await page.locator('[data-command="3"] >> text="Outlet valve Off"').waitFor();
  assert.equal(await page.locator("#command-note").textContent(), "");
  await page.context().close();
});

test("a wrong password is refused and the page stays read-only", async () => {
  const page = await openPage({ hash: stationHash(plant.north) });
  await page.fill('form[data-login] input[name="user"]', "alice");
  await page.fill('form[data-login] input[name="password"]', "wrong");
  await page.press('form[data-login] input[name="password"]', "Enter");
  await page.locator("#login-note", { hasText: "Login refused for alice" }).waitFor();
  await page.locator("#connection", { hasText: "(read-only)" }).waitFor();
  assert.equal(await page.locator("[data-command]").count(), 0);
  assert.equal(await page.locator("form[data-login]").isVisible(), true);
  await page.context().close();
});
