/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Browser monitoring: the ingest key (24 characters); empty or unset leaves monitoring off. */
  readonly VITE_QRV_MONITORING_KEY?: string;
  /** Browser monitoring: the application id (10 digits). */
  readonly VITE_QRV_MONITORING_APP_ID?: string;
  /** Browser monitoring: the account id (7 digits). */
  readonly VITE_QRV_MONITORING_ACCOUNT_ID?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}

/** True in test builds: the benchmark screen and the start-up console markers exist. */
declare const __QRV_TEST_BUILD__: boolean;
