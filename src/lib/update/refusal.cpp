/*
 * Gives each Refusal its fixed sentence for the log, with no state and no detail of the case at
 * hand; Failure::text adds that in brackets.
 */
#include "lib/update/refusal.hpp"

namespace orvalis::update {

std::string describe(Refusal refusal) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point at a
  // new Refusal that has no sentence yet.
  switch (refusal) {
    case Refusal::turned_off:
      return "as atualizações automáticas estão desligadas pela política";
    case Refusal::no_release_key:
      return "sem chave pública de versões neste programa";
    case Refusal::feed_address:
      return "o endereço das atualizações não é HTTPS";
    case Refusal::signature_malformed:
      return "a assinatura do manifesto está malformada";
    case Refusal::signature_invalid:
      return "a assinatura do manifesto não confere com a chave de versões";
    case Refusal::manifest_malformed:
      return "o manifesto não é um objeto JSON";
    case Refusal::manifest_format:
      return "o manifesto tem um formato desconhecido";
    case Refusal::manifest_fields:
      return "o manifesto tem campos a mais, a menos ou de tipo errado";
    case Refusal::version_malformed:
      return "a versão do manifesto é inválida";
    case Refusal::version_not_newer:
      return "a versão do manifesto não é mais nova que a instalada";
    case Refusal::address_malformed:
      return "o endereço do instalador é inválido";
    case Refusal::address_not_https:
      return "o endereço do instalador não é HTTPS";
    case Refusal::address_other_host:
      return "o instalador não está no servidor do serviço";
    case Refusal::size_malformed:
      return "o tamanho do instalador é inválido";
    case Refusal::hash_malformed:
      return "o SHA-256 do instalador é inválido";
    // This refusal and the next two come from verify_download, which runs on a fresh download and
    // again on a setup recorded earlier.
    case Refusal::download_unreadable:
      return "o instalador baixado não pôde ser lido";
    case Refusal::download_size:
      return "o instalador baixado não tem o tamanho anunciado";
    case Refusal::download_hash:
      return "o SHA-256 do instalador baixado não confere";
    // Also the refusal when the signature could not be fetched, since fetch_text serves both.
    case Refusal::feed_unreachable:
      return "o manifesto de atualização não pôde ser baixado";
    // Covers local trouble as well: opening or writing the file, renaming it, or saving the
    // record. The detail tells them apart.
    case Refusal::download_failed:
      return "o instalador não pôde ser baixado";
    case Refusal::signer_other:
      return "a assinatura do instalador não é a do programa instalado";
    case Refusal::pending_malformed:
      return "o registro da atualização pendente é inválido";
  }
  // Reached only by a value outside the enumerators; without it such a value would run off the end
  // of the function.
  return "recusada";
}

}  // namespace orvalis::update
