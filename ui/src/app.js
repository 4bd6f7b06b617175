// Loader script of the loader and offline pages.
import { invoke } from "./core.js";

export const SERVICE_HOST = __SERVICE_HOST__;
export const SERVICE_ORIGIN = "https://" + SERVICE_HOST;

void invoke;
