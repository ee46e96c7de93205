// The brand's colours. Navy is the primary scale, gold the accent; the dark scheme is a
// navy-tinted grey so dark surfaces keep the brand instead of turning neutral black.
import type { MantineColorsTuple } from '@mantine/core';

export const navy: MantineColorsTuple = [
  '#eef2f8',
  '#d9e1ee',
  '#b3c3dc',
  '#8aa2c8',
  '#6884b4',
  '#4f6ea6',
  '#3b5a8f',
  '#1a3a5c',
  '#152f4b',
  '#0f2238',
];

export const gold: MantineColorsTuple = [
  '#fdf6e7',
  '#f8e8c3',
  '#f2d590',
  '#edc15c',
  '#e8ae36',
  '#e8a020',
  '#c4850a',
  '#9c6a08',
  '#7a5306',
  '#583c04',
];

// Mantine reads the dark scheme's surfaces from this scale: 0 text, 2 dimmed, 3 placeholder,
// 4 borders, 6 controls, 7 the page, 8 and 9 the deepest panels.
export const navyDark: MantineColorsTuple = [
  '#e7ecf4',
  '#c5cedd',
  '#a3afc4',
  '#8f9db5',
  '#44536e',
  '#33415b',
  '#26334b',
  '#18233a',
  '#121b2e',
  '#0c1322',
];

/** Call actions whose white label must reach 4.5:1 in both themes. */
export const callColours = { accept: '#1e7a34', end: '#c92a2a' } as const;

/** Surfaces and ink that are not steps of a scale. */
export const brand = {
  light: {
    page: '#fbfaf7',
    surface: '#ffffff',
    header: '#f5f4f0',
    border: '#e6e3da',
    // Field outlines must reach 3:1 against the field.
    fieldBorder: '#8c8a82',
    text: '#1b2436',
    dimmed: '#5c6270',
    accent: '#c4850a',
    // Gold dark enough for text on white (4.5:1).
    accentText: '#8a5d06',
    nav: '#ffffff',
    navText: '#3d4658',
    backdrop: 'radial-gradient(120% 90% at 20% 0%, #ffffff 0%, #f5f4f0 45%, #e7e2d4 100%)',
  },
  dark: {
    page: '#18233a',
    surface: '#1e2a42',
    header: '#15203a',
    border: '#2f3d57',
    fieldBorder: '#7d8ba3',
    text: '#e7ecf4',
    dimmed: '#a3afc4',
    accent: '#e8a020',
    accentText: '#e8ae36',
    nav: '#111a2d',
    navText: '#c5cedd',
    backdrop: 'radial-gradient(120% 90% at 20% 0%, #22314f 0%, #18233a 45%, #0e1628 100%)',
  },
} as const;
