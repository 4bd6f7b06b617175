// The settings page in a real engine, with a scripted channel.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { launchBrowser, servedPages, startServer } from "./harness.mjs";

const IPC_GLOBAL = "__ORVALIS_IPC__";

// The record's defaults, from the file the host's record is built from.
const DEFAULTS = Object.fromEntries(
  JSON.parse(
    readFileSync(new URL("../../src/lib/store/settings_record.json", import.meta.url), "utf8"),
  ),
);

// What the form shows for DEFAULTS: switches, times, and the text of the
// chosen item of each list (null when none is chosen).
const SHOWN_DEFAULTS = {
  iniciar_com_windows: false,
  minimizar_bandeja: true,
  bloquear_retorno: false,
  som_alarme: true,
  silencio_inicio: "",
  silencio_fim: "",
  pagina_inicial: "Grade",
  zoom: "100%",
};

const STATUS = {
  saving: "Salvando…",
  saved: "Configurações salvas.",
  saveFailed: "Não foi possível salvar.",
  restored: "Padrões restaurados.",
  restoreFailed: "Não foi possível restaurar.",
  clearing: "Limpando sessão…",
  cleared: "Dados de sessão apagados. Você precisará entrar de novo.",
  clearFailed: "Não foi possível limpar a sessão.",
};

// The channel's stand-in: each command answers from the page load's script,
// a map of command -> {value} | {reject} | {held: true}; every call is
// recorded in window.__calls. A held call waits in window.__held until the
// test settles it with an outcome of its choice, in any order. The script
// sits in the tab's session storage, which outlives the next navigation, so
// one tab serves a whole table of cases.
function channel(globalName) {
  const script = JSON.parse(sessionStorage.getItem("channel") ?? "{}");
  window.__calls = [];
  window.__held = [];
  window[globalName] = {
    invoke(cmd, args) {
      window.__calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      const step = script[cmd] ?? { value: null };
      return new Promise((resolve, reject) => {
        const settle = (outcome) =>
          "reject" in outcome ? reject(outcome.reject) : resolve(outcome.value);
        if (step.held) window.__held.push({ cmd, settle });
        else settle(step);
      });
    },
  };
}

