import { createContext, useContext } from 'react';
import type { ReactNode } from 'react';
import { useConnectivity } from './connectivity';

const ConnectivityContext = createContext(true);

/** Whether the gateway is reachable; only what reads it re-renders when it changes. */
export function useReachable(): boolean {
  return useContext(ConnectivityContext);
}

export function ConnectivityProvider({
  gatewayUrl,
  children,
}: {
  gatewayUrl: string;
  children: ReactNode;
}) {
  const reachable = useConnectivity(gatewayUrl);
  return <ConnectivityContext.Provider value={reachable}>{children}</ConnectivityContext.Provider>;
}
