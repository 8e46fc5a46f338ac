// A small plant for the page's tests and benchmarks: a real mosquitto on free ports of 127.0.0.1
// serving the built page on a websockets listener, and real stations, each on its own simulated
// bus (quorvanta-sim), with a workbook written here.
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const crypto = require("node:crypto");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");
const zlib = require("node:zlib");

const buildDir = process.env.QUORVANTA_BINARY_DIR || path.resolve(__dirname, "../../build");
const sourceDir = path.resolve(__dirname, "../..");
const kPatienceMs = 30000;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    // Free on every address: mosquitto's websockets listener may bind more than the one named.
    server.listen(0, () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A program found on PATH, else where Debian keeps system programs (mosquitto is in /usr/sbin,
// which an ordinary user's PATH lacks); null when it is nowhere.
function findProgram(names, dirs = [...(process.env.PATH || "").split(":"), "/usr/sbin", "/sbin"]) {
  for (const dir of dirs.filter(Boolean)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        if (fs.statSync(candidate).isFile()) return candidate;
      } catch {}
    }
  }
  return null;
}

// A child that ends with this test file however the file ends (a failed hook, a crash, ctest's
// kill at a timeout): the kernel kills it when this process is gone (setpriv, util-linux).
function spawnChild(program, args, options) {
  return spawn("setpriv", ["--pdeathsig", "KILL", "--", program, ...args], options);
}