describe("settings page", () => {
  let browser;
  let server;

  before(async () => {
    server = await startServer(servedPages(), { "/blank.html": ["text/html", ""] });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  // A tab of the settings window's inner size.
  async function newTab(options = {}) {
    const context = await browser.newContext({ viewport: { width: 560, height: 660 }, ...options });
    const tab = await context.newPage();
    tab.errors = [];
    tab.on("pageerror", (error) => tab.errors.push(String(error)));
    await tab.addInitScript(channel, IPC_GLOBAL);
    return tab;
  }

  // Loads the page afresh with a channel that answers from `script`, and
  // waits until the loaded record is on the form (unless get_settings is held).
  async function load(tab, script) {
    await tab.goto(`${server.origin}/blank.html`);
    await tab.evaluate((script) => sessionStorage.setItem("channel", JSON.stringify(script)), script);
    tab.errors.length = 0;
    await tab.goto(`${server.origin}/settings.html`);
    await tab.waitForFunction(() => window.__calls.some((c) => c.cmd === "get_settings"));
    await idle(tab);
    return tab;
  }

  async function open(script, options) {
    return load(await newTab(options), script);
  }

  // Lets every answer already given reach the page.
  const idle = (tab) => tab.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));

  // Settles the held call at `index` (counted among the calls still held).
  async function settle(tab, index, outcome) {
    await tab.waitForFunction((index) => window.__held.length > index, index);
    await tab.evaluate(
      ([index, outcome]) => window.__held.splice(index, 1)[0].settle(outcome),
      [index, outcome],
    );
    await idle(tab);
  }

  const shown = (tab) =>
    tab.evaluate(() => {
      const element = (id) => document.getElementById(id);
      const chosen = (id) => {
        const list = element(id);
        return list.selectedIndex < 0 ? null : list.options[list.selectedIndex].text;
      };
      return {
        iniciar_com_windows: element("iniciar_com_windows").checked,
        minimizar_bandeja: element("minimizar_bandeja").checked,
        bloquear_retorno: element("bloquear_retorno").checked,
        som_alarme: element("som_alarme").checked,
        silencio_inicio: element("silencio_inicio").value,
        silencio_fim: element("silencio_fim").value,
        pagina_inicial: chosen("pagina_inicial"),
        zoom: chosen("zoom"),
      };
    });

  const status = (tab) => tab.textContent("#status");
  const sent = (tab, cmd) =>
    tab.evaluate((cmd) => window.__calls.filter((c) => c.cmd === cmd).map((c) => c.args), cmd);

  test("the markup: head, card, rows, choices, buttons and an empty status line", async () => {
    const tab = await open({ get_settings: { value: DEFAULTS } });
    const page = await tab.evaluate(() => {
      const card = document.body.children;
      const rows = [...document.querySelectorAll(".caixa > .linha")].map((row) => {
        const [label, control] = row.children;
        const sub = label.querySelector(".sub");
        return {
          children: row.children.length,
          label: label.tagName === "LABEL" ? label.firstChild.textContent : null,
          sub: sub ? sub.textContent : null,
          // a label tied to a control would change it when clicked
          tied: Boolean(label.control) || label.hasAttribute("for"),
          controls: [control, ...control.children]
            .filter((c) => c.matches("input, select"))
            .map((c) => `${c.type}#${c.id}`),
          text: control.querySelector("input[type=time]") ? control.textContent : undefined,
        };
      });
      const switches = [...document.querySelectorAll(".switch")].map((s) =>
        [...s.childNodes].map((n) => (n.nodeType === 1 ? `${n.tagName}:${n.textContent}` : "text")),
      );
      const options = (id) =>
        [...document.getElementById(id).options].map((o) => [o.value, o.text, o.defaultSelected]);
      const status = document.getElementById("status");
      return {
        lang: document.documentElement.lang,
        charset: document.characterSet,
        title: document.title,
        viewport: document.querySelector("meta[name=viewport]").content,
        head: [...document.head.querySelectorAll("script, link")].map((e) =>
          [e.tagName, e.type || e.rel, (e.src || e.href).replace(/^.*\/assets\/(\w+)-[^.]+\./, "$1.")],
        ),
        card: [card.length, card[0].className],
        order: [...card[0].children].map((e) => e.tagName + (e.className ? `.${e.className}` : "")),
        h1: document.querySelector(".caixa > h1").textContent,
        rows,
        switches,
        pages: options("pagina_inicial"),
        zooms: options("zoom"),
        buttons: [...document.querySelectorAll(".acoes > *")].map((b) => [b.tagName, b.id, b.className, b.textContent]),
        status: [status.tagName, status.className, status.textContent],
      };
    });
    assert.deepEqual(page, {
      lang: "pt-BR",
      charset: "UTF-8",
      title: "Configurações — Orvalis",
      viewport: "width=device-width, initial-scale=1",
      head: [
        ["SCRIPT", "module", "settings.js"],
        ["LINK", "modulepreload", "core.js"],
        ["LINK", "stylesheet", "core.css"],
      ],
      card: [1, "caixa config"],
      order: ["H1", ...Array(7).fill("DIV.linha"), "DIV.acoes", "P.meta"],
      h1: "Configurações do aplicativo",
      rows: [
        ["Iniciar com o Windows", "Abre minimizado na bandeja. Não exige administrador.", ["checkbox#iniciar_com_windows"]],
        ["Minimizar para a bandeja", "Ao fechar a janela, o app continua na bandeja.", ["checkbox#minimizar_bandeja"]],
        ["Bloquear ao retornar da bandeja", "Exige entrar novamente ao reabrir pela bandeja.", ["checkbox#bloquear_retorno"]],
        ["Som de alarme", "Aviso sonoro para alarmes críticos.", ["checkbox#som_alarme"]],
        ["Horário silencioso", "Não toca aviso sonoro nesse intervalo.", ["time#silencio_inicio", "time#silencio_fim"], " — "],
        ["Página inicial", null, ["select-one#pagina_inicial"]],
        ["Zoom padrão", null, ["select-one#zoom"]],
      ].map(([label, sub, controls, text]) => ({ children: 2, label, sub, tied: false, controls, text })),
      switches: Array(4).fill(["INPUT:", "SPAN:"]),
      pages: [
        ["/grade", "Grade", false],
        ["/mosaico", "Mosaico", false],
        ["/atendimento", "Atendimento", false],
        ["/alarmes", "Alarmes", false],
        ["/incidentes", "Incidentes", false],
        ["/gravacoes", "Gravações", false],
      ],
      zooms: [
        ["0.8", "80%", false],
        ["0.9", "90%", false],
        ["1", "100%", true],
        ["1.1", "110%", false],
        ["1.25", "125%", false],
      ],
      buttons: [
        ["BUTTON", "btnSalvar", "primario", "Salvar"],
        ["BUTTON", "btnRestaurar", "", "Restaurar padrões"],
        ["BUTTON", "btnLimparSessao", "", "Limpar dados de sessão"],
      ],
      status: ["P", "meta", ""],
    });
    // Loading asks for the record and the policies once and writes no status.
    assert.deepEqual(await tab.evaluate(() => window.__calls), [
      { cmd: "get_settings", args: {} },
      { cmd: "get_policies", args: {} },
    ]);
    assert.deepEqual(tab.errors, []);
    await tab.context().close();
  });

  test("the loaded record on the form, and what Salvar sends back", async () => {
    // [answer of get_settings, what the form shows, the record Salvar sends]
    // (a shown/sent entry lists only the fields that differ from the defaults)
    const stored = {
      iniciar_com_windows: true,
      minimizar_bandeja: false,
      bloquear_retorno: true,
      som_alarme: false,
      silencio_inicio: "22:00",
      silencio_fim: "06:30",
      pagina_inicial: "/gravacoes",
      zoom: 1.25,
    };
    const cases = [
      [{ value: stored }, { ...stored, pagina_inicial: "Gravações", zoom: "125%" }, stored],
      [{ value: DEFAULTS }, {}, {}],
      [{ value: {} }, {}, {}],
      [{ value: null }, {}, {}],
      [{ reject: "falha ao ler" }, {}, {}],
      // lists: a value outside the choices shows none; a falsy one the default
      [{ value: { zoom: 1.5 } }, { zoom: null }, {}],
      [{ value: { zoom: 0 } }, {}, {}],
      [{ value: { zoom: 0.8 } }, { zoom: "80%" }, { zoom: 0.8 }],
      [{ value: { zoom: 1.1 } }, { zoom: "110%" }, { zoom: 1.1 }],
      [{ value: { zoom: "1.25" } }, { zoom: "125%" }, { zoom: 1.25 }],
      [{ value: { pagina_inicial: "/cameras" } }, { pagina_inicial: null }, { pagina_inicial: "" }],
      [{ value: { pagina_inicial: "mosaico" } }, { pagina_inicial: null }, { pagina_inicial: "" }],
      [{ value: { pagina_inicial: "" } }, {}, {}],
      [{ value: { pagina_inicial: "/mosaico", zoom: 0.9 } }, { pagina_inicial: "Mosaico", zoom: "90%" }, { pagina_inicial: "/mosaico", zoom: 0.9 }],
      // switches: two are on unless exactly false, two on only when truthy
      [
        { value: { iniciar_com_windows: null, minimizar_bandeja: null, bloquear_retorno: null, som_alarme: null } },
        {},
        {},
      ],
      [
        { value: { iniciar_com_windows: 1, minimizar_bandeja: 0, bloquear_retorno: "sim", som_alarme: "" } },
        { iniciar_com_windows: true, bloquear_retorno: true },
        { iniciar_com_windows: true, bloquear_retorno: true },
      ],
      // quiet hours: only a valid time survives
      [{ value: { silencio_inicio: "9:30", silencio_fim: "21:5" } }, {}, {}],
      [{ value: { silencio_inicio: "24:00", silencio_fim: "12:60" } }, {}, {}],
      [{ value: { silencio_inicio: "9h30", silencio_fim: null } }, {}, {}],
      [
        { value: { silencio_inicio: "00:00", silencio_fim: "23:59:30" } },
        { silencio_inicio: "00:00", silencio_fim: "23:59:30" },
        { silencio_inicio: "00:00", silencio_fim: "23:59:30" },
      ],
    ];
    const tab = await newTab();
    for (const [answer, show, send] of cases) {
      const label = JSON.stringify(answer);
      await load(tab, { get_settings: answer });
      assert.deepEqual(await shown(tab), { ...SHOWN_DEFAULTS, ...show }, label);
      assert.equal(await status(tab), "", label);
      await tab.click("#btnSalvar");
      await tab.waitForFunction(() => document.getElementById("status").textContent !== "Salvando…");
      const calls = await sent(tab, "apply_settings");
      // deepEqual is strict: field types count (a zoom of "1" is not 1)
      assert.deepEqual(calls, [{ settings: { ...DEFAULTS, ...send } }], label);
      assert.deepEqual(tab.errors, [], label);
    }
    await tab.context().close();
  });

  test("Salvar sends what the user picked", async () => {
    const tab = await open({ get_settings: { value: DEFAULTS } });
    await tab.click("#iniciar_com_windows + span");
    await tab.click("#som_alarme + span");
    await tab.fill("#silencio_inicio", "07:15");
    await tab.fill("#silencio_fim", "19:45");
    await tab.selectOption("#pagina_inicial", "/incidentes");
    await tab.selectOption("#zoom", "0.9");
    await tab.click("#btnSalvar");
    await tab.waitForFunction(() => document.getElementById("status").textContent === "Configurações salvas.");
    assert.deepEqual(await sent(tab, "apply_settings"), [
      {
        settings: {
          iniciar_com_windows: true,
          minimizar_bandeja: true,
          bloquear_retorno: false,
          som_alarme: false,
          silencio_inicio: "07:15",
          silencio_fim: "19:45",
          pagina_inicial: "/incidentes",
          zoom: 0.9,
        },
      },
    ]);
    await tab.context().close();
  });

  test("rows the policies fix are locked with the administrator's words, and keep their values", async () => {
    const fixed = { som_alarme: false, pagina_inicial: "/alarmes" };
    const tab = await open({
      get_settings: { value: { ...DEFAULTS, ...fixed, zoom: 1.1 } },
      get_policies: { value: { fixos: fixed, permitir_configuracoes: true } },
      apply_settings: { value: { mantidos: ["som_alarme", "pagina_inicial"] } },
    });
    const rows = () =>
      tab.evaluate(() =>
        [...document.querySelectorAll(".linha")].map((row) => ({
          locked: [...row.querySelectorAll("input, select")].every((c) => c.disabled),
          note: row.querySelector(".admin")?.textContent ?? null,
          padlock: Boolean(row.querySelector(".admin svg")),
        })),
      );
    const free = { locked: false, note: null, padlock: false };
    const lockedRow = { locked: true, note: "Definido pelo administrador", padlock: true };
    assert.deepEqual(await rows(), [free, free, free, lockedRow, free, lockedRow, free]);
    assert.deepEqual(await shown(tab), { ...SHOWN_DEFAULTS, som_alarme: false, pagina_inicial: "Alarmes", zoom: "110%" });
    await tab.click("#btnSalvar");
    await tab.waitForFunction(() => document.getElementById("status").textContent !== "Salvando…");
    assert.equal(await status(tab), "Configurações salvas. Os itens definidos pelo administrador foram mantidos.");
    // Restoring leaves the fixed rows as they are.
    await tab.click("#btnRestaurar");
    await idle(tab);
    assert.deepEqual(await shown(tab), { ...SHOWN_DEFAULTS, som_alarme: false, pagina_inicial: "Alarmes" });

    // The policies change under the open page: the row no longer fixed shows
    // the value in force, a newly fixed one its fixed value, the others keep
    // what the user is editing.
    await tab.click("#bloquear_retorno + span");
    await tab.evaluate(() => {
      const old = window.__ORVALIS_IPC__;
      const answers = {
        get_settings: { iniciar_com_windows: false, minimizar_bandeja: true, bloquear_retorno: false,
                        som_alarme: true, silencio_inicio: "", silencio_fim: "", pagina_inicial: "/alarmes", zoom: 1.25 },
        get_policies: { fixos: { pagina_inicial: "/alarmes", zoom: 1.25 }, permitir_configuracoes: true },
      };
      window.__ORVALIS_IPC__ = {
        invoke: (cmd, args) => (cmd in answers ? Promise.resolve(answers[cmd]) : old.invoke(cmd, args)),
      };
      window.dispatchEvent(new Event("orvalis-politicas"));
    });
    await tab.waitForFunction(() => document.getElementById("zoom").disabled);
    assert.deepEqual(await rows(), [free, free, free, free, free, lockedRow, lockedRow]);
    assert.deepEqual(await shown(tab), {
      ...SHOWN_DEFAULTS, bloquear_retorno: true, som_alarme: true, pagina_inicial: "Alarmes", zoom: "125%",
    });
    assert.deepEqual(tab.errors, []);
    await tab.context().close();
  });

  test("settings the policies do not allow to change: every row locked, the three buttons disabled", async () => {
    const tab = await open({
      get_settings: { value: DEFAULTS },
      get_policies: { value: { fixos: {}, permitir_configuracoes: false } },
    });
    const state = await tab.evaluate(() => ({
      controls: [...document.querySelectorAll(".linha input, .linha select")].map((c) => c.disabled),
      notes: document.querySelectorAll(".linha .admin").length === document.querySelectorAll(".linha").length,
      buttons: [...document.querySelectorAll(".acoes button")].map((b) => b.disabled),
    }));
    assert.deepEqual(state, { controls: Array(8).fill(true), notes: true, buttons: [true, true, true] });
    assert.deepEqual(await shown(tab), SHOWN_DEFAULTS);
    await tab.context().close();
  });

  test("each action: its status while the call runs and after it ends", async () => {
    // [button, command, status while it runs, outcome, final status]
    const cases = [
      ["#btnSalvar", "apply_settings", STATUS.saving, { value: null }, STATUS.saved],
      ["#btnSalvar", "apply_settings", STATUS.saving, { reject: "erro do host" }, STATUS.saveFailed],
      ["#btnLimparSessao", "clear_session", STATUS.clearing, { value: null }, STATUS.cleared],
      ["#btnLimparSessao", "clear_session", STATUS.clearing, { reject: "erro do host" }, STATUS.clearFailed],
      // restoring keeps the status line's text while it runs
      ["#btnRestaurar", "apply_settings", "", { value: null }, STATUS.restored],
      ["#btnRestaurar", "apply_settings", "", { reject: "erro do host" }, STATUS.restoreFailed],
    ];
    const tab = await newTab();
    for (const [button, cmd, running, outcome, final] of cases) {
      const label = `${button} ${JSON.stringify(outcome)}`;
      await load(tab, { get_settings: { value: DEFAULTS }, [cmd]: { held: true } });
      await tab.click(button);
      assert.equal(await status(tab), running, label);
      // buttons stay usable while a call runs
      const disabled = await tab.evaluate(() => [...document.querySelectorAll("button")].some((b) => b.disabled));
      assert.equal(disabled, false, label);
      await settle(tab, 0, outcome);
      assert.equal(await status(tab), final, label);
      assert.deepEqual(tab.errors, [], label);
      if (cmd === "clear_session") assert.deepEqual(await sent(tab, cmd), [{}], label);
    }
    await tab.context().close();
  });

  test("Restaurar padrões puts the defaults on the form at once and keeps them", async () => {
    const tab = await newTab();
    for (const outcome of [{ value: null }, { reject: "erro do host" }]) {
      await load(tab, {
        get_settings: {
          value: {
            iniciar_com_windows: true,
            minimizar_bandeja: false,
            bloquear_retorno: true,
            som_alarme: false,
            silencio_inicio: "22:00",
            silencio_fim: "06:00",
            pagina_inicial: "/mosaico",
            zoom: 1.5,
          },
        },
        apply_settings: { held: true },
      });
      // an earlier save leaves its text, which stays while restoring runs
      await tab.click("#btnSalvar");
      await settle(tab, 0, { value: null });
      assert.equal(await status(tab), STATUS.saved);
      await tab.click("#btnRestaurar");
      assert.deepEqual(await shown(tab), SHOWN_DEFAULTS);
      assert.equal(await status(tab), STATUS.saved);
      await settle(tab, 0, outcome);
      assert.equal(await status(tab), "reject" in outcome ? STATUS.restoreFailed : STATUS.restored);
      assert.deepEqual(await shown(tab), SHOWN_DEFAULTS);
      assert.deepEqual((await sent(tab, "apply_settings"))[1], { settings: DEFAULTS });
    }
    await tab.context().close();
  });

  test("overlapping calls: the one that finishes last writes the status", async () => {
    // [buttons pressed in order, [index among the calls still held, outcome] in
    // the order the calls finish, status after each]
    const cases = [
      [["#btnSalvar", "#btnSalvar"], [[1, { value: null }], [0, { reject: "x" }]], [STATUS.saved, STATUS.saveFailed]],
      [["#btnSalvar", "#btnSalvar"], [[1, { reject: "x" }], [0, { value: null }]], [STATUS.saveFailed, STATUS.saved]],
      [["#btnSalvar", "#btnSalvar"], [[0, { reject: "x" }], [0, { value: null }]], [STATUS.saveFailed, STATUS.saved]],
      [["#btnSalvar", "#btnLimparSessao"], [[1, { value: null }], [0, { value: null }]], [STATUS.cleared, STATUS.saved]],
      [["#btnLimparSessao", "#btnRestaurar"], [[1, { reject: "x" }], [0, { reject: "x" }]], [STATUS.restoreFailed, STATUS.clearFailed]],
    ];
    const tab = await newTab();
    for (const [buttons, finishes, texts] of cases) {
      const label = JSON.stringify([buttons, finishes]);
      await load(tab, {
        get_settings: { value: DEFAULTS },
        apply_settings: { held: true },
        clear_session: { held: true },
      });
      for (const button of buttons) await tab.click(button);
      for (const [k, [index, outcome]] of finishes.entries()) {
        await settle(tab, index, outcome);
        assert.equal(await status(tab), texts[k], label);
      }
    }
    await tab.context().close();
  });

  test("two quick saves each send the complete form of their moment", async () => {
    const tab = await open({ get_settings: { value: DEFAULTS }, apply_settings: { held: true } });
    await tab.click("#btnSalvar");
    await tab.click("#bloquear_retorno + span");
    await tab.selectOption("#zoom", "1.1");
    await tab.click("#btnSalvar");
    assert.deepEqual(await sent(tab, "apply_settings"), [
      { settings: DEFAULTS },
      { settings: { ...DEFAULTS, bloquear_retorno: true, zoom: 1.1 } },
    ]);
    await tab.context().close();
  });

  test("a switch toggles on a click and from the keyboard; a label click changes nothing", async () => {
    const tab = await open({ get_settings: { value: DEFAULTS } });
    // the invisible checkbox is still the first stop of the Tab key
    await tab.keyboard.press("Tab");
    assert.equal(await tab.evaluate(() => document.activeElement.id), "iniciar_com_windows");
    await tab.keyboard.press("Space");
    assert.equal(await tab.isChecked("#iniciar_com_windows"), true);
    for (const id of ["iniciar_com_windows", "minimizar_bandeja", "bloquear_retorno", "som_alarme"]) {
      for (let k = 0; k < 2; k++) {
        const was = await tab.isChecked(`#${id}`);
        await tab.click(`.switch:has(#${id})`);
        assert.equal(await tab.isChecked(`#${id}`), !was, id);
      }
    }
    const before = await shown(tab);
    // the row labels, their descriptions included
    for (const label of await tab.locator(".linha > label:not(.switch)").all()) await label.click();
    for (const sub of await tab.locator(".linha .sub").all()) await sub.click();
    assert.deepEqual(await shown(tab), before);
    await tab.context().close();
  });

  test("the form's look in the settings window", async () => {
    for (const colorScheme of ["light", "dark"]) {
      const tab = await open({ get_settings: { value: DEFAULTS } }, { colorScheme });
      const look = await tab.evaluate(async () => {
        // the switches slide into place once the record is on the form
        await Promise.all(document.getAnimations().map((a) => a.finished));
        const style = (element, pseudo) => getComputedStyle(element, pseudo);
        const rows = [...document.querySelectorAll(".linha")];
        const card = document.querySelector(".caixa");
        const track = (id) => style(document.querySelector(`#${id} + span`)).backgroundColor;
        const knob = (id) => style(document.querySelector(`#${id} + span`), "::after").transform;
        const row = rows[0].getBoundingClientRect();
        const label = rows[0].firstElementChild.getBoundingClientRect();
        const control = rows[0].lastElementChild.getBoundingClientRect();
        return {
          borders: rows.map((row) => style(row).borderBottomWidth),
          actionsAbove: style(document.querySelector(".acoes")).marginTop,
          card: [card.getBoundingClientRect().width, style(card).textAlign, style(card.querySelector("h1")).textAlign],
          // label at the left, switch at the right edge of its row, unshrunk
          ends: [label.left === row.left, control.right === row.right, control.width, control.height],
          off: [track("iniciar_com_windows"), knob("iniciar_com_windows")],
          on: [track("minimizar_bandeja"), knob("minimizar_bandeja")],
        };
      });
      const border = colorScheme === "light" ? "rgb(228, 224, 238)" : "rgb(54, 43, 70)";
      assert.deepEqual(
        look,
        {
          borders: [...Array(6).fill("1px"), "0px"],
          actionsAbove: "22px",
          card: [512, "left", "center"],
          ends: [true, true, 40, 22],
          off: [border, "none"],
          on: ["rgb(90, 46, 166)", "matrix(1, 0, 0, 1, 18, 0)"],
        },
        colorScheme,
      );
      await tab.context().close();
    }
  });
});
