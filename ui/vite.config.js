// The page build: every template under pages/ becomes a page at the private
// origin's root, and every script a template names (%name.js%, src/name.js)
// an entry; scripts and stylesheets get content-hashed names under /assets/.
// The build-time values come from the C++ build so that the pages and the
// host always agree on them.
import { readdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { defineConfig } from "vite";

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must be set by the C++ build`);
  return value;
}

const PAGES = readdirSync(resolve(import.meta.dirname, "pages"))
  .filter((name) => name.endsWith(".html"))
  .sort();

const template = (page) => readFileSync(resolve(import.meta.dirname, "pages", page), "utf8");

const scripts = (page) => [...template(page).matchAll(/%([a-z]+)\.js%/g)].map((m) => m[1]);
const ENTRIES = Object.fromEntries(
  [...new Set(PAGES.flatMap(scripts))]
    .sort()
    .map((name) => [name, resolve(import.meta.dirname, "src", `${name}.js`)]),
);

// Writes the page templates with the hashed names of the emitted assets.
function pages() {
  return {
    name: "orvalis-pages",
    generateBundle(_options, bundle) {
      const names = {};
      for (const item of Object.values(bundle)) {
        if (item.type === "chunk" && item.isEntry) {
          names[`${item.name}.js`] = `/${item.fileName}`;
        } else if (item.type === "asset" && item.fileName.endsWith(".css")) {
          // The name is the part before the first "-": a hash may hold one too.
          const base = item.fileName.replace(/^assets\//, "").replace(/-.*\.css$/, "");
          names[`${base}.css`] = `/${item.fileName}`;
        }
      }
      for (const page of PAGES) {
        const source = template(page)
          .replace(/%([a-z]+\.(?:js|css))%/g, (match, key) => {
            if (!(key in names)) throw new Error(`${page}: no built asset for ${match}`);
            return names[key];
          })
          .replace(/%service-origin%/g, `https://${required("ORVALIS_SERVICE_HOST")}`)
          .replace(/%autostart-label%/g, required("ORVALIS_AUTOSTART_LABEL"));
        this.emitFile({ type: "asset", fileName: page, source });
      }
    },
  };
}

export default defineConfig({
  root: import.meta.dirname,
  base: "/",
  define: {
    __SERVICE_HOST__: JSON.stringify(required("ORVALIS_SERVICE_HOST")),
    // The link policy's rows, as the host's rules have them.
    __LINK_RULES__: JSON.stringify(JSON.parse(required("ORVALIS_LINK_RULES"))),
    __IPC_GLOBAL__: JSON.stringify(required("ORVALIS_IPC_GLOBAL")),
    // The settings record's defaults, as the host's record has them.
    __SETTINGS_DEFAULTS__: JSON.stringify(JSON.parse(required("ORVALIS_SETTINGS_DEFAULTS"))),
  },
  build: {
    outDir: process.env.ORVALIS_PAGES_OUT || "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: false,
    rollupOptions: {
      input: ENTRIES,
      preserveEntrySignatures: "strict",
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  plugins: [pages()],
});
