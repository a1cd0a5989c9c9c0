// Exercises the bridge from the page and reports every check to the host.
(async function () {
  const results = [];
  const list = document.getElementById("results");
  function record(name, ok, detail) {
    results.push({ name, ok: !!ok, detail: detail === undefined ? null : String(detail) });
    const item = document.createElement("li");
    item.className = ok ? "pass" : "fail";
    item.textContent = (ok ? "PASS " : "FAIL ") + name + (detail === undefined ? "" : " — " + detail);
    list.appendChild(item);
  }
  async function check(name, fn) {
    try {
      const outcome = await fn();
      record(name, outcome === true, outcome === true ? undefined : JSON.stringify(outcome));
    } catch (error) {
      record(name, false, error && error.stack ? error.stack : error);
    }
  }
  async function rejection(promise) {
    try {
      await promise;
      return "resolved";
    } catch (error) {
      return error;
    }
  }
  const shell = window.__WEBSHELL__;
  if (shell && (await shell.invoke("demo_mode")) === "close-test") {
    // A page that reviews close requests keeps the window open while it
    // answers; once it hangs, a second request must close the window anyway.
    let seen;
    const closeSeen = new Promise((r) => (seen = r));
    await shell.event.listen("window-close-requested", () => seen(), { target: "main" });
    await shell.invoke("plugin:window|close");
    await closeSeen;
    await shell.invoke("demo_close_seen");
    shell.invoke("demo_close_while_busy");
    for (;;) {}
  }
  if (!shell) {
    record("bridge present", false);
  } else {
    // Second launches are reported back to the host as the page sees them.
    await shell.event.listen("demo-second", (e) => shell.invoke("demo_second_seen", { payload: e.payload }));
  }

  await check("bridge frozen and key hidden", () =>
    Object.isFrozen(shell) && !JSON.stringify(Object.keys(window)).includes("KEY"));
  await check("inline script without digest blocked", () => window.inlineRan === undefined);
  await check("secure context", () => window.isSecureContext && typeof crypto.randomUUID() === "string");
  await check("granted call resolves", async () => {
    const answer = await shell.invoke("demo_ping", { n: 41 });
    return answer.pong === 42 || answer;
  });
  await check("ungranted call rejects", async () => {
    const error = await rejection(shell.invoke("demo_secret", {}));
    return (typeof error === "string" && error.includes("not allowed")) || error;
  });
  await check("unknown command rejects", async () => {
    const error = await rejection(shell.invoke("demo_missing"));
    return (typeof error === "string" && error.includes("not found")) || error;
  });
  await check("argument error rejects", async () => {
    const error = await rejection(shell.invoke("demo_ping", { n: "x" }));
    return (typeof error === "string" && error.includes("`n`") && error.includes("demo_ping")) || error;
  });
  await check("raw bytes both ways", async () => {
    const answer = await shell.invoke("demo_bytes", new Uint8Array([1, 2, 3, 250]));
    return (answer instanceof ArrayBuffer && new Uint8Array(answer).join() === "250,3,2,1") || String(answer);
  });
  await check("bytes answer a call with JSON arguments", async () => {
    const sizes = [0, 1, 2, 3, 4, 5, 300];
    for (const size of sizes) {
      const bytes = Array.from({ length: size }, (_, i) => (i * 83 + 250) % 256);
      const answer = await shell.invoke("demo_bytes_of", { bytes });
      if (!(answer instanceof ArrayBuffer) || new Uint8Array(answer).join() !== bytes.join()) {
        return { size, answer: String(answer) };
      }
    }
    return true;
  });
  await check("a call with headers of its own is answered", async () => {
    const answer = await shell.invoke("demo_ping", { n: 1 }, { headers: { "X-Demo": "1" } });
    return answer.pong === 2 || answer;
  });
  await check("what a command sends before answering arrives first", async () => {
    const events = [];
    const messages = [];
    const unlisten = await shell.event.listen("demo-before-answer", (e) => events.push(e.payload));
    const late = [];
    for (let n = 1; n <= 50; n++) {
      // A channel numbers its messages from its first use by a command.
      const channel = new shell.Channel();
      channel.onmessage = (m) => messages.push(m);
      const answer = await shell.invoke("demo_send_then_answer", { n, onEvent: channel });
      if (answer !== n || !events.includes(n) || !messages.includes(n)) {
        late.push({ n, answer, event: events.includes(n), message: messages.includes(n) });
      }
    }
    await unlisten();
    return late.length === 0 || { late };
  });
  await check("a forged script message is refused", async () => {
    const post = (message) => window.webkit.messageHandlers.webshellInvoke.postMessage(message);
    const noKey = "the call does not carry this launch's invoke key";
    const replies = [
      await post("0".repeat(64) + "\ndemo_ping\n{}"),
      await post("demo_ping"),
      await post({ cmd: "demo_ping" }),
    ];
    return replies.every((r) => r === "0" + JSON.stringify(noKey)) || replies;
  });
  await check("event round trip", async () => {
    let resolveEvent;
    const got = new Promise((r) => (resolveEvent = r));
    const unlisten = await shell.event.listen("demo-evt", (e) => resolveEvent(e));
    await shell.event.emit("demo-evt", { a: 1, text: "line\u2028sep </script>" });
    const e = await got;
    await unlisten();
    return (e.event === "demo-evt" && e.payload.a === 1 && e.payload.text === "line\u2028sep </script>") || e;
  });
  await check("channel keeps order and host emits from a thread", async () => {
    const channel = new shell.Channel();
    const seen = [];
    let hostEvent;
    const hostEventSeen = new Promise((r) => (hostEvent = r));
    const unlisten = await shell.event.listen("demo-host", (e) => hostEvent(e.payload));
    let done;
    const finished = new Promise((r) => (done = r));
    channel.onmessage = (m) => {
      seen.push(m);
      if (seen.length === 200) done();
    };
    await shell.invoke("demo_stream", { onEvent: channel, count: 200 });
    await finished;
    const payload = await hostEventSeen;
    await unlisten();
    return (seen.every((m, i) => m === i) && payload === "from a worker") || seen.slice(0, 10);
  });
  await check("custom scheme answers from a worker", async () => {
    const response = await fetch("demo://localhost/hello");
    const text = await response.text();
    return text === "scheme ok: /hello" || text;
  });
  await check("app plugin", async () => {
    const version = await shell.invoke("plugin:app|version");
    const shellVersion = await shell.invoke("plugin:app|shell_version");
    return (version === "1.2.3" && typeof shellVersion === "string") || version;
  });
  await check("path plugin", async () => {
    const dir = await shell.invoke("plugin:path|resolve_directory", { directory: "appData", path: "x" });
    return dir.endsWith("/org.norvo.WebshellDemo/x") || dir;
  });
  await check("window plugin", async () => {
    const size = await shell.invoke("plugin:window|outer_size");
    const monitor = await shell.invoke("plugin:window|current_monitor");
    return (size.width > 0 && monitor && monitor.workArea.size.width > 0) || { size, monitor };
  });
  await check("open dialog answers the chosen files", async () => {
    const plan = await shell.invoke("demo_dialog_plan", { respond: "accept" });
    const chosen = await shell.invoke("plugin:dialog|open", {
      title: "Select source files",
      multiple: true,
      defaultPath: plan.folder,
      filters: [{ name: "Audio", extensions: ["MP3", "flac"] }],
    });
    return JSON.stringify(chosen) === JSON.stringify([plan.folder + "/song.mp3"]) || chosen;
  });
  await check("save dialog answers null when cancelled", async () => {
    const plan = await shell.invoke("demo_dialog_plan", { respond: "cancel" });
    const chosen = await shell.invoke("plugin:dialog|save", { defaultPath: plan.folder + "/report.txt" });
    return chosen === null || chosen;
  });
  await check("foreign navigation blocked", async () => {
    window.location.href = "https://example.org/";
    await new Promise((r) => setTimeout(r, 300));
    return window.location.origin === "app://localhost" || window.location.href;
  });
  const counter = Number(localStorage.getItem("demo-counter") || "0") + 1;
  localStorage.setItem("demo-counter", String(counter));
  record("local storage counter", true, counter);

  await shell.invoke("demo_report", { results, counter });
})();
