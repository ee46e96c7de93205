import { Avatar } from '@mantine/core';
import { IconHeadset } from '@tabler/icons-react';
import { useState } from 'react';
import {
  SUPPORT_AVATAR,
  chatAvatarBackground,
  chatInitials,
  loadableMedia,
  type Contact,
} from './messages';
import classes from './Chat.module.css';

interface Props {
  contact: Pick<Contact, 'name' | 'avatarUrl' | 'support' | 'online'> | null;
  /** Name to draw when there is no contact (a search hit from someone not in the roster). */
  fallbackName?: string;
  size?: number;
  /** Shows the presence dot. */
  presence?: boolean;
  allowLoopback: boolean;
}

/** A photo, else the support symbol, else initials on a gradient from the name. */
export function ChatAvatar({
  contact,
  fallbackName = '',
  size = 36,
  presence = false,
  allowLoopback,
}: Props) {
  const name = contact?.name ?? fallbackName;
  const [broken, setBroken] = useState(false);
  const photo =
    contact?.avatarUrl && !broken && loadableMedia(contact.avatarUrl, allowLoopback)
      ? contact.avatarUrl
      : '';
  let face;
  if (photo) {
    face = (
      <Avatar
        src={photo}
        alt=""
        size={size}
        radius="xl"
        imageProps={{ onError: () => setBroken(true) }}
      />
    );
  } else if (contact?.support) {
    face = (
      <Avatar
        size={size}
        radius="xl"
        styles={{ placeholder: { background: SUPPORT_AVATAR, color: '#fff' } }}
      >
        <IconHeadset size={size * 0.55} stroke={1.8} aria-hidden="true" />
      </Avatar>
    );
  } else {
    face = (
      <Avatar
        size={size}
        radius="xl"
        styles={{ placeholder: { background: chatAvatarBackground(name), color: '#fff' } }}
      >
        {chatInitials(name)}
      </Avatar>
    );
  }
  return (
    <span className={classes.avatar} aria-hidden="true">
      {face}
      {presence && <span className={classes.presence} data-online={contact?.online || undefined} />}
    </span>
  );
}
