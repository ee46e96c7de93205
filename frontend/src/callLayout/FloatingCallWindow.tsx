// Placeholder until the floating call window lands. Rendered once by the frame, over every
// screen; it shows itself while a call is live. It reads the console through useConsole().
export function FloatingCallWindow() {
  return null;
}
