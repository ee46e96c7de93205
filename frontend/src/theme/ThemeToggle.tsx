import { ActionIcon, type ActionIconProps } from '@mantine/core';
import { IconMoon, IconSun } from '@tabler/icons-react';
import type { Ref } from 'react';
import { useTheme } from './colorScheme';

/**
 * Sun in the dark theme (to go light), moon in the light one. Other props (a tooltip's handlers
 * and ref) pass to the button; the tooltip itself lives with the frame, so the first screen's
 * script does not carry the positioning library.
 */
export function ThemeToggle({
  ref,
  ...rest
}: ActionIconProps & { ref?: Ref<HTMLButtonElement> } & Record<`data-${string}`, unknown>) {
  const { theme, toggle } = useTheme();
  const Icon = theme === 'dark' ? IconSun : IconMoon;
  return (
    <ActionIcon
      variant="subtle"
      color="gray"
      size="lg"
      aria-label="Toggle theme"
      data-testid="theme-toggle"
      {...rest}
      ref={ref}
      onClick={toggle}
    >
      <Icon
        size={20}
        stroke={1.75}
        aria-hidden="true"
        data-icon={theme === 'dark' ? 'sun' : 'moon'}
      />
    </ActionIcon>
  );
}
