// The plant's programs end with the test file however the file ends: killed as ctest kills a file
// at its timeout, it leaves no broker, simulator or station behind (mosquitto started as root
// would otherwise change its user and lose the signal that ends it).
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const readline = require("node:readline");
const { waitFor } = require("./plant.js");

// Running, and not only a zombie waiting for its new parent to reap it.
function running(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

test("a test file killed mid-run leaves none of the plant's programs running", async () => {
  const holder = spawn(process.execPath, ["-e", `
    const { Broker, Simulator } = require(${JSON.stringify(path.join(__dirname, "plant.js"))});
    (async () => {
      const broker = await Broker.start();
      const simulator = await Simulator.start();
      console.log(broker.process.pid, simulator.process.pid);
    })();
  `], { stdio: ["ignore", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: holder.stdout });
  const pids = (await new Promise((resolve) => lines.once("line", resolve))).split(" ").map(Number);
  assert.equal(pids.length, 2);
  assert.ok(pids.every(running), "the broker and the simulator run");
  holder.kill("SIGKILL");
  await waitFor(() => !pids.some(running), "the broker's and the simulator's end", 10000);
});
