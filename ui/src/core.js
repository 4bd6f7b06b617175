// Bridge helper: every page of the program reaches the host's commands through
// this one function. The host installs the transport in its own pages only.
import "./core.css";

export async function invoke(cmd, args = {}, options) {
  return window[__IPC_GLOBAL__].invoke(cmd, args, options);
}
