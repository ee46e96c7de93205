// The seam where the browser monitoring agent is loaded. This module is only imported on demand,
// when the build carries monitoring settings, so its code never reaches the first page load.
// The agent itself is not part of this build yet: loading fails and monitoring stays off.

import type { AgentConfig, MonitoringAgent } from './monitoring';

export function loadAgent(config: AgentConfig): Promise<MonitoringAgent> {
  void config;
  return Promise.reject(new Error('the browser monitoring agent is not part of this build'));
}
