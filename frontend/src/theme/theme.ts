import {
  Alert,
  Anchor,
  Button,
  Input,
  Paper,
  createTheme,
  virtualColor,
  type CSSVariablesResolver,
  type ModalProps,
  type TooltipProps,
} from '@mantine/core';
import fieldClasses from './field.module.css';
import { brand, gold, navy, navyDark } from './palette';

const SANS = "'Inter Variable', 'Segoe UI', system-ui, -apple-system, sans-serif";
const SERIF = "'Source Serif 4 Variable', Georgia, 'Times New Roman', serif";

export const theme = createTheme({
  colors: {
    navy,
    gold,
    dark: navyDark,
    // Navy on light surfaces, gold on dark ones: the primary action stays the most visible
    // thing on either.
    brand: virtualColor({ name: 'brand', light: 'navy', dark: 'gold' }),
  },
  primaryColor: 'brand',
  primaryShade: { light: 7, dark: 5 },
  autoContrast: true,
  luminanceThreshold: 0.35,
  black: '#101a2f',
  white: '#ffffff',
  fontFamily: SANS,
  headings: { fontFamily: SERIF, fontWeight: '600' },
  defaultRadius: 'md',
  radius: { xs: '3px', sm: '5px', md: '8px', lg: '12px', xl: '18px' },
  shadows: {
    xs: '0 1px 2px rgba(16, 26, 47, 0.06)',
    sm: '0 1px 3px rgba(16, 26, 47, 0.08), 0 1px 2px rgba(16, 26, 47, 0.05)',
    md: '0 6px 16px rgba(16, 26, 47, 0.08), 0 2px 4px rgba(16, 26, 47, 0.05)',
    lg: '0 16px 40px rgba(16, 26, 47, 0.14), 0 4px 10px rgba(16, 26, 47, 0.06)',
    xl: '0 28px 64px rgba(16, 26, 47, 0.22)',
  },
  focusRing: 'auto',
  cursorType: 'pointer',
  components: {
    Button: Button.extend({ defaultProps: { radius: 'md' } }),
    Input: Input.extend({ classNames: { input: fieldClasses.input } }),
    Anchor: Anchor.extend({ defaultProps: { underline: 'hover' } }),
    Paper: Paper.extend({ defaultProps: { radius: 'lg' } }),
    Alert: Alert.extend({ defaultProps: { radius: 'md' } }),
    // Written as plain settings rather than through `Modal.extend` and `Tooltip.extend`, which
    // would pull both components (and the scroll area a modal uses) into the first screen's
    // script; only the frame uses them.
    // A dialog's head is a `header` element; marked as no landmark, so that the page keeps one
    // banner (the app's own) while a dialog is open.
    Modal: {
      defaultProps: {
        radius: 'lg',
        shadow: 'xl',
        attributes: { header: { role: 'none' } },
      } satisfies Partial<ModalProps>,
    },
    // Kept in the page's landmarks rather than a portal at the end of the body.
    Tooltip: {
      defaultProps: {
        withArrow: true,
        openDelay: 250,
        withinPortal: false,
      } satisfies Partial<TooltipProps>,
    },
  },
});

/** The brand's own surfaces as CSS variables (`--qrv-…`), one set per colour scheme. */
export const cssVariablesResolver: CSSVariablesResolver = () => {
  const own = (s: (typeof brand)['light' | 'dark']) => ({
    '--qrv-page': s.page,
    '--qrv-surface': s.surface,
    '--qrv-header': s.header,
    '--qrv-border': s.border,
    '--qrv-field-border': s.fieldBorder,
    '--qrv-accent': s.accent,
    '--qrv-accent-text': s.accentText,
    '--qrv-nav': s.nav,
    '--qrv-nav-text': s.navText,
    '--qrv-backdrop': s.backdrop,
  });
  return {
    variables: {},
    light: {
      ...own(brand.light),
      '--mantine-color-body': brand.light.page,
      '--mantine-color-text': brand.light.text,
      '--mantine-color-dimmed': brand.light.dimmed,
      '--mantine-color-placeholder': '#6b717c',
      '--mantine-color-default-border': brand.light.border,
      '--mantine-color-anchor': navy[7],
      '--mantine-color-error': '#b3261e',
      '--qrv-focus-halo': 'rgba(26, 58, 92, 0.18)',
    },
    dark: {
      ...own(brand.dark),
      '--mantine-color-body': brand.dark.page,
      '--mantine-color-text': brand.dark.text,
      '--mantine-color-dimmed': brand.dark.dimmed,
      '--mantine-color-default': '#223049',
      '--mantine-color-default-hover': '#2a3954',
      '--mantine-color-default-border': brand.dark.border,
      '--mantine-color-anchor': gold[4],
      '--mantine-color-error': '#ffb4ab',
      '--qrv-focus-halo': 'rgba(232, 160, 32, 0.28)',
      // Quiet controls tint towards white on navy instead of Mantine's near-black greys.
      '--mantine-color-gray-light': 'rgba(255, 255, 255, 0.05)',
      '--mantine-color-gray-light-hover': 'rgba(255, 255, 255, 0.09)',
      '--mantine-color-gray-light-color': navyDark[1],
      '--mantine-color-gray-text': navyDark[1],
    },
  };
};
