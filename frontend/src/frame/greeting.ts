/** "Good morning" before 12:00, "Good afternoon" before 18:00, else "Good evening". */
export function greetingFor(date: Date): string {
  const h = date.getHours();
  return h < 12 ? 'Good morning' : h < 18 ? 'Good afternoon' : 'Good evening';
}

/** The first name for the greeting, from the display name, else the email's local part. */
export function firstName(displayName: string, email: string): string {
  const source = displayName.trim() || (email.split('@')[0] ?? '').trim();
  const piece = source.split(/[\s._-]+/).find((p) => p !== '');
  if (!piece) return 'there';
  return piece.charAt(0).toUpperCase() + piece.slice(1);
}

/** "99+" above 99. */
export function unreadBadge(count: number): string {
  return count > 99 ? '99+' : String(count);
}
