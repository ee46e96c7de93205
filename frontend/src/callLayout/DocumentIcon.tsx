import { IconFile, IconFileTypePdf, IconPhoto } from '@tabler/icons-react';
import type { MemberDocument } from '../calls/records';
import { documentKind } from './documents';

const ICONS = { picture: IconPhoto, pdf: IconFileTypePdf, other: IconFile } as const;

export function DocumentIcon({
  document,
  size = 18,
}: {
  document: Pick<MemberDocument, 'contentType' | 'filename'>;
  size?: number;
}) {
  const Icon = ICONS[documentKind(document)];
  return <Icon size={size} stroke={1.7} aria-hidden="true" />;
}
