// Where the floating call window sits: anchored over the call layout's left column, at a corner
// of the window, or where the user left it.

export const CALL_WINDOW_WIDTH = 340;
const ANCHOR_MIN_LEFT = 280;
const ANCHOR_MIN_TOP = 80;
/** The window's width plus a 16 px margin. */
const ANCHOR_RIGHT_ROOM = CALL_WINDOW_WIDTH + 16;
const ANCHOR_BOTTOM_ROOM = 120;
/** A dragged window keeps at least this much of its header reachable. */
const EDGE = 8;
const KEEP_VISIBLE = 80;

export interface Point {
  x: number;
  y: number;
}

export interface Viewport {
  width: number;
  height: number;
}

const clamp = (value: number, min: number, max: number): number =>
  Math.min(Math.max(value, min), Math.max(min, max));

/**
 * The top-left corner over the column that starts at `column`. With the window's `height` known,
 * it is also raised (never above the top margin) so that its controls stay on screen.
 */
export function anchoredAt(column: Point, view: Viewport, height = 0): Point {
  const lowest = Math.min(view.height - ANCHOR_BOTTOM_ROOM, view.height - height - EDGE);
  return {
    x: clamp(column.x, ANCHOR_MIN_LEFT, view.width - ANCHOR_RIGHT_ROOM),
    y: clamp(column.y, ANCHOR_MIN_TOP, lowest),
  };
}

/** A dragged or keyboard-moved position, kept on screen. */
export function clampMoved(p: Point, view: Viewport): Point {
  return {
    x: clamp(p.x, EDGE, view.width - KEEP_VISIBLE),
    y: clamp(p.y, EDGE, view.height - KEEP_VISIBLE),
  };
}

/** Where a drag starts from when the window has not been placed and cannot be measured. */
export const fallbackCorner = (view: Viewport): Point => ({ x: 300, y: view.height - 360 });

export const viewport = (): Viewport => ({ width: window.innerWidth, height: window.innerHeight });
