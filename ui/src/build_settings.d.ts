// Values the page build puts in place of these names (vite.config.ts, `define`).

/** The program's service-unavailable code (the build setting ZUV_SERVICE_UNAVAILABLE_CODE). */
declare const ZUV_SERVICE_UNAVAILABLE_CODE: string;
