// Steps the catalog's end-to-end tests share: waiting for the page and its
// test hooks, pressing buttons and tabs by their text, reading the page, and
// answering the folder dialog.
import { pageReady } from "./driver.mjs";

export async function hooksReady(driver) {
  await pageReady(driver);
  await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__"), { what: "test hooks" });
}

export function bodyText(driver) {
  return driver.execute("return document.body.innerText");
}

export async function waitForText(driver, text, options = {}) {
  try {
    return await driver.waitFor(async () => (await bodyText(driver)).includes(text), { what: `text "${text}"`, ...options });
  } catch (error) {
    // The page as it stood says more than the timeout does.
    throw new Error(`${error.message}\n--- page text ---\n${await bodyText(driver).catch(() => "(unreadable)")}`);
  }
}

/** An enabled button whose text is `text`. */
export async function button(driver, text, options = {}) {
  return driver.waitFor(
    () => driver.request("POST", driver.sessionRoute("/element"), { using: "xpath", value: `//button[normalize-space()='${text}' and not(@disabled)]` }),
    { what: `button ${text}`, ...options },
  );
}

export async function pressButton(driver, text, options = {}) {
  await driver.clickElement(await button(driver, text, options));
}

/** A tab whose label starts with `label` (its count follows). */
export async function chooseTab(driver, label) {
  const tab = await driver.waitFor(
    () => driver.request("POST", driver.sessionRoute("/element"), { using: "xpath", value: `//button[@role='tab'][starts-with(normalize-space(), '${label}')]` }),
    { what: `tab ${label}` },
  );
  await driver.clickElement(tab);
}

export function answerNextFolderDialog(driver, paths) {
  return driver.execute("window.__NORVO_TEST__.answerNextOpenDialog(arguments[0]); return true;", [paths]);
}

/** Moves the page to `route` the way its own links do, without loading it again. */
export async function goInApp(driver, route) {
  await driver.execute("window.history.pushState({}, '', arguments[0]); window.dispatchEvent(new PopStateEvent('popstate')); return true;", [route]);
}

/** Sets the Discover detector checkboxes whose names are given. */
export async function setDetectors(driver, wanted) {
  return driver.execute(
    `const wanted = arguments[0];
     const labels = [...document.querySelectorAll("label")].filter((label) => label.querySelector("input[type=checkbox]"));
     const found = {};
     for (const label of labels) {
       const name = label.querySelector("span.font-medium")?.firstChild?.textContent?.trim();
       if (!name || !(name in wanted)) continue;
       const input = label.querySelector("input");
       if (input.checked !== wanted[name]) input.click();
       found[name] = true;
     }
     return Object.keys(wanted).filter((name) => !found[name]);`,
    [wanted],
  );
}
