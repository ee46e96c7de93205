// Imported first by main.tsx, so this runs before any other page code is evaluated.
if (__QRV_TEST_BUILD__) console.log('QRV-FIRST-SCRIPT ' + performance.now());
