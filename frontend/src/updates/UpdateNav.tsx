import { NavLink, UnstyledButton, VisuallyHidden } from '@mantine/core';
import { IconAlertTriangle, IconCircleArrowUp, IconRefresh } from '@tabler/icons-react';
import { useState } from 'react';
import { isBusy, navLabel } from './model';
import { UpdateDialog } from './UpdateDialog';
import { useUpdates } from './UpdateProvider';
import classes from './Updates.module.css';

const UPDATE_TITLE = 'A new version is ready to install';
const CHECK_TITLE = 'Check for updates';

/**
 * The foot of the side navigation above the settings button: the update button while there is
 * an update to talk about, and the version, which checks for updates when clicked.
 */
export function UpdateNav({
  collapsed,
  versionText,
  itemClassName,
}: {
  collapsed: boolean;
  /** The running version's display text, when known. */
  versionText: string | null;
  /** The navigation items' own look, shared with the other items. */
  itemClassName: string | undefined;
}) {
  const { phase, percent, upToDate, check } = useUpdates();
  const [dialogOpen, setDialogOpen] = useState(false);
  const label = navLabel(phase, percent);
  const suffix = upToDate ? ' · up to date' : phase === 'checking' ? ' · checking…' : '';
  const versionLine = `${versionText ?? 'Quorvel'}${suffix}`;
  const UpdateIcon = phase === 'error' ? IconAlertTriangle : IconCircleArrowUp;

  return (
    <>
      {label !== null && (
        <NavLink
          component="button"
          title={UPDATE_TITLE}
          label={collapsed ? undefined : label}
          aria-label={collapsed ? label : undefined}
          aria-haspopup="dialog"
          onClick={() => setDialogOpen(true)}
          leftSection={<UpdateIcon size={20} stroke={1.75} aria-hidden="true" />}
          className={[itemClassName, classes.updateButton].filter(Boolean).join(' ')}
          data-phase={phase}
          data-collapsed={collapsed || undefined}
          data-testid="update-button"
        />
      )}
      {phase === 'downloading' && !collapsed && (
        <div className={classes.navTrack} aria-hidden="true">
          <div className={classes.navFill} style={{ width: `${Math.round(percent)}%` }} />
        </div>
      )}
      <UnstyledButton
        title={CHECK_TITLE}
        onClick={check}
        className={classes.versionButton}
        data-collapsed={collapsed || undefined}
        data-checking={phase === 'checking' || undefined}
        aria-disabled={phase === 'checking' || phase === 'done' || isBusy(phase) || undefined}
        data-testid="check-updates"
      >
        <IconRefresh size={14} stroke={1.9} aria-hidden="true" className={classes.versionIcon} />
        {collapsed ? (
          <VisuallyHidden>{versionLine}</VisuallyHidden>
        ) : (
          <span className={classes.versionText} data-testid="nav-version">
            {versionLine}
          </span>
        )}
      </UnstyledButton>
      {/* What the check found, for screen readers: the button's own text changes silently. */}
      <VisuallyHidden role="status">{suffix.replace(' · ', '')}</VisuallyHidden>
      <UpdateDialog
        opened={dialogOpen}
        onClose={() => setDialogOpen(false)}
        versionText={versionText}
      />
    </>
  );
}
