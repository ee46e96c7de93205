import { Loader } from '@mantine/core';
import { useTheme } from './colorScheme';
import classes from './BrandLoader.module.css';

/**
 * The branded wait: the same mark and spinner the page shows before any script has run. `inline`
 * draws only the spinner and its label, inside a screen that already shows the brand.
 */
export function BrandLoader({ label, inline = false }: { label: string; inline?: boolean }) {
  const { theme } = useTheme();
  return (
    <div
      className={inline ? `${classes.root} ${classes.inline}` : classes.root}
      role="status"
      data-testid="brand-loader"
    >
      {!inline && (
        <img
          className={classes.mark}
          src={theme === 'dark' ? '/quorvel-icon-dark.png' : '/quorvel-icon-light.png'}
          alt=""
        />
      )}
      <Loader color="gold" size="md" aria-hidden="true" />
      <span className={classes.label}>{label}</span>
    </div>
  );
}
