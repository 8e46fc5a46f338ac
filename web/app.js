// The plant's page: every station under the topic root, read from the broker over MQTT on
// WebSockets. It only shows what the stations publish and passes commands in; the broker's users
// and ACL decide who may see and switch what.
"use strict";

(function () {
  const kChannels = 16;
  const kEventsShown = 100;
  // The largest MQTT packet the page takes: the broker drops a larger message to it rather than
  // stall every other behind it (a WebSockets client gets a large one slowly). The stations keep
  // what they publish for the page within it.
  const kMaxPacketBytes = 262144;
  // A command the station has not carried out by then is told as such.
  const kCommandPatienceMs = 5000;

  const params = new URLSearchParams(location.search);
  const root = params.get("root") || "quorvanta";
  const brokerUrl =
    params.get("broker") || (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/";

  const stations = new Map();
  let client = null;
  let login = null; // {user, password} once the broker took them
  let viewed = null; // the id of the station shown, or null for the overview
  let renderPending = false;

  const $ = (id) => document.getElementById(id);
  const decoder = new TextDecoder();

  function station(id) {
    let s = stations.get(id);
    if (!s) {
      s = {
        id,
        config: null,
        status: null,
        offlineSince: null,
        inputs: null, // {bits, quality}
        outputs: null, // the 16 bits of P/do, or null
        links: { input: null, output: null },
        events: [],
        seen: new Set(),
        pictures: new Map(), // id -> object URL
        pending: new Map(), // channel -> {on, timer}: a command sent, until P/do shows it done
        commandNote: null, // {channel, text}: a command not carried out
        alarms: new Map(), // channel -> P/alarm/N
      };
      stations.set(id, s);
    }
    return s;
  }

  function parseJson(bytes) {
    if (bytes.length > kMaxPacketBytes) return null;
    try {
      return JSON.parse(decoder.decode(bytes));
    } catch (e) {
      return null;
    }
  }

  // --- what a message holds -------------------------------------------------------------------
  // Every field is taken from a message through these: one of another type than expected is
  // missing (null), so that no payload, whoever published it, breaks the page or another station.

  const isRecord = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
  const own = (object, key) => (isRecord(object) && Object.hasOwn(object, key) ? object[key] : undefined);
  const take = {
    string: (object, key) => (typeof own(object, key) === "string" ? own(object, key) : null),
    number: (object, key) => (Number.isFinite(own(object, key)) ? own(object, key) : null),
    boolean: (object, key) => (typeof own(object, key) === "boolean" ? own(object, key) : null),
    array: (object, key) => (Array.isArray(own(object, key)) ? own(object, key) : []),
    record: (object, key) => (isRecord(own(object, key)) ? own(object, key) : null),
  };
  // The n-th element of an array, when it is a string.
  const stringAt = (array, n) => (typeof array[n] === "string" ? array[n] : null);

  function bitsOf(word) {
    if (typeof word !== "string" || !/^[0-9A-Fa-f]{1,4}$/.test(word)) return null;
    const value = parseInt(word, 16);
    const bits = [];
    for (let i = 0; i < kChannels; ++i) bits.push((value >> i) & 1);
    return bits;
  }

  const kNoChannel = Object.freeze({ text: false, texts: [null, null], picture: false, pictures: [null, null], control: null, caption: null });

  // P/config: the process name, whether commands are taken and the 16 channels.
  function readConfig(json) {
    if (!isRecord(json)) return null;
    const given = take.array(json, "channels");
    const channels = Array.from({ length: kChannels }, (_, n) => {
      const channel = isRecord(given[n]) ? given[n] : null;
      if (!channel) return kNoChannel;
      const texts = take.array(channel, "texts");
      const pictures = take.array(channel, "pictures");
      return {
        text: take.boolean(channel, "text") === true,
        texts: [stringAt(texts, 0), stringAt(texts, 1)],
        picture: take.boolean(channel, "picture") === true,
        pictures: [stringAt(pictures, 0), stringAt(pictures, 1)],
        control: take.string(channel, "control"),
        caption: take.string(channel, "caption"),
      };
    });
    return { process: take.string(json, "process"), commands: take.boolean(json, "commands") === true, channels };
  }

  // P/di and P/do: the word's bits (null while unknown) and its quality.
  function readWord(json) {
    return { bits: bitsOf(own(json, "word")), quality: take.string(json, "quality") };
  }

  // P/link/input and P/link/output; null (unknown) without a boolean "ok".
  function readLink(json) {
    const ok = take.boolean(json, "ok");
    return ok === null ? null : { ok, text: take.string(json, "text") };
  }

  // One event of P/events or P/recent; null without a seq.
  function readEvent(json) {
    const seq = take.number(json, "seq");
    if (seq === null) return null;
    return { seq, stream: take.string(json, "stream") || "", time: take.string(json, "time"), text: take.string(json, "text") || "", by: take.string(json, "by") || "" };
  }

  // P/alarm/N; null for a state the page does not know.
  function readAlarm(json) {
    const state = take.string(json, "state");
    if (!kAlarmWords.has(state)) return null;
    return {
      state,
      priority: take.number(json, "priority"),
      since: take.string(json, "since"),
      by: take.string(json, "by"),
      shelvedUntil: take.string(json, "shelved_until"),
    };
  }

  function addEvents(s, list) {
    let added = false;
    for (const event of list) {
      if (!event) continue;
      const key = event.stream + "/" + event.seq;
      if (s.seen.has(key)) continue;
      s.seen.add(key);
      s.events.push(event);
      added = true;
    }
    if (!added) return;
    // Newest first; within one stream seq decides, across streams the time.
    s.events.sort((a, b) => {
      if (a.stream === b.stream) return b.seq - a.seq;
      return (b.time || "").localeCompare(a.time || "");
    });
    for (const old of s.events.splice(kEventsShown)) s.seen.delete(old.stream + "/" + old.seq);
  }

  function onMessage(topic, bytes) {
    if (!topic.startsWith(root + "/")) return;
    const rest = topic.slice(root.length + 1);
    const slash = rest.indexOf("/");
    if (slash <= 0) return;
    const id = rest.slice(0, slash);
    const what = rest.slice(slash + 1);
    if (what.startsWith("picture/")) {
      const s = stations.get(id);
      if (s) setPicture(s, what.slice("picture/".length), bytes);
      return;
    }
    if (bytes.length === 0 && !stations.has(id)) return; // a cleared topic of a station never seen
    const s = station(id);
    const alarm = /^alarm\/(\d{1,2})$/.exec(what);
    if (alarm) {
      const channel = Number(alarm[1]);
      const payload = readAlarm(parseJson(bytes));
      if (channel < kChannels && payload) s.alarms.set(channel, payload);
      else s.alarms.delete(channel);
      scheduleRender();
      return;
    }
    switch (what) {
      case "status": {
        const text = decoder.decode(bytes);
        if (text === "offline" && s.status === "online") s.offlineSince = new Date();
        if (text === "online") s.offlineSince = null;
        s.status = text === "online" ? "online" : text === "offline" ? "offline" : s.status;
        break;
      }
      case "config":
        s.config = readConfig(parseJson(bytes));
        if (viewed === id) subscribePictures(s);
        break;
      case "di":
        s.inputs = readWord(parseJson(bytes));
        break;
      case "do":
        s.outputs = readWord(parseJson(bytes)).bits;
        settleCommands(s);
        break;
      case "link/input":
      case "link/output":
        s.links[what.slice(5)] = readLink(parseJson(bytes));
        break;
      case "recent": {
        const list = parseJson(bytes);
        if (Array.isArray(list)) addEvents(s, list.map(readEvent));
        break;
      }
      case "events":
        addEvents(s, [readEvent(parseJson(bytes))]);
        break;
      default:
        return;
    }
    scheduleRender();
  }

  function setPicture(s, pictureId, bytes) {
    const old = s.pictures.get(pictureId);
    if (old) URL.revokeObjectURL(old);
    s.pictures.delete(pictureId);
    if (bytes.length > 0) {
      s.pictures.set(pictureId, URL.createObjectURL(new Blob([bytes], { type: "image/png" })));
    }
    scheduleRender();
  }

  function pictureTopics(s) {
    return root + "/" + s.id + "/picture/+";
  }

  function subscribePictures(s) {
    if (client && s.config) client.subscribe(pictureTopics(s), { qos: 1 });
  }

  // --- the connection -------------------------------------------------------------------------

  function connect(credentials) {
    if (client) client.end(true);
    const options = {
      protocolVersion: 5,
      reconnectPeriod: 2000,
      connectTimeout: 10000,
      clean: true,
      properties: { maximumPacketSize: kMaxPacketBytes },
    };
    if (credentials) {
      options.username = credentials.user;
      options.password = credentials.password;
    }
    showConnection("Connecting to " + brokerUrl + "…", false);
    const c = mqtt.connect(brokerUrl, options);
    client = c;
    c.on("connect", () => {
      if (c !== client) return;
      login = credentials;
      if (login) $("login-note").textContent = "";
      showLogin();
      showConnection("Connected to " + brokerUrl + (login ? " as " + login.user : " (read-only)"), false);
      const suffixes = ["status", "config", "di", "do", "link/+", "recent", "events", "alarm/+"];
      c.subscribe(suffixes.map((suffix) => root + "/+/" + suffix), { qos: 1 });
      if (viewed && stations.has(viewed)) subscribePictures(stations.get(viewed));
    });
    c.on("message", (topic, payload) => {
      if (c === client) onMessage(topic, payload);
    });
    c.on("close", () => {
      if (c === client) showConnection("Not connected to " + brokerUrl + "; trying again", true);
    });
    c.on("error", (error) => {
      if (c !== client) return;
      const refused = error && (error.code === 4 || error.code === 5 || error.code === 134 || error.code === 135);
      if (refused && credentials) {
        $("login-note").textContent = "Login refused for " + credentials.user + ": " + error.message;
        connect(null);
      } else {
        showConnection("Broker " + brokerUrl + ": " + (error && error.message ? error.message : "error"), true);
      }
    });
  }

  function showConnection(text, down) {
    const element = $("connection");
    element.textContent = text;
    element.classList.toggle("down", down);
  }

  function showLogin() {
    $("login").hidden = !!login;
    $("session").hidden = !login;
    $("who").textContent = login ? "Logged in as " + login.user : "";
    scheduleRender();
  }

  // --- rendering ------------------------------------------------------------------------------

  function scheduleRender() {
    if (renderPending) return;
    renderPending = true;
    requestAnimationFrame(() => {
      renderPending = false;
      render();
    });
  }

  function el(tag, attributes, text) {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) element.setAttribute(name, value);
    if (text !== undefined) element.textContent = text;
    return element;
  }

  function processName(s) {
    return (s.config && s.config.process) || s.id;
  }

  function channelsOf(s) {
    return s.config ? s.config.channels : Array(kChannels).fill(kNoChannel);
  }

  function inputBits(s) {
    return s.inputs ? s.inputs.bits : null;
  }

  function quality(s) {
    const q = s.inputs && s.inputs.quality;
    return q === "good" || q === "stale" ? q : "unknown";
  }

  function linkText(link) {
    if (!link) return "unknown";
    return link.ok ? "OK" : link.text || "failing";
  }

  // A Date, or a time as the stations write it (ISO 8601); empty for none.
  function localTime(value) {
    if (value === null || value === undefined) return "";
    const date = value instanceof Date ? value : new Date(value);
    if (isNaN(date)) return String(value);
    const pad = (n) => String(n).padStart(2, "0");
    return (
      date.getFullYear() + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate()) + " " +
      pad(date.getHours()) + ":" + pad(date.getMinutes()) + ":" + pad(date.getSeconds())
    );
  }

  function statusText(s) {
    if (s.status === "online") return "online";
    if (s.status === "offline") return s.offlineSince ? "offline since " + localTime(s.offlineSince) : "offline";
    return "no status yet";
  }

  // The station the address names, or null for the overview (and for a name that does not decode).
  function routedStation() {
    const route = /^#station=(.+)$/.exec(location.hash);
    try {
      return route ? decodeURIComponent(route[1]) : null;
    } catch (e) {
      return null;
    }
  }

  function render() {
    const wanted = routedStation();
    if (wanted !== viewed) {
      if (client && viewed && stations.has(viewed)) client.unsubscribe(pictureTopics(stations.get(viewed)));
      viewed = wanted;
      if (viewed) subscribePictures(station(viewed));
    }
    renderAlarmList(viewed ? [station(viewed)] : [...stations.values()]);
    $("overview").hidden = !!viewed;
    $("station").hidden = !viewed;
    if (viewed) renderStation(station(viewed));
    else renderOverview();
  }

  function renderOverview() {
    document.title = "Quorvanta plant";
    const list = [...stations.values()].sort((a, b) => processName(a).localeCompare(processName(b)));
    $("nostations").hidden = list.length > 0;
    const cards = $("cards");
    cards.replaceChildren(
      ...list.map((s) => {
        const card = el("li", { class: "card", "data-station": s.id, "data-status": s.status === "online" ? "online" : "offline" });
        const link = el("a", { href: "#station=" + encodeURIComponent(s.id) });
        link.append(el("h2", {}, processName(s)));
        link.append(el("p", { class: "state-" + (s.status === "online" ? "online" : "offline") }, statusText(s)));
        const q = quality(s);
        link.append(el("p", { class: "quality-" + q }, "Inputs: " + q));
        const input = el("p", { class: s.links.input && !s.links.input.ok ? "link-bad" : "" }, "Input module: " + linkText(s.links.input));
        const output = el("p", { class: s.links.output && !s.links.output.ok ? "link-bad" : "" }, "Output module: " + linkText(s.links.output));
        link.append(input, output);
        const last = s.events[0];
        link.append(el("p", { class: "muted" }, last ? localTime(last.time) + " " + last.text : "No event yet"));
        card.append(link);
        return card;
      })
    );
  }

  function renderStation(s) {
    const name = processName(s);
    document.title = name + " — Quorvanta";
    $("station-name").textContent = name;
    const q = quality(s);
    $("station-status").textContent =
      statusText(s) + " · inputs " + q + " · input module " + linkText(s.links.input) +
      " · output module " + linkText(s.links.output);
    const inputs = inputBits(s);
    const outputs = s.outputs;
    const channels = channelsOf(s);
    renderTiles(s, channels, inputs, q === "stale");
    renderTileAlarms(s);
    renderOutputs(channels, outputs);
    renderCommands(s, channels, outputs);
    renderEvents(s);
  }

  function renderTiles(s, channels, inputs, stale) {
    const tiles = $("tiles");
    if (tiles.children.length !== kChannels) {
      tiles.replaceChildren();
      for (let n = 0; n < kChannels; ++n) {
        const tile = el("div", { class: "tile", "data-channel": String(n), role: "group" });
        const picture = el("div", { class: "picture" });
        const img = el("img", { alt: "" });
        img.hidden = true;
        picture.append(img);
        tile.append(picture, el("p", { class: "text" }));
        tiles.append(tile);
      }
    }
    for (let n = 0; n < kChannels; ++n) {
      const tile = tiles.children[n];
      const channel = channels[n];
      const state = inputs ? inputs[n] : null;
      tile.setAttribute("data-state", state === null ? "unknown" : String(state));
      tile.classList.toggle("stale", stale && state !== null);
      // As the window: nothing before the first good word, then the state's text and picture.
      const text = state !== null && channel.text ? channel.texts[state] || "" : "";
      const textElement = tile.querySelector(".text");
      if (textElement.textContent !== text) textElement.textContent = text;
      const pictureId = state !== null && channel.picture ? channel.pictures[state] : null;
      const url = pictureId ? s.pictures.get(pictureId) : undefined;
      const img = tile.querySelector("img");
      if (url) {
        if (img.getAttribute("src") !== url) img.setAttribute("src", url);
        img.setAttribute("data-picture", pictureId);
        img.alt = text || channel.caption || "";
        img.hidden = false;
      } else {
        img.removeAttribute("src");
        img.removeAttribute("data-picture");
        img.hidden = true;
      }
      tile.setAttribute("aria-label", (channel.caption || "Channel " + n) + ": " + (text || (state === null ? "unknown" : "state " + state)));
    }
  }

  // --- alarms ---------------------------------------------------------------------------------

  const kAlarmWords = new Map([
    ["unacked", "alarm, not acknowledged"],
    ["acked", "alarm, acknowledged"],
    ["rtn-unacked", "back to normal, not acknowledged"],
    ["shelved", "shelved"],
    ["normal", "normal"],
  ]);

  // The channel's text for its alarm state: the state it stands in while active, the other one
  // once it is back to normal.
  function alarmText(s, n, alarm) {
    const channel = channelsOf(s)[n];
    const inputs = inputBits(s);
    if (channel.text && inputs) {
      const alarmState = alarm.state === "rtn-unacked" ? 1 - inputs[n] : inputs[n];
      const text = channel.texts[alarmState] || "";
      if (text.trim()) return text;
    }
    return "Channel " + n;
  }

  const priorityText = (alarm) => (alarm.priority === null ? "unknown" : String(alarm.priority));

  function alarmTip(s, n, alarm) {
    const parts = [alarmText(s, n, alarm) + ": " + kAlarmWords.get(alarm.state), "priority " + priorityText(alarm)];
    if (alarm.since) parts.push("since " + localTime(alarm.since));
    if (alarm.shelvedUntil) parts.push("until " + localTime(alarm.shelvedUntil));
    if (alarm.by) parts.push("by " + alarm.by);
    return parts.join(", ");
  }

  function renderTileAlarms(s) {
    const tiles = $("tiles");
    for (let n = 0; n < kChannels; ++n) {
      const tile = tiles.children[n];
      const alarm = s.alarms.get(n);
      if (alarm) {
        tile.setAttribute("data-alarm", alarm.state);
        tile.setAttribute("data-priority", priorityText(alarm));
        tile.title = alarmTip(s, n, alarm);
      } else {
        tile.removeAttribute("data-alarm");
        tile.removeAttribute("data-priority");
        tile.removeAttribute("title");
      }
    }
  }

  // Every alarm that is active or not yet acknowledged, highest priority first, then the newest.
  function renderAlarmList(list) {
    const rows = [];
    for (const s of list) {
      for (const [n, alarm] of s.alarms) {
        if (["unacked", "acked", "rtn-unacked"].includes(alarm.state)) rows.push({ s, n, alarm });
      }
    }
    // An alarm of unknown priority is still listed, after those whose priority is known.
    const rank = (alarm) => (alarm.priority === null ? Infinity : alarm.priority);
    rows.sort((a, b) => rank(a.alarm) - rank(b.alarm) || (b.alarm.since || "").localeCompare(a.alarm.since || ""));
    $("alarm-list").hidden = rows.length === 0;
    $("alarms").replaceChildren(
      ...rows.map(({ s, n, alarm }) => {
        const row = el("tr", { "data-alarm-row": s.id + "/" + n, "data-alarm": alarm.state, "data-priority": priorityText(alarm) });
        row.append(
          el("td", {}, processName(s)),
          el("td", {}, String(n)),
          el("td", {}, alarmText(s, n, alarm)),
          el("td", {}, priorityText(alarm)),
          el("td", {}, localTime(alarm.since)),
          el("td", {}, kAlarmWords.get(alarm.state))
        );
        const actions = el("td");
        if (login && s.config && s.config.commands) {
          if (alarm.state !== "acked") {
            const ack = el("button", { type: "button", "data-ack": String(n) }, "Acknowledge");
            ack.addEventListener("click", () => sendAlarmCommand(s, n, "ack", "1"));
            actions.append(ack);
          }
          const shelve = el("button", { type: "button", "data-shelve": String(n) }, "Shelve 1 h");
          shelve.addEventListener("click", () => sendAlarmCommand(s, n, "shelve", "3600"));
          actions.append(shelve);
        }
        row.append(actions);
        return row;
      })
    );
  }

  function sendAlarmCommand(s, channel, action, payload) {
    if (!client || !login) return;
    const topic = root + "/" + s.id + "/op/" + login.user + "/alarm/" + channel + "/" + action;
    client.publish(topic, payload, { qos: 1, retain: false }, (error) => {
      if (error) $("alarm-note").textContent = "The broker refused " + topic + ": " + (error.message || error);
    });
  }

  function renderOutputs(channels, outputs) {
    const list = $("outputs");
    list.replaceChildren(
      ...Array.from({ length: kChannels }, (_, n) => {
        const caption = channels[n].caption || "Output " + n;
        const state = outputs ? outputs[n] : null;
        const item = el("li", { "data-output": String(n) }, caption + (state === null ? ": unknown" : state ? ": on" : ": off"));
        if (state !== null) item.setAttribute("data-state", String(state));
        return item;
      })
    );
  }

  function renderCommands(s, channels, outputs) {
    const accepts = !!(s.config && s.config.commands);
    const manual = channels.map((c, n) => (c.control === "manual" ? n : -1)).filter((n) => n >= 0);
    const box = $("commands");
    box.hidden = manual.length === 0;
    $("command-note").textContent = !accepts
      ? "This station takes no commands from the plant link."
      : !login
        ? "Log in to switch the manual outputs."
        : s.commandNote
          ? s.commandNote.text
          : "";
    const buttons = $("command-buttons");
    if (!accepts || !login || !outputs) {
      buttons.replaceChildren();
      return;
    }
    buttons.replaceChildren(
      ...manual.map((n) => {
        const on = outputs[n] === 1;
        // As the window's button: what a click will do.
        const label = commandLabel(channels, n, !on);
        const button = el("button", { type: "button", "data-command": String(n), "aria-pressed": String(on) }, label);
        if (s.pending.has(n)) button.setAttribute("aria-busy", "true");
        button.addEventListener("click", () => sendCommand(s, n, !on, label));
        return button;
      })
    );
  }

  function commandLabel(channels, n, on) {
    return (channels[n].caption || "Output " + n) + (on ? " On" : " Off");
  }

  // A command is done when P/do shows its output switched. A station that does not switch it (it
  // would change nothing, or the station does not answer) leaves the button busy only so long.
  function sendCommand(s, channel, on, label) {
    if (!client || !login) return;
    const topic = root + "/" + s.id + "/op/" + login.user + "/do/" + channel + "/set";
    endCommand(s, channel);
    s.commandNote = null;
    const timer = setTimeout(() => {
      endCommand(s, channel);
      s.commandNote = {
        channel,
        state: s.outputs ? s.outputs[channel] : null,
        text: label + " was not carried out: output " + channel + " did not change within " + kCommandPatienceMs / 1000 + " s.",
      };
      scheduleRender();
    }, kCommandPatienceMs);
    s.pending.set(channel, { on, timer });
    client.publish(topic, on ? "1" : "0", { qos: 1, retain: false }, (error) => {
      if (!error) return;
      endCommand(s, channel);
      s.commandNote = { channel, text: "The broker refused the command on " + topic + ": " + (error.message || error) };
      scheduleRender();
    });
    scheduleRender();
  }

  function endCommand(s, channel) {
    const pending = s.pending.get(channel);
    if (pending) clearTimeout(pending.timer);
    s.pending.delete(channel);
  }

  // After P/do: commands whose output now stands as asked are done; a note about an output that
  // has changed since no longer holds.
  function settleCommands(s) {
    if (!s.outputs) return;
    for (const [channel, pending] of s.pending) {
      if (s.outputs[channel] === (pending.on ? 1 : 0)) endCommand(s, channel);
    }
    const note = s.commandNote;
    if (note && note.state !== undefined && s.outputs[note.channel] !== note.state) s.commandNote = null;
  }

  function renderEvents(s) {
    $("events").replaceChildren(
      ...s.events.map((event) => {
        const row = el("tr", { "data-seq": String(event.seq) });
        row.append(el("td", {}, localTime(event.time)), el("td", {}, event.text), el("td", {}, event.by));
        return row;
      })
    );
  }

  // --- start ----------------------------------------------------------------------------------

  $("login").addEventListener("submit", (event) => {
    event.preventDefault();
    const form = event.target;
    if (/[/+#]/.test(form.elements.user.value)) {
      $("login-note").textContent = "A user name with /, + or # cannot name its command topics.";
      return;
    }
    connect({ user: form.elements.user.value, password: form.elements.password.value });
    form.elements.password.value = "";
  });
  $("logout").addEventListener("click", () => {
    login = null;
    connect(null);
    showLogin();
  });
  window.addEventListener("hashchange", scheduleRender);
  connect(null);
  render();
})();
