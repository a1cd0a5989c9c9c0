// The driver's promises to the tests that use it, kept against the real page:
// a click is one a person could make, so it waits for the control to take it
// and never reports a click the page swallowed.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { closingClick, Driver, ElementDisabled, makeHome, pageReady, resetPage } from "./lib/driver.mjs";
import { running, treeOf } from "./lib/processes.mjs";

// A button outside the app's own tree, where nothing the app draws covers
// it. It is disabled the way `how` says: natively, where the browser drops a
// click, or marked aria-disabled, where its own handler turns the click
// away as the wizard's Start button does. With `enableOnLook` it takes
// clicks once its state has been read that many times, so a click that does
// not wait for it lands while it is still disabled and is lost.
const PROBE_BUTTON = `
  const [name, how, enableOnLook] = arguments;
  document.getElementById("driver-probe")?.remove();
  const button = document.createElement("button");
  button.id = "driver-probe";
  button.textContent = name;
  button.style.cssText = "position: fixed; top: 40%; left: 40%; z-index: 2147483647; padding: 12px;";
  const own = Object.getOwnPropertyDescriptor(HTMLButtonElement.prototype, "disabled");
  const enable = () => (how === "native" ? own.set.call(button, false) : button.removeAttribute("aria-disabled"));
  if (how === "native") own.set.call(button, true);
  else button.setAttribute("aria-disabled", "true");
  let looks = 0;
  Object.defineProperty(button, "disabled", {
    get() {
      looks += 1;
      if (enableOnLook > 0 && looks >= enableOnLook) enable();
      return own.get.call(this);
    },
    set(value) {
      own.set.call(this, value);
    },
  });
  window.__driverProbe = { taken: 0, refused: 0 };
  button.addEventListener("click", () => {
    if (button.getAttribute("aria-disabled") === "true") window.__driverProbe.refused += 1;
    else window.__driverProbe.taken += 1;
  });
  document.body.append(button);
  return true;`;

describe("end-to-end driver", () => {
  let home;
  let driver;

  before(async () => {
    home = makeHome();
    driver = await Driver.start(home.env);
    await driver.newSession();
    await pageReady(driver);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  for (const how of ["native", "aria"]) {
    test(`a click on a button that is still disabled (${how}) waits until the button takes it`, async () => {
      await resetPage(driver, "/");
      await driver.execute(PROBE_BUTTON, ["Driver probe", how, 2]);
      await driver.clickRole("button", "Driver probe");
      assert.deepEqual(await driver.execute("return window.__driverProbe;"), { taken: 1, refused: 0 });
    });

    test(`a button that never takes the click (${how}) fails the click instead of losing it`, async () => {
      await resetPage(driver, "/");
      await driver.execute(PROBE_BUTTON, ["Driver probe", how, 0]);
      // The failure names the button and the hint that says what it waits for.
      await driver.execute(`const hint = document.createElement("p");
        hint.id = "driver-probe-hint";
        hint.textContent = "Wait for the list.";
        document.body.append(hint);
        [...document.querySelectorAll("button")].find((b) => b.textContent === "Driver probe").setAttribute("aria-describedby", hint.id);
        return true;`);
      await assert.rejects(
        driver.clickRole("button", "Driver probe", { timeout: 1000 }),
        (error) => error instanceof ElementDisabled && error.message.includes('"Driver probe (hint: Wait for the list.)"'),
      );
      assert.deepEqual(await driver.execute("return window.__driverProbe;"), { taken: 0, refused: 0 });
    });
  }

  test("a choice a list never offers fails with what the list did offer", async () => {
    await resetPage(driver, "/");
    await driver.execute(`document.getElementById("driver-list")?.remove();
      const box = document.createElement("div");
      box.id = "driver-list";
      box.style.cssText = "position: fixed; top: 30%; left: 30%; z-index: 2147483647;";
      box.innerHTML = '<button role="combobox" aria-expanded="false">Probe list</button><div role="listbox" hidden><div role="option">Alpha</div></div>';
      const [trigger, list] = box.children;
      trigger.onclick = () => { trigger.setAttribute("aria-expanded", "true"); list.hidden = false; };
      document.body.append(box);
      return true;`);
    await assert.rejects(driver.chooseOption("Probe list", "Beta", { timeout: 1500 }), (error) => error.message.includes("the page showed: options [Alpha]"));
  });

  test("a wait that runs out says what the page showed, or why that could not be read", async () => {
    await resetPage(driver, "/");
    const title = () => driver.execute("return document.title;");
    await assert.rejects(
      driver.waitFor(() => false, { timeout: 300, what: "the probe", explain: title }),
      (error) => error.message.startsWith("the probe not met in 300 ms (last: false; the page showed: Norvo Suite;"),
    );
    await assert.rejects(
      driver.waitFor(() => false, { timeout: 300, what: "the probe", explain: () => driver.execute("throw new Error('gone');") }),
      (error) => /the page showed: nothing readable \(.*gone/.test(error.message),
    );
  });

  // A host the driver could not close (its page had crashed, the driver
  // was gone) lived on, holding the test file's output open, and the file
  // never ended. Here the driver is killed, so nothing closes the host but
  // the session's end. The last test: the session cannot be taken up again.
  test("a host that outlives its driver ends with the session, with every process below it", async () => {
    const tree = treeOf(driver.sessionProcesses);
    assert.ok(tree.some((p) => readFileSync(`/proc/${p.pid}/cmdline`, "utf8").includes("WebKitWebProcess")), "the session's host runs its page");
    const gone = new Promise((resolve) => driver.child.once("exit", resolve));
    driver.child.kill("SIGKILL");
    await gone;
    assert.ok(tree.some(running), "the host outlived its driver");
    await driver.endSession();
    assert.deepEqual(tree.filter(running), []);
  });
});

describe("a click that closes the window", () => {
  // What WebDriver answers a click whose window went away while it was answered.
  const refused = (error, message = "") => Promise.reject(Object.assign(new Error(`${error}: ${message}`), { webdriver: { error, message } }));

  test("is taken when the window or the browser went away while it was answered, and fails otherwise", async () => {
    await closingClick(Promise.resolve(null));
    await closingClick(refused("no such window", "Window was closed"));
    await closingClick(refused("unknown error"));
    for (const click of [
      refused("unknown error", "Failed to evaluate the page's script"),
      refused("element click intercepted"),
      refused("no such element"),
      Promise.reject(new Error("fetch failed")),
    ]) {
      await assert.rejects(closingClick(click));
    }
  });
});
