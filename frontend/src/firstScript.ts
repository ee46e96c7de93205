// Imported first by main.tsx, so this runs before any other page code is evaluated.
console.log('QRV-FIRST-SCRIPT ' + performance.now());
