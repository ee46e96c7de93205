import { describe, expect, it } from 'vitest';
import { anchoredAt, clampMoved } from './placement';

const view = { width: 1280, height: 800 };

describe('placing the call window', () => {
  it.each([
    ['a column right of the side bar', { x: 300, y: 420 }, 0, { x: 300, y: 420 }],
    ['a column under the side bar and top bar', { x: 0, y: 0 }, 0, { x: 280, y: 80 }],
    ['a column far right and low', { x: 1200, y: 790 }, 0, { x: 924, y: 680 }],
    ['a tall window over a low column', { x: 300, y: 480 }, 352, { x: 300, y: 440 }],
    ['a window taller than the room left', { x: 300, y: 480 }, 900, { x: 300, y: 80 }],
  ])('over %s', (_, column, height, expected) => {
    expect(anchoredAt(column, view, height)).toEqual(expected);
  });

  it('keeps a moved window 8 px inside the top and left, and 80 px of it on screen', () => {
    expect(clampMoved({ x: -40, y: -3 }, view)).toEqual({ x: 8, y: 8 });
    expect(clampMoved({ x: 4000, y: 4000 }, view)).toEqual({ x: 1200, y: 720 });
  });
});
