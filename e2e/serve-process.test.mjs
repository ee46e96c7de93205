// @ts-check
// The bridge process as an operator meets it: termination signals end it in order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startBridge } from './support.mjs';

for (const signal of /** @type {const} */ (['SIGTERM', 'SIGINT'])) {
  test(`${signal} stops the bridge in order, with status 0`, async () => {
    const bridge = await startBridge();
    // A call first, so the network and worker threads exist when the signal arrives.
    const res = await fetch(`http://127.0.0.1:${bridge.port}/bridge/call/Platform`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${bridge.token}` },
      body: '[]',
    });
    assert.equal(res.status, 200);
    const exited = new Promise((resolve) =>
      bridge.child.once('exit', (code, sig) => resolve({ code, sig })),
    );
    bridge.child.kill(signal);
    assert.deepEqual(await exited, { code: 0, sig: null });
    assert.match(bridge.stderr(), /\[bridge\] termination signal; stopping/);
    await bridge.stop();
  });
}
