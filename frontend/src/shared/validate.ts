// Checks shared by the forms of every screen. Each takes the text as typed.

export function isEmail(text: string): boolean {
  const t = text.trim();
  return t.length >= 1 && t.length <= 254 && /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/.test(t);
}

/** Keeps a leading "+" and the digits. */
export function normalisePhone(text: string): string {
  const t = text.trim();
  return (t.startsWith('+') ? '+' : '') + t.replace(/\D/g, '');
}

export function isPhone(text: string): boolean {
  return /^(?:\+?[1-9]\d{7,14}|0\d{8,14})$/.test(normalisePhone(text));
}

/** An international number in E.164 form. */
export function isE164(text: string): boolean {
  return /^\+[1-9]\d{7,14}$/.test(normalisePhone(text));
}

export function isWebAddress(text: string): boolean {
  try {
    const { protocol } = new URL(text.trim());
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}

export function isNumber(text: string): boolean {
  const t = text.trim();
  return t !== '' && Number.isFinite(Number(t));
}

export function isUuid(text: string): boolean {
  return /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(text.trim());
}
