// Test builds print a console line at moments that window tests and benchmarks wait for; a
// release build prints nothing (the condition is a build-time constant).

export function testMarker(text: string): void {
  if (__QRV_TEST_BUILD__) console.log(`QRV-${text}`);
}
