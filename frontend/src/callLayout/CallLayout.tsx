// Placeholder until the call layout lands: what the Dashboard shows during a call and while its
// report is open. It reads the console through useConsole().
export function CallLayout() {
  return null;
}
