import { Button, Text } from '@mantine/core';
import { useRef } from 'react';
import { NONE } from '../shared/format';
import { photoProblem, placeholderGradient, placeholderInitials, type MyProfile } from './model';
import classes from './Profile.module.css';

export function PhotoSection({
  profile,
  displayName,
  photoUrl,
  uploading,
  onChoose,
  onRefused,
}: {
  profile: MyProfile | null;
  displayName: string;
  photoUrl: string;
  uploading: boolean;
  onChoose(file: File): void;
  onRefused(message: string): void;
}) {
  const chooser = useRef<HTMLInputElement>(null);
  const email = profile?.email ?? '';
  const roles = profile?.roles.length ? profile.roles.join(', ') : NONE;

  const onPicked = (input: HTMLInputElement) => {
    const file = input.files?.[0];
    // Emptied at once, so choosing the same file again still reports a change.
    input.value = '';
    if (!file) return;
    const problem = photoProblem(file);
    if (problem) onRefused(problem);
    else onChoose(file);
  };

  return (
    <section className={`${classes.card} ${classes.photoCard}`} aria-label="Photo and account">
      <div className={classes.photoColumn}>
        {photoUrl ? (
          <img
            src={photoUrl}
            alt={displayName || email || 'You'}
            className={classes.photo}
            data-testid="profile-photo"
          />
        ) : (
          <div
            className={classes.photo}
            style={{ background: placeholderGradient(displayName, email) }}
            role="img"
            aria-label="No profile photo"
            data-testid="profile-initials"
          >
            {placeholderInitials(displayName, email)}
          </div>
        )}
        <input
          ref={chooser}
          type="file"
          accept="image/*"
          hidden
          onChange={(e) => onPicked(e.currentTarget)}
          data-testid="photo-input"
        />
        <Button
          variant="default"
          size="xs"
          disabled={uploading}
          onClick={() => chooser.current?.click()}
        >
          {uploading ? 'Uploading…' : 'Change photo'}
        </Button>
        <Text size="xs" c="dimmed">
          JPG or PNG, up to 5 MB.
        </Text>
      </div>
      <dl className={classes.facts}>
        <div>
          <dt>Role</dt>
          <dd data-testid="profile-role">{roles}</dd>
        </div>
        <div>
          <dt>Email</dt>
          <dd>{email || NONE}</dd>
        </div>
        <div>
          <dt>Username</dt>
          <dd>{email || NONE}</dd>
        </div>
      </dl>
    </section>
  );
}
