// The page build: the pages whose scripts and stylesheet get content-hashed
// names under /assets/. The build-time values come from the C++ build so that
// the pages and the host always agree on them.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { defineConfig } from "vite";

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must be set by the C++ build`);
  return value;
}

const PAGES = ["index.html", "offline.html", "erro.html", "settings.html", "suporte.html"];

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
        const template = readFileSync(resolve(import.meta.dirname, "pages", page), "utf8");
        const source = template
          .replace(/%([a-z]+\.(?:js|css))%/g, (match, key) => {
            if (!(key in names)) throw new Error(`${page}: no built asset for ${match}`);
            return names[key];
          })
          .replace(/%service-origin%/g, `https://${required("ORVALIS_SERVICE_HOST")}`);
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
      input: {
        core: resolve(import.meta.dirname, "src/core.js"),
        app: resolve(import.meta.dirname, "src/app.js"),
        settings: resolve(import.meta.dirname, "src/settings.js"),
        suporte: resolve(import.meta.dirname, "src/suporte.js"),
      },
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
