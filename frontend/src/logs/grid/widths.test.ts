import { describe, expect, it } from 'vitest';
import { actionWidthFor, minWidthFor, shareFreeWidth, type WidthSpec } from './widths';

describe('column widths', () => {
  it('derives minimums from the header, never under 120 px', () => {
    expect(minWidthFor('Member Name')).toBe(11 * 8 + 86);
    expect(minWidthFor('ID')).toBe(120);
    expect(actionWidthFor('Incident Form')).toBe(13 * 8 + 30);
  });

  const spec = (id: string, base: number, over: Partial<WidthSpec> = {}): WidthSpec => ({
    id,
    base,
    max: Number.MAX_SAFE_INTEGER,
    grows: true,
    ...over,
  });

  it('shares the free room equally, respecting maximums and sized columns, filling exactly', () => {
    const widths = shareFreeWidth(
      [
        spec('action', 94, { max: 114 }),
        spec('a', 150),
        spec('b', 150, { max: 180 }),
        spec('c', 200, { grows: false }),
      ],
      1000,
    );
    expect(widths.get('action')).toBe(114);
    expect(widths.get('b')).toBe(180);
    expect(widths.get('c')).toBe(200);
    expect(widths.get('a')).toBe(1000 - 114 - 180 - 200);
  });

  it('leaves columns at their base when there is no room, and splits odd pixels', () => {
    const tight = shareFreeWidth([spec('a', 300), spec('b', 300)], 500);
    expect([...tight.values()]).toEqual([300, 300]);
    const odd = shareFreeWidth([spec('a', 100), spec('b', 100), spec('c', 100)], 401);
    expect([...odd.values()].reduce((s, w) => s + w, 0)).toBe(401);
  });
});