async function waitFor(condition, what, timeoutMs = kPatienceMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error("gave up waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Lines of a child's standard output, taken one at a time.
class LineReader {
  constructor(stream) {
    this.lines = [];
    this.waiters = [];
    readline.createInterface({ input: stream }).on("line", (line) => {
      const waiter = this.waiters.findIndex((w) => line.startsWith(w.prefix));
      if (waiter >= 0) this.waiters.splice(waiter, 1)[0].resolve(line);
      else this.lines.push(line);
    });
  }
  take(prefix, timeoutMs = kPatienceMs) {
    const at = this.lines.findIndex((line) => line.startsWith(prefix));
    if (at >= 0) return Promise.resolve(this.lines.splice(at, 1)[0].slice(prefix.length));
    return new Promise((resolve, reject) => {
      const waiter = { prefix, resolve: (line) => resolve(line.slice(prefix.length)) };
      this.waiters.push(waiter);
      setTimeout(() => {
        const index = this.waiters.indexOf(waiter);
        if (index >= 0) {
          this.waiters.splice(index, 1);
          reject(new Error("no line starting " + JSON.stringify(prefix)));
        }
      }, timeoutMs);
    });
  }
}

class Broker {
  // users: [[name, password]]; with users, anonymous clients may only read, and a user may write
  // only commands under <root>/+/op/<user>/, the station's user everything under the root.
  static async start(options = {}) {
    // A port free when asked may be taken by another program before mosquitto binds it.
    for (let attempt = 1; ; ++attempt) {
      try {
        return await Broker.startOnce(options);
      } catch (error) {
        if (attempt === 3) throw error;
      }
    }
  }
  static async startOnce({ users = [], stationUser = null, root = "quorvanta" }) {
    const broker = new Broker();
    broker.dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvanta-web-broker-"));
    broker.port = await freePort();
    broker.webPort = await freePort();
    const config = [
      `listener ${broker.port} 127.0.0.1`,
      `listener ${broker.webPort} 127.0.0.1`,
      "protocol websockets",
      `http_dir ${path.join(buildDir, "web")}`,
      "persistence false",
      "log_type error",
      "log_type warning",
    ];
    if (users.length > 0) {
      const passwords = path.join(broker.dir, "passwords");
      fs.writeFileSync(passwords, "");
      for (const [user, password] of users) execFileSync("mosquitto_passwd", ["-b", passwords, user, password]);
      const acl = path.join(broker.dir, "acl");
      const lines = [`topic read ${root}/#`, ""];
      for (const [user] of users) lines.push(`user ${user}`, `topic ${user === stationUser ? "readwrite" : "read"} ${root}/#`, "");
      lines.push(`pattern write ${root}/+/op/%u/#`);
      fs.writeFileSync(acl, lines.join("\n") + "\n");
      config.push("allow_anonymous true", `password_file ${passwords}`, `acl_file ${acl}`);
    } else {
      config.push("allow_anonymous true");
    }
    broker.config = path.join(broker.dir, "mosquitto.conf");
    // Started as root, mosquitto would change to its own user, which clears the signal that ends
    // it with the test.
    if (process.geteuid() === 0) config.push("user root");
    fs.writeFileSync(broker.config, config.join("\n") + "\n");
    const mosquitto = findProgram(["mosquitto"]);
    if (!mosquitto) throw new Error("no mosquitto on PATH, in /usr/sbin or /sbin (scripts/install-deps test)");
    broker.process = spawnChild(mosquitto, ["-c", broker.config], { stdio: ["ignore", "ignore", "pipe"] });
    broker.stderr = "";
    broker.process.stderr.on("data", (chunk) => (broker.stderr += chunk));
    try {
      await waitFor(async () => {
        if (broker.process.exitCode !== null) throw new Error("mosquitto ended");
        return (await canConnect(broker.webPort)) && (await canConnect(broker.port));
      }, "mosquitto on " + broker.port, 10000);
    } catch (error) {
      await broker.stop();
      throw new Error(error.message + ": " + broker.stderr);
    }
    return broker;
  }
  get pageUrl() {
    return `http://127.0.0.1:${this.webPort}/index.html`;
  }
  get mqttUrl() {
    return `mqtt://127.0.0.1:${this.port}`;
  }
  async stop() {
    await stopProcess(this.process);
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.on("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
}

function stopProcess(child, signal = "SIGTERM") {
  return new Promise((resolve) => {
    if (!child || child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill(signal);
  });
}

// --- the workbook: an OpenDocument spreadsheet of stored zip entries -------------------------

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = crcTable[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function storedZip(entries) {
  const parts = [];
  const directory = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const data = Buffer.from(text, "utf8");
    const nameBytes = Buffer.from(name, "utf8");
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    parts.push(local, nameBytes, data);
    directory.push(central, nameBytes);
    offset += local.length + nameBytes.length + data.length;
  }
  const directoryBytes = Buffer.concat(directory);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directoryBytes.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...parts, directoryBytes, end]);
}

// A PNG of `width` x `height` pixels of noise, which does not compress.
function noisePng(width, height) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.writeUInt8(8, 8); // 8 bits a sample, RGB
  header.writeUInt8(2, 9);
  const rows = [];
  for (let y = 0; y < height; ++y) rows.push(Buffer.from([0]), crypto.randomBytes(3 * width));
  return Buffer.concat([Buffer.from("\x89PNG\r\n\x1a\n", "latin1"), chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(Buffer.concat(rows))), chunk("IEND", Buffer.alloc(0))]);
}

const escapeXml = (text) => String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
function cell(value) {
  if (value === null || value === undefined) return "<table:table-cell/>";
  if (typeof value === "number")
    return `<table:table-cell office:value-type="float" office:value="${value}"><text:p>${value}</text:p></table:table-cell>`;
  return `<table:table-cell office:value-type="string"><text:p>${escapeXml(value)}</text:p></table:table-cell>`;
}
function table(name, rows) {
  return `<table:table table:name="${name}">` + rows.map((row) => "<table:table-row>" + row.map(cell).join("") + "</table:table-row>").join("") + "</table:table>";
}

const HEADERS = ["Name of process", "Win text", "Text win 0", "Text win 1", "Win pic", "Pic win 0", "Pic win 1", "Sound 0", "Sound 1",
  "Automatic control", "Caption", "Com port", "Address", "Checksum", "Baudrate"];
const PIC = "c:\\Quorvanta\\Pic\\";
const SND = "c:\\Quorvanta\\Sounds\\";
// (win text, text 0, text 1, picture 0, picture 1, automatic, caption), as the demo station has them.
const CHANNELS = [
  [1, "Pump 1 stopped", "Pump 1 running", "pump_stopped", "pump_running", 1, "Pump 1"],
  [1, "Pump 2 stopped", "Pump 2 running", "pump_stopped", "pump_running", 1, "Pump 2"],
  [1, "Inlet valve closed", "Inlet valve open", "valve_closed", "valve_open", 0, "Inlet valve"],
  [1, "Outlet valve closed", "Outlet valve open", "valve_closed", "valve_open", 0, "Outlet valve"],
  [1, "Tank level below high", "Tank level HIGH", "tank_normal", "tank_high", 1, "High level horn"],
  [1, "Tank level above low", "Tank level LOW", "tank_normal", "tank_low", 1, "Low level horn"],
  [1, "Pump 1 motor OK", "Pump 1 OVERLOAD", "lamp_off", "lamp_alarm", 1, "Pump 1 trip lamp"],
  [1, "Pump 2 motor OK", "Pump 2 OVERLOAD", "lamp_off", "lamp_alarm", 1, "Pump 2 trip lamp"],
  [1, "Mains power OK", "Mains power FAILED", null, null, 1, "Mains alarm"],
  [1, "Local control", "Remote control", null, null, 1, "Remote lamp"],
  [1, "Door closed", "Door OPEN", null, null, 1, "Door light"],
  [1, "Dosing pump stopped", "Dosing pump running", "pump_stopped", "pump_running", 0, "Dosing pump"],
  [1, "Flushing off", "Flushing", null, null, 0, "Flush"],
  [1, "Heater off", "Heater on", null, null, 0, "Heater"],
  [1, "Yard lights off", "Yard lights on", null, null, 0, "Yard lights"],
  [0, "Spare", "Spare", null, null, 2, "Spare"],
];

// `alarmRows`, when given, are the rows of an Alarms sheet under its headers; `channels` as CHANNELS.
function workbook(processName, mqttRows, alarmRows = null, channels = CHANNELS) {
  const rows = [HEADERS];
  channels.forEach(([winText, text0, text1, pic0, pic1, automatic, caption], index) => {
    const row = [index === 0 ? processName : null, winText, text0, text1, pic0 ? 1 : 0, pic0 ? PIC + pic0 + ".png" : null,
      pic1 ? PIC + pic1 + ".png" : null, SND + "click.wav", SND + "click.wav", automatic, caption];
    row.push(...(index === 0 ? [1, 1, 1, 9600] : index === 1 ? [2, 2, 0, 9600] : [null, null, null, null]));
    rows.push(row);
  });
  const content =
    '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"' +
    ' xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"' +
    ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>' +
    table("I-O", rows) + table("MQTT", [["Setting", "Value"], ...mqttRows]) +
    (alarmRows ? table("Alarms", [["Channel", "Alarm when", "Priority", "Repeat sound"], ...alarmRows]) : "") +
    "</office:spreadsheet></office:body></office:document-content>";
  return storedZip([["mimetype", "application/vnd.oasis.opendocument.spreadsheet"], ["content.xml", content]]);
}

// --- simulated bus and station ---------------------------------------------------------------

class Simulator {
  static async start() {
    const simulator = new Simulator();
    simulator.process = spawnChild(path.join(buildDir, "sim/quorvanta-sim"), ["--input-checksum"], { stdio: ["pipe", "pipe", "pipe"] });
    simulator.process.stderr.resume();
    simulator.out = new LineReader(simulator.process.stdout);
    simulator.line = (await simulator.out.take("line ")).trim();
    return simulator;
  }
  async ask(command, replyPrefix) {
    this.process.stdin.write(command + "\n");
    return replyPrefix ? (await this.out.take(replyPrefix)).trim() : undefined;
  }
  setInput(channel, on) {
    this.process.stdin.write(`input ${channel} ${on ? 1 : 0}\n`);
  }
  inputs() {
    return this.ask("inputs?", "inputs ");
  }
  outputs() {
    return this.ask("outputs?", "outputs ");
  }
  stop() {
    return stopProcess(this.process);
  }
}

class Station {
  // A station named `processName` on its own simulator, its plant link to `broker` as
  // `user`/`password` (anonymous without), taking commands; `alarms`: the rows of its Alarms sheet;
  // `channels`: its I-O rows as CHANNELS has them; `prepare(folder)` changes its station folder.
  static async start(broker, processName, { user = null, password = null, headless = false, alarms = null, channels = CHANNELS,
    prepare = () => {} } = {}) {
    const station = new Station();
    station.processName = processName;
    station.drive = fs.mkdtempSync(path.join(os.tmpdir(), "quorvanta-web-station-"));
    const folder = path.join(station.drive, "Quorvanta");
    fs.cpSync(path.join(sourceDir, "assets/demo/Quorvanta"), folder, { recursive: true });
    // The icon frames the station animates, as the package puts them beside the pictures.
    const icons = path.join(sourceDir, "assets/icons");
    for (const icon of fs.readdirSync(icons).filter((name) => /^QV.*\.ico$/.test(name))) {
      fs.copyFileSync(path.join(icons, icon), path.join(folder, "Pic", icon));
    }
    const mqtt = [["Broker", broker.mqttUrl], ["Commands", 1]];
    if (user) {
      fs.writeFileSync(path.join(folder, "mqtt-password"), password + "\n");
      mqtt.push(["User", user], ["Password file", "c:\\Quorvanta\\mqtt-password"]);
    }
    fs.writeFileSync(path.join(folder, "I-O.xls"), workbook(processName, mqtt, alarms, channels));
    prepare(folder);
    station.simulator = await Simulator.start();
    const control = path.join(station.drive, "control");
    const env = { ...process.env, QUORVANTA_DRIVE_C: station.drive, QUORVANTA_COM1: station.simulator.line,
      QUORVANTA_COM2: station.simulator.line, QUORVANTA_TEST_CONTROL: control };
    for (const name of ["QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"]) delete env[name];
    const args = headless ? ["--headless"] : ["-platform", "offscreen"];
    station.process = spawnChild(path.join(buildDir, "src/quorvanta"), args, { env, stdio: ["ignore", "ignore", "pipe"] });
    station.stderr = "";
    station.process.stderr.on("data", (chunk) => (station.stderr += chunk));
    if (!headless) {
      station.control = await waitFor(() => connectLocal(control), "the station's test control");
      station.controlLines = new LineReader(station.control);
      const answer = await station.ask("start");
      if (answer !== "ok") throw new Error(processName + ": start answered " + answer + "\n" + station.stderr);
    }
    return station;
  }
  async ask(command) {
    this.control.write(command + "\n");
    return (await this.controlLines.take("")).trim();
  }
  // The texts of the report's entries, in order.
  reportEntries() {
    const file = path.join(this.drive, "Quorvanta", this.processName + ".txt");
    if (!fs.existsSync(file)) return [];
    return fs.readFileSync(file, "utf8").split("\r\n").map((line) => line.split(" | ")).filter((f) => f.length >= 3 && f[0] !== "Date").map((f) => f.slice(2).join(" | "));
  }
  async stop() {
    if (this.control) this.control.destroy();
    await stopProcess(this.process);
    await this.simulator.stop();
    fs.rmSync(this.drive, { recursive: true, force: true });
  }
}

function connectLocal(socketPath) {
  return new Promise((resolve) => {
    if (!fs.existsSync(socketPath)) return resolve(null);
    const socket = net.connect(socketPath);
    socket.on("connect", () => resolve(socket));
    socket.on("error", () => resolve(null));
  });
}

// --- the browser -------------------------------------------------------------------------------

function chromiumPath() {
  if (process.env.QUORVANTA_CHROMIUM) return process.env.QUORVANTA_CHROMIUM;
  const found = findProgram(["chromium", "chromium-browser"], (process.env.PATH || "").split(":"));
  if (!found) throw new Error("no chromium on PATH (QUORVANTA_CHROMIUM names another)");
  return found;
}

async function launchBrowser() {
  const { chromium } = require("playwright-core");
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

module.exports = { Broker, Station, Simulator, launchBrowser, waitFor, freePort, noisePng, buildDir, sourceDir, CHANNELS };
