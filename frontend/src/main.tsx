import './firstScript';
import './theme/styles';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { startMonitoring } from './shared/monitoring';
import { startBootCalls } from './session/boot';

// Browser monitoring starts once, with the build's version and channel; failures leave it off.
startBootCalls()
  .version.then((v) => startMonitoring(v.version, v.channel))
  .catch(() => undefined);

const root = document.getElementById('root');
if (!root) throw new Error('the page has no #root element');

createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
