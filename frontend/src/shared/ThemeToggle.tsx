import { ActionIcon } from '@mantine/core';
import { useTheme } from './theme';

export function ThemeToggle() {
  const { theme, toggle } = useTheme();
  return (
    <ActionIcon
      variant="subtle"
      size="lg"
      onClick={toggle}
      aria-label="Toggle theme"
      title="Toggle theme"
      data-testid="theme-toggle"
    >
      <span aria-hidden="true">{theme === 'dark' ? '☀' : '☾'}</span>
    </ActionIcon>
  );
}
