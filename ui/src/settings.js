// Settings page script.
import { invoke } from "./core.js";

void invoke;
