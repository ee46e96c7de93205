import { ActionIcon, Tooltip } from '@mantine/core';
import { IconMoon, IconSun } from '@tabler/icons-react';
import { useTheme } from './colorScheme';

/** Sun in the dark theme (to go light), moon in the light one. */
export function ThemeToggle({ className }: { className?: string }) {
  const { theme, toggle } = useTheme();
  const Icon = theme === 'dark' ? IconSun : IconMoon;
  return (
    <Tooltip label="Toggle theme">
      <ActionIcon
        variant="subtle"
        color="gray"
        size="lg"
        onClick={toggle}
        aria-label="Toggle theme"
        data-testid="theme-toggle"
        className={className}
      >
        <Icon
          size={20}
          stroke={1.75}
          aria-hidden="true"
          data-icon={theme === 'dark' ? 'sun' : 'moon'}
        />
      </ActionIcon>
    </Tooltip>
  );
}
