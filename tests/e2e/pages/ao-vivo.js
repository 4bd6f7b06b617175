// The live player of a camera, as the web players of monitoring services
// work: it reads the stream's description, then feeds the initialisation
// segment and one fragmented MP4 media segment after another to the video
// element through Media Source Extensions, a few seconds ahead of the picture
// shown, and lets go of what was shown long ago. The promise it returns only
// ever settles by failing, with the reason.
"use strict";

function aoVivo(video, camera) {
  return new Promise((_, falha) => { alimentaAoVivo(video, camera, falha).catch(falha); });
}

// Resolves on the event name of target; rejects on its error event.
function aoVivoEvento(target, name) {
  return new Promise((resolve, reject) => {
    const ok = () => { target.removeEventListener("error", erro); resolve(); };
    const erro = () => {
      target.removeEventListener(name, ok);
      reject(new Error(aoVivoErro(target) || name + " falhou"));
    };
    target.addEventListener(name, ok, { once: true });
    target.addEventListener("error", erro, { once: true });
  });
}

function aoVivoErro(target) {
  return target.error ? "erro do vídeo " + target.error.code + (target.error.message ? ": " + target.error.message : "")
                      : null;
}

async function aoVivoBusca(url) {
  const resposta = await fetch(url, { cache: "no-store" });
  if (!resposta.ok) throw new Error(url + ": " + resposta.status);
  return resposta;
}

async function alimentaAoVivo(video, camera, falha) {
  const info = await (await aoVivoBusca("/cameras/" + camera + "/ao-vivo.json")).json();
  if (!("MediaSource" in window)) throw new Error("o navegador não tem Media Source Extensions");
  if (!MediaSource.isTypeSupported(info.tipo)) throw new Error("formato não suportado: " + info.tipo);
  const fonte = new MediaSource();
  video.src = URL.createObjectURL(fonte);
  await aoVivoEvento(fonte, "sourceopen");
  const buffer = fonte.addSourceBuffer(info.tipo);
  // Each segment goes on where the last one ended, whatever its own times.
  buffer.mode = "sequence";
  const acrescenta = async dados => {
    buffer.appendBuffer(dados);
    await aoVivoEvento(buffer, "updateend");
  };
  video.addEventListener("error", () => falha(new Error(aoVivoErro(video))));
  await acrescenta(await (await aoVivoBusca(info.inicio)).arrayBuffer());
  video.play().catch(falha);
  for (let numero = 0; ; ) {
    const partes = buffer.buffered;
    const fim = partes.length ? partes.end(partes.length - 1) : 0;
    if (fim - video.currentTime < 3 * info.duracao) {
      await acrescenta(await (await aoVivoBusca(info.segmentos + numero++ + ".m4s")).arrayBuffer());
      const inicio = buffer.buffered.start(0);
      if (video.currentTime - inicio > 30) {
        buffer.remove(inicio, video.currentTime - 10);
        await aoVivoEvento(buffer, "updateend");
      }
    } else {
      // More only as the picture plays on.
      await aoVivoEvento(video, "timeupdate");
    }
  }
}
