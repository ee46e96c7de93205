// The grid's own colours, one set per colour scheme. They reach the style sheet as CSS
// variables (see `paletteVariables`), and the chips read them to keep their text legible on
// every row colour.

import { blend, hexToRgb, type Rgb } from './colour';

export type Scheme = 'light' | 'dark';

interface Tint {
  rgb: Rgb;
  alpha: number;
}

export interface GridPalette {
  accent: string;
  /** The accent where it marks state on the header (3:1 there). */
  accentInk: string;
  background: string;
  text: string;
  headerBackground: string;
  headerText: string;
  /** Dimmed text (an empty value's "—"), legible on every row colour. */
  dimmed: string;
  oddRow: Tint;
  hoverRow: Tint;
  border: string;
}

export const GRID_PALETTE: Record<Scheme, GridPalette> = {
  light: {
    accent: '#c4850a',
    accentInk: '#8a5d06',
    background: '#ffffff',
    text: '#2a2a2a',
    headerBackground: '#f5f4f0',
    headerText: '#2a2a2a',
    dimmed: '#5c6270',
    oddRow: { rgb: { r: 13, g: 27, b: 46 }, alpha: 0.03 },
    hoverRow: { rgb: { r: 196, g: 133, b: 10 }, alpha: 0.08 },
    border: '#e6e3da',
  },
  dark: {
    accent: '#e8a020',
    accentInk: '#e8a020',
    background: '#122440',
    text: '#f5f4f0',
    headerBackground: '#0f2138',
    headerText: '#f5f4f0',
    dimmed: '#a3afc4',
    oddRow: { rgb: { r: 255, g: 255, b: 255 }, alpha: 0.035 },
    hoverRow: { rgb: { r: 141, g: 168, b: 196 }, alpha: 0.1 },
    border: '#1a3a5c',
  },
};

const tintCss = ({ rgb, alpha }: Tint) => `rgb(${rgb.r} ${rgb.g} ${rgb.b} / ${alpha})`;

/** The opaque colours a row can have: plain, striped and hovered. */
export function rowBackgrounds(scheme: Scheme): Rgb[] {
  const p = GRID_PALETTE[scheme];
  const base = hexToRgb(p.background);
  return [
    base,
    blend(p.oddRow.rgb, p.oddRow.alpha, base),
    blend(p.hoverRow.rgb, p.hoverRow.alpha, base),
  ];
}

/** Both schemes' colours as `--qgl-…` (light) and `--qgd-…` (dark) variables. */
export function paletteVariables(): Record<string, string> {
  const vars: Record<string, string> = {};
  for (const [scheme, prefix] of [
    ['light', '--qgl'],
    ['dark', '--qgd'],
  ] as const) {
    const p = GRID_PALETTE[scheme];
    vars[`${prefix}-accent`] = p.accent;
    vars[`${prefix}-accent-ink`] = p.accentInk;
    vars[`${prefix}-bg`] = p.background;
    vars[`${prefix}-text`] = p.text;
    vars[`${prefix}-head-bg`] = p.headerBackground;
    vars[`${prefix}-head-text`] = p.headerText;
    vars[`${prefix}-dimmed`] = p.dimmed;
    vars[`${prefix}-odd`] = tintCss(p.oddRow);
    vars[`${prefix}-hover`] = tintCss(p.hoverRow);
    vars[`${prefix}-border`] = p.border;
  }
  return vars;
}
