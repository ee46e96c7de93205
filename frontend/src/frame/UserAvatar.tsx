import { Avatar } from '@mantine/core';
import { avatarBackground, initials } from '../shared/format';
import { useSession } from '../session/SessionProvider';

export function UserAvatar({ size = 34 }: { size?: number }) {
  const { profile, email } = useSession();
  const name = profile?.displayName || email || 'Attorney';
  if (profile?.photoUrl)
    return <Avatar src={profile.photoUrl} alt={name} size={size} radius="xl" />;
  return (
    <Avatar
      size={size}
      radius="xl"
      alt={name}
      styles={{ placeholder: { background: avatarBackground(name), color: '#fff' } }}
    >
      {initials(name)}
    </Avatar>
  );
}
