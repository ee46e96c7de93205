// Placeholder until the call-back screen lands: the log screens render it in place of their grid
// while a call-back started from them is open.
export function CallbackScreen() {
  return null;
}
