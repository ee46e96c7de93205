// Column widths: each column's minimum from its header, and the room left over in the grid's
// width shared among the columns that may grow.

/** Every column is at least this wide, whatever its header. */
const FLOOR = 120;
/** The widest the action column may grow beyond what its header needs. */
export const ACTION_GROWTH = 20;

/** Room for the header text (about 8 px a character), its padding, and the sort and menu icons. */
export function minWidthFor(header: string): number {
  return Math.max(FLOOR, Math.ceil(header.length * 8 + 26 + 60));
}

/** The action column has no icons in its header, only the text and its padding. */
export function actionWidthFor(header: string): number {
  return Math.ceil(header.length * 8 + 26 + 4);
}

export interface WidthSpec {
  id: string;
  /** The width before sharing: the user's width, else the minimum. */
  base: number;
  max: number;
  /** Whether the column takes a share of the free room (not once the user has sized it). */
  grows: boolean;
}

/**
 * Widths that fill `available` pixels where the columns leave room: the free room goes in equal
 * shares to the growing columns, none past its maximum. Whole pixels; nothing shrinks.
 */
export function shareFreeWidth(
  specs: readonly WidthSpec[],
  available: number,
): Map<string, number> {
  const widths = new Map(specs.map((s) => [s.id, s.base]));
  let free = available - specs.reduce((sum, s) => sum + s.base, 0);
  let open = specs.filter((s) => s.grows && s.base < s.max);
  while (free >= 1 && open.length > 0) {
    const share = free / open.length;
    const capped = open.filter((s) => s.max - (widths.get(s.id) ?? 0) <= share);
    if (capped.length === 0) {
      for (const s of open) widths.set(s.id, (widths.get(s.id) ?? 0) + share);
      free = 0;
      break;
    }
    for (const s of capped) {
      free -= s.max - (widths.get(s.id) ?? 0);
      widths.set(s.id, s.max);
    }
    open = open.filter((s) => !capped.includes(s));
  }
  // Whole pixels, the remainder to the first growing column, so that the total fills exactly.
  let total = 0;
  for (const [id, w] of widths) {
    const whole = Math.floor(w);
    widths.set(id, whole);
    total += whole;
  }
  const target = Math.floor(
    Math.max(
      available,
      specs.reduce((sum, s) => sum + s.base, 0),
    ),
  );
  const first = specs.find((s) => s.grows && (widths.get(s.id) ?? 0) < s.max);
  if (first && total < target) {
    const width = widths.get(first.id) ?? 0;
    widths.set(first.id, Math.min(first.max, width + target - total));
  }
  return widths;
}
